// The PostgreSQL side of the import on the test server: the INSERT text, catalogue lookups
// (the exact name first, views, the schema matched exactly, generated and dropped columns),
// and the text form of floats and bytes. What every writer does is in the import's contract
// suite (tests/db/import/import_writer_contract_test.cpp).
#include "db/postgres/import/pg_import_writer.h"

#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "db/base/ascii.h"
#include "db/base/cell_value.h"
#include "db/postgres/pg_test_support.h"
#include "db/postgres/session.h"
#include "db/postgres/util.h"
#include "db/script.h"
#include "support/labels.h"

namespace tavoln::db {
namespace {

// Checks the import's text builders without a server, then runs PgImportWriter against real
// tables. The server tests share one path: the table is made through conn_, begin() locks that
// same session and opens a transaction, and the writer works on the locked connection. The Session
// must therefore stay in scope for as long as the writer is used.
TAVOLN_TEST_LABELS(PgImportWriterPg, pg);

// Numbering runs on from row to row instead of restarting, so one flat parameter list serves the
// whole batch: with 2 columns, the second row starts at $3. A table name without a schema goes to
// public, and a quote inside an identifier is doubled.
TEST(PgImportBatch, PlaceholdersAreNumberedAcrossRows) {
  const std::vector<std::string> columns = {"a", "b\"c"};
  EXPECT_EQ(pg_import_insert_sql("s.t", columns, 2),
            "INSERT INTO \"s\".\"t\" (\"a\", \"b\"\"c\") VALUES ($1, $2), ($3, $4)");
  EXPECT_EQ(pg_import_insert_sql("t", columns, 1),
            "INSERT INTO \"public\".\"t\" (\"a\", \"b\"\"c\") VALUES ($1, $2)");
}

TEST(PgImportValues, FloatsAreShortestDecimalsWithoutExponent) {
  // 1e20 and 1.5e-7 are values a shortest form would usually write with an exponent, so they must
  // be spelled out in digits. 0.30000000000000004 needs all 17 digits to read back as the same
  // double.
  const std::vector<std::pair<double, std::string>> cases = {
      {0.1, "0.1"},           {-2.5, "-2.5"}, {1e20, "100000000000000000000"},
      {1.5e-7, "0.00000015"}, {3.0, "3"},     {0.30000000000000004, "0.30000000000000004"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(pg_float_text(value), text) << value;
}

TEST(PgImportValues, BytesAreByteaHex) {
  // The explicit length keeps the zero byte: built from the literal alone, the string would end
  // before it and be empty.
  EXPECT_EQ(pg_bytea_hex(std::string("\x00\xff", 2)), "\\x00ff");
  EXPECT_EQ(pg_bytea_hex(""), "\\x");
  EXPECT_EQ(pg_bytea_hex("Az"), "\\x417a");
}

TEST(PgImportCopy, TheStatementNamesTheColumns) {
  const std::vector<std::string> columns = {"a", "b\"c"};
  EXPECT_EQ(pg_import_copy_sql("s.t", columns), "COPY \"s\".\"t\" (\"a\", \"b\"\"c\") FROM STDIN");
}

TEST(PgImportCopy, TheFailedLineIsReadFromTheServersContext) {
  // The relation name is passed in because the text cannot be split at its first comma: a table
  // may be called "a, b". The word before the number is not matched, since it changes with the
  // server's language. "COPY t1" must not pass for t, and a context without digits after the name
  // gives no line.
  const std::vector<std::tuple<std::string, std::string, std::optional<std::uint64_t>>> cases = {
      {"COPY t, line 7, column a: \"zz\"", "t", 7},
      {"COPY t, linha 12, coluna a: \"zz\"", "t", 12},  // a server speaking Portuguese
      {"COPY t, line 3", "t", 3},
      {"PL/pgSQL function f() line 2 at RAISE\nCOPY t, line 40", "t", 40},  // a trigger's frame
      {"COPY a, b, line 5: \"x\"", "a, b", 5},  // a comma in the name
      {"COPY t1, line 9", "t", std::nullopt},   // another relation
      {"COPY t", "t", std::nullopt},
      {"COPY t, line x", "t", std::nullopt},
      {"", "t", std::nullopt},
  };
  for (const auto& [context, relname, line] : cases)
    EXPECT_EQ(pg_copy_failed_line(context, relname), line) << context;
}

class PgImportWriterPg : public test::PgSchemaTest {
 protected:
  PgImportWriterPg() : PgSchemaTest("impw_") {}

  // The lock and the transaction every writer call runs inside.
  struct Session {
    PgLock lock;
    PgOwnWork work;
  };
  Session begin() {
    auto lock = lock_pg_client(conn_->postgres());
    EXPECT_TRUE(lock) << lock.error();
    // The transaction starts on the connection the lock hands out, so the lock has to be taken
    // first.
    auto work = PgOwnWork::begin(lock->conn());
    EXPECT_TRUE(work) << work.error();
    return Session{std::move(*lock), std::move(*work)};
  }
  // Unquoted, as the writer's calls take it; q_ is the quoted form for SQL written by hand.
  std::string table(const std::string& name) const { return schema_ + "." + name; }
};

TEST_F(PgImportWriterPg, AnInsertSentWithoutWaitingTellsItsOutcomeAtCollect) {
  ASSERT_TRUE(execute_script(*conn_, "CREATE TABLE " + q_ + ".t (a int, b text)"));
  Session s = begin();
  PgImportWriter writer(s.lock.conn());
  const std::vector<std::string> columns = {"a", "b"};
  // Two rows of two columns laid end to end: (1, x) and (2, NULL). A nullopt is the NULL.
  const std::vector<PgTextParam> good = {"1", "x", "2", std::nullopt};
  ASSERT_TRUE(writer.send_insert(table("t"), columns, good, 2, true, true));
  EXPECT_TRUE(writer.collect());
  // "zz" is no integer, but only the server finds that out: the send still succeeds and the error
  // comes from collect().
  const std::vector<PgTextParam> bad = {"zz", "x", "3", "y"};
  ASSERT_TRUE(writer.send_insert(table("t"), columns, bad, 2, true, true));
  auto failed = writer.collect();
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("zz"), std::string::npos) << failed.error();
  // Nothing is in flight any more.
  EXPECT_TRUE(writer.collect());
}

TEST_F(PgImportWriterPg, FindTablePrefersTheExactNameAndTellsViews) {
  // Orders and orders exist side by side, so only an exact match can tell them apart, while
  // Clientes has no lower-case twin and can be reached by ignoring case.
  ASSERT_TRUE(execute_script(*conn_, "CREATE TABLE " + q_ +
                                         ".\"Orders\" (a int);"
                                         "CREATE TABLE " +
                                         q_ +
                                         ".orders (a int);"
                                         "CREATE TABLE " +
                                         q_ +
                                         ".\"Clientes\" (a int);"
                                         "CREATE VIEW " +
                                         q_ +
                                         ".v AS SELECT 1 AS a;"
                                         "CREATE MATERIALIZED VIEW " +
                                         q_ + ".mv AS SELECT 1 AS a"));
  Session s = begin();
  PgImportWriter writer(s.lock.conn());
  using K = PgFoundRelation::Kind;
  const std::vector<std::tuple<std::string, K, std::string>> cases = {
      {"Orders", K::Table, "Orders"},
      {"orders", K::Table, "orders"},
      {"clientes", K::Table, "Clientes"},
      {"CLIENTES", K::Table, "Clientes"},
      {"v", K::View, "v"},
      {"mv", K::View, "mv"},
      {"nada", K::NotFound, ""}};
  for (const auto& [name, kind, stored] : cases) {
    auto found = writer.find_table(table(name));
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->kind, kind) << name;
    if (kind != K::NotFound) {
      // The name returned is the stored spelling, not the one asked for: "CLIENTES" comes back as
      // "Clientes", still with its schema and without quotes.
      EXPECT_EQ(found->name, schema_ + "." + stored) << name;
    }
  }
  // The schema must match exactly.
  auto other = writer.find_table(ascii_upper(schema_) + ".orders");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->kind, K::NotFound);
}

TEST_F(PgImportWriterPg, TableColumnsLeaveOutGeneratedAndDroppedOnes) {
  // The unwanted columns sit between wanted ones, so the lookup has to skip them and keep table
  // order. PostgreSQL keeps a catalogue row for a dropped column, and it refuses explicit values
  // for a generated one.
  ASSERT_TRUE(execute_script(*conn_, "CREATE TABLE " + q_ +
                                         ".t (a int, gone int, b text, "
                                         "g int GENERATED ALWAYS AS (a * 2) STORED, c text);"
                                         "ALTER TABLE " +
                                         q_ + ".t DROP COLUMN gone"));
  Session s = begin();
  PgImportWriter writer(s.lock.conn());
  auto columns = writer.table_columns(table("t"));
  ASSERT_TRUE(columns) << columns.error();
  EXPECT_EQ(*columns, (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace tavoln::db
