// Typed and pasted cell text by input kind: one table of cases per rule.
#include "components/grid_copy/cell_input.h"

#include <gtest/gtest.h>

#include <cmath>

#include "components/grid_copy/input_check.h"

namespace tavoln::ui {
namespace {

using db::CellValue;

struct Case {
  const char* text;
  std::uint8_t kind;
  CellValue want;
};

void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.text << "\" kind " << int(c.kind); }

class ParseCellInput : public ::testing::TestWithParam<Case> {};

TEST_P(ParseCellInput, GivesTheValueOfItsKind) {
  const Case& c = GetParam();
  EXPECT_EQ(parse_cell_input(c.text, c.kind), c.want)
      << "\"" << c.text << "\" kind " << int(c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ParseCellInput,
    ::testing::Values(
        Case{" 42 ", 0, CellValue::integer(42)}, Case{" 42 ", 4, CellValue::integer(42)},
        Case{" 42 ", 3, CellValue::real(42)}, Case{" 42 ", 1, CellValue::text(" 42 ")},
        Case{" 42 ", 2, CellValue::text(" 42 ")}, Case{"1,5", 0, CellValue::text("1,5")},
        Case{"1,5", 4, CellValue::numeric("1.5")}, Case{"1,5", 3, CellValue::real(1.5)},
        Case{"1,50", 4, CellValue::numeric("1.50")}, Case{"2e3", 0, CellValue::integer(2000)},
        Case{"2e3", 4, CellValue::numeric("2e3")}, Case{"2e3", 3, CellValue::real(2000)},
        // Above 2^53 but within 64 bits: the integer step keeps every digit.
        Case{"9007199254740993", 0, CellValue::integer(9007199254740993)},
        Case{"9007199254740993", 4, CellValue::integer(9007199254740993)},
        Case{"-9223372036854775808", 0, CellValue::integer(INT64_MIN)},
        // Past 64 bits: a decimal reading would round, so kind 0 keeps the text.
        Case{"9223372036854775808", 0, CellValue::text("9223372036854775808")},
        Case{"9223372036854775808", 4, CellValue::numeric("9223372036854775808")},
        Case{"9007199254740992.0", 0, CellValue::integer(9007199254740992)},
        Case{"9007199254740994.0", 0, CellValue::text("9007199254740994.0")},
        Case{"1e300", 0, CellValue::text("1e300")}, Case{"1e300", 3, CellValue::real(1e300)},
        Case{"1e300", 4, CellValue::numeric("1e300")}, Case{"1e400", 4, CellValue::text("1e400")},
        Case{"1e400", 3, CellValue::real(HUGE_VAL)}, Case{"1e-400", 3, CellValue::real(0)},
        Case{"", 0, CellValue::text("")}, Case{"", 3, CellValue::text("")},
        Case{"", 4, CellValue::text("")}, Case{"  ", 0, CellValue::text("  ")},
        Case{"-", 0, CellValue::text("-")}, Case{"-", 3, CellValue::text("-")},
        Case{"-", 4, CellValue::text("-")}, Case{"+7", 0, CellValue::integer(7)},
        Case{"abc", 0, CellValue::text("abc")}, Case{"abc", 3, CellValue::text("abc")},
        Case{"nan", 0, CellValue::text("nan")}, Case{"nan", 4, CellValue::text("nan")},
        Case{"-Infinity", 3, CellValue::real(-HUGE_VAL)}, Case{"inf", 4, CellValue::text("inf")},
        Case{".5", 3, CellValue::real(0.5)}, Case{"5.", 0, CellValue::integer(5)},
        Case{"1.5", 0, CellValue::text("1.5")},
        // "1.000" is one thousand to this program's users: never read as one.
        Case{"1.000", 0, CellValue::text("1.000")}, Case{"1.000", 3, CellValue::text("1.000")},
        Case{"-12.500", 4, CellValue::text("-12.500")},
        Case{"0.500", 4, CellValue::numeric("0.500")}, Case{"1.0000", 3, CellValue::real(1)}));

TEST(ParseCellInput, NanIsAFloatForRealColumns) {
  const CellValue v = parse_cell_input("nan", 3);
  ASSERT_TRUE(std::holds_alternative<double>(v.v));
  EXPECT_TRUE(std::isnan(std::get<double>(v.v)));
}

TEST(AmbiguousNumber, RefusedOnlyInNumericColumns) {
  const auto message = ambiguous_number_message(" 1.000 ", 0);
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, "\"1.000\" é ambíguo: escreva 1000 para o milhar ou 1,000 para a fração");
  EXPECT_TRUE(ambiguous_number_message("12.345", 3));
  EXPECT_TRUE(ambiguous_number_message("-999.999", 4));
  for (const char* plain : {"1.5", "1.0000", "1234.000", "0.123", "1,000", "1.000.000", "a.bcd"})
    EXPECT_FALSE(ambiguous_number_message(plain, 4)) << plain;
  EXPECT_FALSE(ambiguous_number_message("1.000", 1));
  EXPECT_FALSE(ambiguous_number_message("1.000", 2));
}

}  // namespace
}  // namespace tavoln::ui
