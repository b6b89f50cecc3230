// Column type classes per engine.
#include "db/sql/type_affinity.h"

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {

// Checks which type class a declared column type falls into, from a table of engine, type text and
// expected class. The SQLite rows follow its substring rules, where INT is looked for first:
// "FLOATING POINT" is Integer because POINT contains INT. The Postgres rows need the whole name
// once outer spaces and a length are removed, so "numeric (10,2)" is Numeric while
// "numeric(10,2)[]" falls back to Text.
TEST(TypeAffinity, RulesPerEngine) {
  using A = TypeAffinity;
  // The type text is kept raw, with its case, tabs and outer spaces, because coping with those is
  // part of what is tested.
  struct Case {
    DbKind dialect;
    const char* type;
    A expected;
  } cases[] = {
      {DbKind::Sqlite, "", A::Blob},
      {DbKind::Sqlite, "   ", A::Blob},
      {DbKind::Sqlite, "Integer", A::Integer},
      {DbKind::Sqlite, "STRING", A::Numeric},
      {DbKind::Sqlite, "NVARCHAR", A::Text},
      {DbKind::Sqlite, "FLOAT", A::Real},
      {DbKind::Sqlite, "DOUBLE PRECISION", A::Real},
      {DbKind::Sqlite, "DECIMAL(10,5)", A::Numeric},
      {DbKind::Sqlite, " BLOB ", A::Blob},
      {DbKind::Sqlite, "FLOATING POINT", A::Integer},
      {DbKind::Sqlite, "CHARINT", A::Integer},
      {DbKind::Sqlite, "DATETIME", A::Numeric},
      {DbKind::Postgres, "  BIGINT  ", A::Integer},
      {DbKind::Postgres, "DOUBLE PRECISION", A::Real},
      {DbKind::Postgres, "double  precision", A::Text},
      {DbKind::Postgres, "bytea", A::Text},
      {DbKind::Postgres, "", A::Text},
      {DbKind::Postgres, "numeric (10,2)", A::Numeric},
      {DbKind::Postgres, "numeric(10,2)[]", A::Text},
      {DbKind::Postgres, "int", A::Text},
      {DbKind::Postgres, "\xC4\xB0nteger", A::Text},
      {DbKind::Postgres, "\xC2\xA0int4\xE3\x80\x80", A::Integer},
      {DbKind::Mysql, "", A::Text},
      {DbKind::Mysql, "INT UNSIGNED", A::Integer},
      {DbKind::Mysql, "Decimal(8,2)", A::Numeric},
      {DbKind::Mysql, "blob", A::Text},
      {DbKind::Mysql, "int\tunsigned", A::Integer},
      {DbKind::Mysql, "double precision", A::Real},
      {DbKind::Mysql, "enum('a','b')", A::Text},
      {DbKind::Mysql, "tinyint(1)", A::Integer},
  };
  // The failure message prints the dialect as a number, as the same type text appears under
  // several engines.
  for (const Case& c : cases)
    EXPECT_EQ(type_affinity(c.dialect, c.type), c.expected)
        << static_cast<int>(c.dialect) << " " << c.type;
}

}  // namespace
}  // namespace tavoln::db
