// The PostgreSQL import writer on the test server: batch sizes, the INSERTs a file of 1234 rows
// sends, a failing batch naming its range and storing nothing, row-by-row savepoints under
// the skip policy, catalogue lookups, and the text form of floats and bytes.
#include "db/postgres/import/pg_import_writer.h"

#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "db/base/cell_value.h"
#include "db/postgres/pg_test_support.h"
#include "db/postgres/session.h"
#include "db/postgres/util.h"
#include "db/script.h"
#include "db/sql/tokenizer.h"
#include "support/labels.h"

namespace tavoln::db {
namespace {

TAVOLN_TEST_LABELS(PgImportWriterPg, pg);

TEST(PgImportBatch, RowsPerInsertStayUnderTheParameterLimit) {
  const std::vector<std::pair<std::size_t, std::size_t>> cases = {
      {0, 500}, {1, 500}, {10, 500}, {130, 500}, {200, 325}, {1000, 65}, {65000, 1}, {70000, 1}};
  for (const auto& [columns, rows] : cases)
    EXPECT_EQ(pg_import_batch_rows(columns), rows) << columns;
}

TEST(PgImportBatch, PlaceholdersAreNumberedAcrossRows) {
  const std::vector<std::string> columns = {"a", "b\"c"};
  EXPECT_EQ(pg_import_insert_sql("s.t", columns, 2),
            "INSERT INTO \"s\".\"t\" (\"a\", \"b\"\"c\") VALUES ($1, $2), ($3, $4)");
  EXPECT_EQ(pg_import_insert_sql("t", columns, 1),
            "INSERT INTO \"public\".\"t\" (\"a\", \"b\"\"c\") VALUES ($1, $2)");
}

TEST(PgImportValues, FloatsAreShortestDecimalsWithoutExponent) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0.1, "0.1"},           {-2.5, "-2.5"}, {1e20, "100000000000000000000"},
      {1.5e-7, "0.00000015"}, {3.0, "3"},     {0.30000000000000004, "0.30000000000000004"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(pg_float_text(value), text) << value;
}

TEST(PgImportValues, BytesAreByteaHex) {
  EXPECT_EQ(pg_bytea_hex(std::string("\x00\xff", 2)), "\\x00ff");
  EXPECT_EQ(pg_bytea_hex(""), "\\x");
  EXPECT_EQ(pg_bytea_hex("Az"), "\\x417a");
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
    auto work = PgOwnWork::begin(lock->conn());
    EXPECT_TRUE(work) << work.error();
    return Session{std::move(*lock), std::move(*work)};
  }
  std::string table(const std::string& name) const { return schema_ + "." + name; }
  std::string count(const std::string& name) {
    auto r = run_script(*conn_, "SELECT count(*) FROM " + q_ + "." + name, 0, 10);
    if (!r) return r.error();
    return value_to_string(r->rows.cell(0, 0));
  }
  static std::vector<PgTextParam> row(int i, bool bad = false) {
    return {bad ? PgTextParam("x") : PgTextParam(std::to_string(i)), PgTextParam("nome"),
            std::nullopt};
  }
};

TEST_F(PgImportWriterPg, TwelveHundredThirtyFourRowsGoAsThreeInserts) {
  ASSERT_TRUE(execute_script(*conn_, "CREATE TABLE " + q_ + ".t (a int, b text, c text)"));
  {
    Session s = begin();
    PgImportWriter writer(s.lock.conn(), false);
    const std::vector<std::string> columns = {"a", "b", "c"};
    for (int i = 1; i <= 1234; ++i) {
      auto values = row(i);
      ASSERT_TRUE(writer.insert_row(table("t"), columns, values, i));
    }
    EXPECT_EQ(writer.sent_batches(), (std::vector<std::size_t>{500, 500}));
    ASSERT_TRUE(writer.flush());
    EXPECT_EQ(writer.sent_batches(), (std::vector<std::size_t>{500, 500, 234}));
    ASSERT_TRUE(s.work.commit());
  }
  EXPECT_EQ(count("t"), "1234");
}

TEST_F(PgImportWriterPg, ABadRowFailsItsWholeBatchWithTheBatchRange) {
  ASSERT_TRUE(execute_script(*conn_, "CREATE TABLE " + q_ + ".t (a int, b text, c text)"));
  std::optional<PgImportFailure> failure;
  {
    Session s = begin();
    PgImportWriter writer(s.lock.conn(), false);
    const std::vector<std::string> columns = {"a", "b", "c"};
    for (int i = 1; i <= 1234 && !failure; ++i) {
      auto values = row(i, i == 700);
      if (auto r = writer.insert_row(table("t"), columns, values, i); !r) failure = r.error();
    }
    // A full batch's outcome may come with a later call: at the latest with flush.
    if (!failure) {
      if (auto r = writer.flush(); !r) failure = r.error();
    }
    s.work.rollback();
  }
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->batch, (std::pair<std::uint64_t, std::uint64_t>{501, 1000}));
  EXPECT_NE(failure->message.find("x"), std::string::npos) << failure->message;
  EXPECT_EQ(count("t"), "0");
}

TEST_F(PgImportWriterPg, SkipPolicyWritesEachRowInItsOwnSavepoint) {
  ASSERT_TRUE(execute_script(*conn_, "CREATE TABLE " + q_ + ".t (a int, b text, c text)"));
  {
    Session s = begin();
    PgImportWriter writer(s.lock.conn(), true);
    const std::vector<std::string> columns = {"a", "b", "c"};
    std::vector<std::uint64_t> failed;
    for (int i = 1; i <= 40; ++i) {
      auto values = row(i, i % 6 == 0);
      if (auto r = writer.insert_row(table("t"), columns, values, i); !r) {
        EXPECT_FALSE(r.error().batch);
        failed.push_back(i);
      }
    }
    EXPECT_EQ(failed, (std::vector<std::uint64_t>{6, 12, 18, 24, 30, 36}));
    EXPECT_EQ(PQtransactionStatus(s.lock.conn()), PQTRANS_INTRANS);
    ASSERT_TRUE(writer.flush());
    ASSERT_TRUE(s.work.commit());
  }
  EXPECT_EQ(count("t"), "34");
}

TEST_F(PgImportWriterPg, DdlWritesThePendingBatchFirstAndNamesItsLines) {
  ASSERT_TRUE(execute_script(*conn_, "CREATE TABLE " + q_ + ".t (a int, b text, c text)"));
  Session s = begin();
  PgImportWriter writer(s.lock.conn(), false);
  const std::vector<std::string> columns = {"a", "b", "c"};
  for (int i = 10; i < 13; ++i) {
    auto values = row(i, i == 11);
    ASSERT_TRUE(writer.insert_row(table("t"), columns, values, i));
  }
  auto r = writer.add_column(table("t"), "d", "bigint");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("linhas 10 a 12: ")) << r.error();
}

TEST_F(PgImportWriterPg, FindTablePrefersTheExactNameAndTellsViews) {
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
  PgImportWriter writer(s.lock.conn(), false);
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
      EXPECT_EQ(found->name, schema_ + "." + stored) << name;
    }
  }
  // The schema must match exactly.
  auto other = writer.find_table(ascii_upper(schema_) + ".orders");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->kind, K::NotFound);
}

TEST_F(PgImportWriterPg, TableColumnsLeaveOutGeneratedAndDroppedOnes) {
  ASSERT_TRUE(execute_script(*conn_, "CREATE TABLE " + q_ +
                                         ".t (a int, gone int, b text, "
                                         "g int GENERATED ALWAYS AS (a * 2) STORED, c text);"
                                         "ALTER TABLE " +
                                         q_ + ".t DROP COLUMN gone"));
  Session s = begin();
  PgImportWriter writer(s.lock.conn(), false);
  auto columns = writer.table_columns(table("t"));
  ASSERT_TRUE(columns) << columns.error();
  EXPECT_EQ(*columns, (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace tavoln::db
