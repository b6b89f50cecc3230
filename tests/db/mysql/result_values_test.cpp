// MySQL type names and value texts.
#include "db/mysql/result_values.h"

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {

// Checks the conversions from type codes and row values to text, with no server involved. The same
// row is read in two ways: mysql_value_text_at wraps floating-point numbers, dates and times in a
// diagnostic form, while mysql_value_plain_text gives the bare value.
TEST(MysqlValues, TypeNamesByCodeAndCharset) {
  EXPECT_EQ(mysql_type_name(253, 63), "varbinary");
  // Code 253 has two names and the charset decides: 63 gives varbinary, 45 gives varchar.
  EXPECT_EQ(mysql_type_name(253, 45), "varchar");
  EXPECT_EQ(mysql_type_name(252, 45), "text");
  EXPECT_EQ(mysql_type_name(252, 63), "blob");
  EXPECT_EQ(mysql_type_name(254, 63), "binary");
  // A code without a name gives an empty string.
  EXPECT_EQ(mysql_type_name(6, 63), "");
  EXPECT_EQ(mysql_type_name(246, 63), "decimal");
}

TEST(MysqlValues, DiagnosticAndPlainTexts) {
  std::vector<MysqlRowValue> row = {
      std::string("ol\xC3\xA1\xFF"), std::uint64_t{18446744073709551615ULL}, 2.5, 1e16,
      1.5e-7, 1.0f, MysqlDateValue{2024, 1, 15, 0, 0, 0, 0},
      MysqlTimeValue{false, 1, 1, 30, 0, 0}, NullValue{}};
  EXPECT_EQ(mysql_value_text_at(row, 0).value(), "olá\xEF\xBF\xBD");
  EXPECT_EQ(mysql_value_text_at(row, 1).value(), "18446744073709551615");
  EXPECT_EQ(mysql_value_text_at(row, 2).value(), "Double(2.5)");
  EXPECT_EQ(mysql_value_text_at(row, 3).value(), "Double(1e16)");
  EXPECT_EQ(mysql_value_text_at(row, 4).value(), "Double(1.5e-7)");
  EXPECT_EQ(mysql_value_text_at(row, 5).value(), "Float(1.0)");
  EXPECT_EQ(mysql_value_text_at(row, 6).value(), "Date(\"'2024-01-15'\")");
  // One day and one hour become 25 hours, padded to three digits here but not in the plain text.
  EXPECT_EQ(mysql_value_text_at(row, 7).value(), "Time(\"'025:30:00'\")");
  // Index 8 holds NULL and index 9 is past the end of the row; both give no value.
  EXPECT_FALSE(mysql_value_text_at(row, 8));
  EXPECT_FALSE(mysql_value_text_at(row, 9));
  // The bytes written to a file are the value, never the diagnostic text.
  EXPECT_EQ(mysql_value_plain_text(row[2]).value(), "2.5");
  EXPECT_EQ(mysql_value_plain_text(row[6]).value(), "2024-01-15");
  EXPECT_EQ(mysql_value_plain_text(MysqlDateValue{2024, 1, 15, 13, 45, 0, 5}).value(), "2024-01-15 13:45:00.000005");
  EXPECT_EQ(mysql_value_plain_text(row[7]).value(), "25:30:00");
}

// Overlong forms and surrogates from the server are not UTF-8: each byte becomes U+FFFD.
TEST(MysqlValues, InvalidTextBecomesReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  // The literal is split before b, which would otherwise be read as another hex digit of the
  // escape.
  std::vector<MysqlRowValue> row = {std::string("a\xE0\x80\xAF" "b"),
                                    std::string("\xED\xA0\x80"), std::string("\xF4\x90\x80\x80")};
  EXPECT_EQ(mysql_value_text_at(row, 0).value(), "a" + r + r + r + "b");
  EXPECT_EQ(mysql_value_text_at(row, 1).value(), r + r + r);
  EXPECT_EQ(mysql_value_text_at(row, 2).value(), r + r + r + r);
}

}  // namespace
}  // namespace tavoln::db
