// SQL of one filter condition per operator, affinity and dialect.
#include "db/sql/filter.h"

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {

TEST(FilterCondition, OperatorsPerDialect) {
  struct Case {
    FilterOp op;
    // The bare name; the quotes in the expected text come from the function.
    const char* column;
    // The operand as a user types it, with decimal commas, stray blanks and wildcards.
    const char* value;
    ValueAffinity affinity;
    DbKind dialect;
    const char* sql;
  };
  const Case cases[] = {
      {FilterOp::Contains, "nome", "ana", ValueAffinity::Text, DbKind::Sqlite,
       "\"nome\" LIKE '%ana%' ESCAPE '\\'"},
      {FilterOp::Contains, "nome", "ana", ValueAffinity::Text, DbKind::Postgres,
       "CAST(\"nome\" AS text) ILIKE '%ana%' ESCAPE E'\\\\'"},
      {FilterOp::Contains, "nome", "ana", ValueAffinity::Text, DbKind::Mysql,
       "`nome` LIKE '%ana%' ESCAPE _utf8mb4 X'5C'"},
      {FilterOp::EndsWith, "nome", "10%", ValueAffinity::Text, DbKind::Mysql,
       "`nome` LIKE _utf8mb4 X'2531305C25' ESCAPE _utf8mb4 X'5C'"},
      {FilterOp::NotContains, "nome", "a_b", ValueAffinity::Text, DbKind::Sqlite,
       "\"nome\" NOT LIKE '%a\\_b%' ESCAPE '\\'"},
      {FilterOp::StartsWith, "nome", "c:\\", ValueAffinity::Text, DbKind::Postgres,
       "CAST(\"nome\" AS text) ILIKE E'c:\\\\\\\\%' ESCAPE E'\\\\'"},
      {FilterOp::In, "id", "1, 2, x", ValueAffinity::Integer, DbKind::Postgres,
       "\"id\" IN (1, 2, 'x')"},
      {FilterOp::In, "id", " , 3,,", ValueAffinity::Integer, DbKind::Sqlite, "\"id\" IN (3)"},
      {FilterOp::Greater, "valor", "1,5", ValueAffinity::Real, DbKind::Sqlite, "\"valor\" > 1.5"},
      {FilterOp::Equals, "id", "2,0", ValueAffinity::Integer, DbKind::Sqlite, "\"id\" = 2"},
      {FilterOp::Equals, "id", "2,5", ValueAffinity::Integer, DbKind::Sqlite, "\"id\" = '2,5'"},
      {FilterOp::Equals, "v", "inf", ValueAffinity::Real, DbKind::Postgres, "\"v\" = 'Infinity'"},
      {FilterOp::Equals, "v", "1,25", ValueAffinity::Numeric, DbKind::Mysql, "`v` = 1.25"},
      {FilterOp::Equals, "v", "abc", ValueAffinity::Numeric, DbKind::Mysql, "`v` = 'abc'"},
      {FilterOp::Equals, "v", "12", ValueAffinity::Text, DbKind::Sqlite, "\"v\" = '12'"},
      {FilterOp::Like, "nome", "a%\\", ValueAffinity::Text, DbKind::Sqlite, "\"nome\" LIKE 'a%\\'"},
      {FilterOp::IsNull, "nome", "x", ValueAffinity::Text, DbKind::Sqlite, "\"nome\" IS NULL"},
      {FilterOp::NotNull, "nome", "", ValueAffinity::Text, DbKind::Postgres,
       "\"nome\" IS NOT NULL"},
  };
  // EXPECT lets the remaining cases run after a failure; the expected text names the one that
  // failed.
  for (const Case& c : cases)
    EXPECT_EQ(filter_condition_sql(c.op, c.column, c.value, c.affinity, c.dialect), c.sql) << c.sql;
}

// An integer column's operand is a number only when the whole text is one (a "+" allowed):
// any other text is compared as the text typed.
TEST(FilterCondition, IntegerOperandIsTheWholeText) {
  struct Case {
    const char* value;
    const char* sql;
  };
  // 9223372036854775808 is one more than a signed 64-bit integer can hold, so it stays text
  // instead of overflowing. "+5" loses its sign, and blanks at either end are enough to make the
  // operand text.
  const Case cases[] = {
      {"+-5", "\"id\" = '+-5'"},
      {"-+5", "\"id\" = '-+5'"},
      {" 5", "\"id\" = ' 5'"},
      {"5 ", "\"id\" = '5 '"},
      {"9223372036854775808", "\"id\" = '9223372036854775808'"},
      {"", "\"id\" = ''"},
      {"+5", "\"id\" = 5"},
      {"-5", "\"id\" = -5"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(filter_condition_sql(FilterOp::Equals, "id", c.value, ValueAffinity::Integer,
                                   DbKind::Postgres),
              c.sql)
        << '"' << c.value << '"';
}

// Here the operand is a typed value, not typed text, so its own kind decides how the literal is
// written.
TEST(ValueFilterCondition, ComparisonsUseLiteralsOthersTheFilterRules) {
  // A single value under In becomes a list of one item.
  EXPECT_EQ(value_filter_condition_sql("id", FilterOp::In, CellValue::integer(5), DbKind::Sqlite),
            "\"id\" IN (5)");
  // The backtick inside the name is doubled, so it does not end the quoted identifier.
  EXPECT_EQ(value_filter_condition_sql("a`b", FilterOp::GreaterOrEqual, CellValue::real(1.5),
                                       DbKind::Mysql),
            "`a``b` >= 1.5");
  EXPECT_EQ(
      value_filter_condition_sql("n", FilterOp::Greater, CellValue::integer(3), DbKind::Postgres),
      "\"n\" > 3");
  EXPECT_EQ(value_filter_condition_sql("n", FilterOp::Less, CellValue::integer(3), DbKind::Sqlite),
            "\"n\" < 3");
  EXPECT_EQ(
      value_filter_condition_sql("n", FilterOp::LessOrEqual, CellValue::integer(3), DbKind::Sqlite),
      "\"n\" <= 3");
  // The quote inside the text is doubled for the same reason.
  EXPECT_EQ(
      value_filter_condition_sql("n", FilterOp::Equals, CellValue::text("x'y"), DbKind::Postgres),
      "\"n\" = 'x''y'");
  // A NULL value: the null tests, never "= NULL" or "<> NULL", which no row passes.
  EXPECT_EQ(value_filter_condition_sql("n", FilterOp::NotEquals, CellValue::null(), DbKind::Sqlite),
            "\"n\" IS NOT NULL");
  EXPECT_EQ(value_filter_condition_sql("n", FilterOp::Equals, CellValue::null(), DbKind::Mysql),
            "`n` IS NULL");
  // In with a NULL value turns into the null test too, since IN (NULL) matches no row.
  EXPECT_EQ(value_filter_condition_sql("n", FilterOp::In, CellValue::null(), DbKind::Postgres),
            "\"n\" IS NULL");
  // An empty text is not NULL and keeps its comparison.
  EXPECT_EQ(
      value_filter_condition_sql("n", FilterOp::NotEquals, CellValue::text(""), DbKind::Postgres),
      "\"n\" <> ''");
  // Pattern operators take the value's text as text, whatever its kind.
  EXPECT_EQ(
      value_filter_condition_sql("n", FilterOp::Contains, CellValue::integer(10), DbKind::Sqlite),
      "\"n\" LIKE '%10%' ESCAPE '\\'");
  // The null tests ignore the value they are given.
  EXPECT_EQ(value_filter_condition_sql("n", FilterOp::IsNull, CellValue::integer(1), DbKind::Mysql),
            "`n` IS NULL");
}

}  // namespace
}  // namespace tavoln::db
