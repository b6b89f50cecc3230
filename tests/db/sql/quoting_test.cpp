// Identifier quoting and literals per dialect.
#include "db/sql/quoting.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tavoln::db {
namespace fake_pg {
// Stands in for the access layer's error type and its translation.
struct Error {
  // Built with one string, as in Error{"x"}, and handed back unchanged behind a fixed prefix.
  std::string text;
};
// Shares a namespace with Error, so argument-dependent lookup can find it from the header, which
// is included before this declaration. Moving it out of fake_pg would break that lookup.
std::string translate_pg_error(const Error& e) { return "traduzido: " + e.text; }
}  // namespace fake_pg

namespace {

// The joined text is context, colon, space, translation. The "traduzido: " prefix proves that the
// translator ran instead of the raw text "x" being pasted in.
TEST(PgErrorWithContext, ContextThenTranslatedText) {
  EXPECT_EQ(pg_error_with_context("Falha ao copiar a tabela", fake_pg::Error{"x"}),
            "Falha ao copiar a tabela: traduzido: x");
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Doubling depends on the dialect's own quote character: a backtick is doubled for MySQL, while a
// double quote inside a MySQL name passes through unchanged. A dot is part of the name, so "s.t"
// stays one identifier and a schema has to be quoted separately. An empty name still yields a pair
// of quotes.
TEST(QuoteIdent, QuoteCharacterDoubledNeverSplit) {
  EXPECT_EQ(quote_ident(DbKind::Mysql, "a`b"), "`a``b`");
  EXPECT_EQ(quote_ident(DbKind::Postgres, "a\"b\"c"), "\"a\"\"b\"\"c\"");
  EXPECT_EQ(quote_ident(DbKind::Sqlite, "s.t"), "\"s.t\"");
  EXPECT_EQ(quote_ident(DbKind::Mysql, "a\"b"), "`a\"b`");
  EXPECT_EQ(quote_ident(DbKind::Sqlite, ""), "\"\"");
}

TEST(SqlLiteral, PerDialect) {
  struct Case {
    CellValue value;
    // Also the label printed when a case fails, which is why the loop streams it for all four
    // checks.
    const char* plain;  // value_literal_text
    const char* sqlite;
    const char* postgres;
    const char* mysql;
  };
  // Finite reals use the shortest digits that read back as the same double, hence
  // 0.30000000000000004 for 0.1 + 0.2. SQLite gets 9e999 because it overflows to infinity when
  // parsed; MySQL has no infinity or NaN, so both become NULL. Numeric text goes out bare only
  // when it is a finite decimal: "1,5" and "1e999" are quoted as strings. Text with a backslash
  // needs an E-string in PostgreSQL and hex in MySQL, where a\b becomes 61 5C 62, so the escape
  // mode of the server does not matter.
  const Case cases[] = {
      {CellValue::null(), "NULL", "NULL", "NULL", "NULL"},
      {CellValue::integer(-42), "-42", "-42", "-42", "-42"},
      {CellValue::integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808",
       "-9223372036854775808", "-9223372036854775808", "-9223372036854775808"},
      {CellValue::real(3.0), "3", "3", "3", "3"},
      {CellValue::real(0.5), "0.5", "0.5", "0.5", "0.5"},
      {CellValue::real(0.0000001), "0.0000001", "0.0000001", "0.0000001", "0.0000001"},
      {CellValue::real(1e21), "1000000000000000000000", "1000000000000000000000",
       "1000000000000000000000", "1000000000000000000000"},
      {CellValue::real(0.1 + 0.2), "0.30000000000000004", "0.30000000000000004",
       "0.30000000000000004", "0.30000000000000004"},
      {CellValue::real(1e300), "1e+300", "1e+300", "1e+300", "1e+300"},
      {CellValue::real(-2.5e-300), "-2.5e-300", "-2.5e-300", "-2.5e-300", "-2.5e-300"},
      {CellValue::real(kInf), "inf", "9e999", "'Infinity'", "NULL"},
      {CellValue::real(-kInf), "-inf", "-9e999", "'-Infinity'", "NULL"},
      {CellValue::real(kNaN), "NaN", "NULL", "'NaN'", "NULL"},
      {CellValue::numeric("12.50"), "12.50", "12.50", "12.50", "12.50"},
      {CellValue::numeric("-1.5E+3"), "-1.5E+3", "-1.5E+3", "-1.5E+3", "-1.5E+3"},
      {CellValue::numeric("1,5"), "'1,5'", "'1,5'", "'1,5'", "'1,5'"},
      {CellValue::numeric("NaN"), "'NaN'", "'NaN'", "'NaN'", "'NaN'"},
      {CellValue::numeric("1e999"), "'1e999'", "'1e999'", "'1e999'", "'1e999'"},
      {CellValue::numeric("1; DROP"), "'1; DROP'", "'1; DROP'", "'1; DROP'", "'1; DROP'"},
      {CellValue::text("O'Brien"), "'O''Brien'", "'O''Brien'", "'O''Brien'", "'O''Brien'"},
      {CellValue::text("a\\b"), "'a\\b'", "'a\\b'", "E'a\\\\b'", "_utf8mb4 X'615C62'"},
      {CellValue::text("\\'; x"), "'\\''; x'", "'\\''; x'", "E'\\\\''; x'",
       "_utf8mb4 X'5C273B2078'"},
      {CellValue::text(""), "''", "''", "''", "''"},
      {CellValue::blob(10), "X''", "X''", "E'\\\\x'::bytea", "X''"},
      {CellValue::bytes({0x00, 0xFF}), "X'00ff'", "X'00ff'", "E'\\\\x00ff'::bytea", "X'00ff'"},
      {CellValue::bytes({}), "X''", "X''", "E'\\\\x'::bytea", "X''"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(value_literal_text(c.value), c.plain) << c.plain;
    EXPECT_EQ(sql_literal(DbKind::Sqlite, c.value), c.sqlite) << c.plain;
    EXPECT_EQ(sql_literal(DbKind::Postgres, c.value), c.postgres) << c.plain;
    EXPECT_EQ(sql_literal(DbKind::Mysql, c.value), c.mysql) << c.plain;
  }
}

TEST(FiniteDecimalText, Grammar) {
  // A sign, leading zeros and a point with digits on just one side are accepted.
  for (const char* s : {"0", "-1", "+2.5", "1.", ".5", "1e5", "1E-5", "00012"})
    EXPECT_TRUE(is_finite_decimal_text(s)) << s;
  // Surrounding spaces, digit separators and hex are refused, as is an exponent without digits.
  // "1e400" is well formed but too large for a double, so it is refused as not finite.
  for (const char* s :
       {"", "-", ".", "e5", "1e", "1e+", "inf", "NaN", "0x10", "1 ", " 1", "1e400", "1_000"})
    EXPECT_FALSE(is_finite_decimal_text(s)) << s;
}

}  // namespace
}  // namespace tavoln::db
