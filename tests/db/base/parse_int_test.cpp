/*
 * Checks parse_int, which turns a text into an integer only if the whole text is a number that
 * fits the requested type, and otherwise returns an empty optional. The tests go through the sign
 * rules, base 16 and the limits of signed and unsigned types, with the last accepted value next to
 * the first refused one.
 */
#include "db/base/parse_int.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {

// One text with its result under both sign policies, so a row shows at once whether the plus sign
// makes a difference.
struct Case {
  std::string_view text;
  std::optional<std::int64_t> strict;  // PlusSign::Rejected
  std::optional<std::int64_t> plus;    // PlusSign::Accepted
};

// Only a single leading plus separates the two columns: "+5" is refused or gives 5, while "++5"
// and "+-5" fail in both. INT64_MIN has its own row because its magnitude, 9223372036854775808,
// does not fit as a positive value.
TEST(ParseInt, WholeTextWithinTheSignedRange) {
  const Case cases[] = {
      {"", std::nullopt, std::nullopt},
      {"0", 0, 0},
      {"42", 42, 42},
      {"007", 7, 7},
      {"-5", -5, -5},
      {"-0", 0, 0},
      {"+5", std::nullopt, 5},
      {"+", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"++5", std::nullopt, std::nullopt},
      {"+-5", std::nullopt, std::nullopt},
      {"--5", std::nullopt, std::nullopt},
      {" 5", std::nullopt, std::nullopt},
      {"5 ", std::nullopt, std::nullopt},
      {"+ 5", std::nullopt, std::nullopt},
      {"5x", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {"9223372036854775807", INT64_MAX, INT64_MAX},
      {"-9223372036854775808", INT64_MIN, INT64_MIN},
      {"9223372036854775808", std::nullopt, std::nullopt},
      {"-9223372036854775809", std::nullopt, std::nullopt},
      {"+9223372036854775807", std::nullopt, INT64_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_int<std::int64_t>(c.text), c.strict) << '"' << c.text << '"';
    EXPECT_EQ(parse_int<std::int64_t>(c.text, PlusSign::Accepted), c.plus) << '"' << c.text << '"';
  }
}

// The kernel's socket tables write addresses and ports as bare hexadecimal digits.
TEST(ParseInt, HexadecimalIsDigitsOnly) {
  // The digits are read from left to right as one number, with no swapping of bytes.
  EXPECT_EQ(parse_int<std::uint32_t>("0100007F", PlusSign::Rejected, 16), 0x0100007FU);
  // Lower-case digits count as well: 1f90 is 8080.
  EXPECT_EQ(parse_int<unsigned>("1f90", PlusSign::Rejected, 16), 0x1F90U);
  EXPECT_EQ(parse_int<std::uint32_t>("0x10", PlusSign::Rejected, 16), std::nullopt);
  EXPECT_EQ(parse_int<std::uint32_t>("", PlusSign::Rejected, 16), std::nullopt);
  EXPECT_EQ(parse_int<std::uint32_t>("1G", PlusSign::Rejected, 16), std::nullopt);
  // Nine digits make 2^32, one more than the type holds.
  EXPECT_EQ(parse_int<std::uint32_t>("100000000", PlusSign::Rejected, 16), std::nullopt);
}

TEST(ParseInt, UnsignedTypesTakeNoMinusAndStopAtTheirLimit) {
  EXPECT_EQ(parse_int<std::uint16_t>("65535"), 65535);
  EXPECT_EQ(parse_int<std::uint16_t>("65536"), std::nullopt);
  EXPECT_EQ(parse_int<std::uint16_t>("+65535", PlusSign::Accepted), 65535);
  EXPECT_EQ(parse_int<std::uint16_t>("-1"), std::nullopt);
  // A minus is refused for its own sake, even where the value would be 0; the signed type above
  // accepts the same text.
  EXPECT_EQ(parse_int<std::uint16_t>("-0"), std::nullopt);
  EXPECT_EQ(parse_int<std::uint32_t>("4294967295"), 4294967295u);
  EXPECT_EQ(parse_int<std::uint32_t>("4294967296"), std::nullopt);
  EXPECT_EQ(parse_int<std::uint64_t>("18446744073709551615"),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(parse_int<std::uint64_t>("18446744073709551616"), std::nullopt);
  // The limit is on the value and not on the length: 41 characters still give 1.
  EXPECT_EQ(parse_int<std::uint64_t>(std::string(40, '0') + "1"), 1u);
}

TEST(ParseInt, SmallSignedTypesStopAtBothLimits) {
  EXPECT_EQ(parse_int<std::int32_t>("2147483647"), INT32_MAX);
  EXPECT_EQ(parse_int<std::int32_t>("-2147483648"), INT32_MIN);
  EXPECT_EQ(parse_int<std::int32_t>("2147483648"), std::nullopt);
  EXPECT_EQ(parse_int<std::int32_t>("-2147483649"), std::nullopt);
  // An 8-bit type is parsed as a number, not as a character.
  EXPECT_EQ(parse_int<std::int8_t>("-128"), -128);
  EXPECT_EQ(parse_int<std::int8_t>("128"), std::nullopt);
}

}  // namespace
}  // namespace tavoln::db
