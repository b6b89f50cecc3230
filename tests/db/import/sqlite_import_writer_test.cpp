// The SQLite import writer on real files: the DDL it writes and any value in any column, the
// statement cache's bound, script statements (rows dropped, an unfinished trigger, comments
// only), and a failure that makes SQLite end the transaction itself. What every writer does
// is in the contract suite (import_writer_contract_test.cpp).
#include "db/import/sqlite_import_writer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "support/sqlite_file.h"

namespace tavoln::db {
namespace {

class SqliteImportWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = file_.open();
    ASSERT_TRUE(c) << c.error();
    conn_ = std::move(*c);
  }
  // The writer's handle, locked as the import job holds it.
  sqlite3* handle() { return conn_->sqlite().db->handle; }

  test::SqliteFile file_{"impw_sqlite_writer"};
  std::optional<Connection> conn_;
};

TEST_F(SqliteImportWriterTest, TheDdlQuotesEveryNameAndARetypeRebuildsTheTable) {
  std::lock_guard lock(conn_->sqlite().db->mutex);
  SqliteImportWriter writer(handle());
  const std::vector<ImportColumnDef> defs = {{"c\"d", ImportColumnType::Integer},
                                             {"e", ImportColumnType::Unknown}};
  ASSERT_TRUE(writer.create_table("n\"m", defs));
  ASSERT_TRUE(writer.add_column("n\"m", "f\"g", ImportColumnType::Real));
  EXPECT_TRUE(writer.change_column_type("n\"m", "c\"d", ImportColumnType::Text));
  std::vector<ImportValue> abc = {ImportValue::of_text("abc")};
  const std::vector<std::string> cd = {"c\"d"};
  ASSERT_TRUE(writer.insert_row("n\"m", cd, abc, 2));
  EXPECT_EQ(file_.column("SELECT sql FROM sqlite_schema WHERE name = 'n\"m'"),
            (std::vector<std::string>{
                "CREATE TABLE \"n\"\"m\" (\"c\"\"d\" TEXT, \"e\" TEXT, \"f\"\"g\" REAL)"}));
  // The retype built the table again under its name, with nothing left behind.
  EXPECT_EQ(file_.column("SELECT count(*) FROM sqlite_schema"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(file_.column("SELECT typeof(\"c\"\"d\") || ':' || \"c\"\"d\" FROM \"n\"\"m\""),
            (std::vector<std::string>{"text:abc"}));
}

TEST_F(SqliteImportWriterTest, TheStatementCacheHoldsAtMostSixtyFour) {
  SqliteStatementCache cache(kSqliteImportStatementCache);
  std::lock_guard lock(conn_->sqlite().db->mutex);
  for (int i = 0; i < 100; ++i) {
    auto s = cache.get(handle(), "SELECT " + std::to_string(i));
    ASSERT_TRUE(s);
    EXPECT_EQ(sqlite3_step(*s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(*s, 0), i);
  }
  EXPECT_EQ(cache.size(), 64u);
  // A cached statement comes back reset.
  auto again = cache.get(handle(), "SELECT 99");
  ASSERT_TRUE(again);
  EXPECT_EQ(sqlite3_step(*again), SQLITE_ROW);
}

TEST_F(SqliteImportWriterTest, ScriptStatementsRunDropRowsOrReportIncomplete) {
  ASSERT_TRUE(file_.run("CREATE TABLE t (a INTEGER)"));
  std::lock_guard lock(conn_->sqlite().db->mutex);
  ASSERT_TRUE(sqlite_exec(handle(), "BEGIN DEFERRED"));
  SqliteImportWriter writer(handle());
  using O = ImportStatementOutcome;
  auto first = writer.execute_statement("INSERT INTO t VALUES (1)");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(writer.execute_statement("INSERT INTO t VALUES (1)").value_or(O::Incomplete), O::Done);
  EXPECT_EQ(writer.execute_statement("SELECT * FROM t").value_or(O::Incomplete), O::Done);
  EXPECT_EQ(writer.execute_statement("-- nada").value_or(O::Incomplete), O::Done);
  auto cut = writer.execute_statement(
      "CREATE TRIGGER tr AFTER INSERT ON t BEGIN INSERT INTO t VALUES (2);");
  ASSERT_TRUE(cut) << cut.error();
  EXPECT_EQ(*cut, O::Incomplete);
  EXPECT_FALSE(writer.execute_statement("INSERT INTO t VALUES (?1)"));
  auto bad = writer.execute_statement("INSERT INTO nada VALUES (1)");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("nada"), std::string::npos) << bad.error();
  EXPECT_FALSE(writer.transaction_lost());
  // A statement that ends the import's transaction (it commits the two rows) stops the script.
  auto ended = writer.execute_statement("END TRANSACTION");
  ASSERT_FALSE(ended);
  EXPECT_TRUE(writer.transaction_lost());
  EXPECT_FALSE(writer.execute_statement("INSERT INTO t VALUES (3)"));
  EXPECT_EQ(file_.column("SELECT count(*) FROM t"), (std::vector<std::string>{"2"}));
}

TEST_F(SqliteImportWriterTest, ARowThatEndsTheTransactionStopsEveryLaterWrite) {
  ASSERT_TRUE(file_.run("CREATE TABLE t (id INTEGER PRIMARY KEY ON CONFLICT ROLLBACK, v TEXT)"));
  std::lock_guard lock(conn_->sqlite().db->mutex);
  ASSERT_TRUE(sqlite_exec(handle(), "BEGIN DEFERRED"));
  SqliteImportWriter writer(handle());
  const std::vector<std::string> columns = {"id", "v"};
  auto row = [](int id) {
    return std::vector<ImportValue>{ImportValue::integer(id), ImportValue::of_text("x")};
  };
  for (int id : {1, 2, 3}) {
    auto values = row(id);
    ASSERT_TRUE(writer.insert_row("t", columns, values, id));
  }
  auto dup = row(2);
  auto failed = writer.insert_row("t", columns, dup, 4);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().fatal);
  ASSERT_TRUE(writer.transaction_lost());
  auto later = row(9);
  EXPECT_FALSE(writer.insert_row("t", columns, later, 5));
  EXPECT_FALSE(writer.flush());
  EXPECT_FALSE(writer.execute_statement("INSERT INTO t VALUES (10, 'y')"));
  EXPECT_TRUE(sqlite3_get_autocommit(handle()));
  EXPECT_EQ(file_.column("SELECT count(*) FROM t"), (std::vector<std::string>{"0"}));
}

}  // namespace
}  // namespace tavoln::db
