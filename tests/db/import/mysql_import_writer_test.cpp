// The MySQL import writer on the MariaDB test server: batches capped by bytes under the packet
// limit, generated columns of both kinds, the tables it created and their types, and which
// statements the server commits by itself. What every writer does is in the contract suite
// (import_writer_contract_test.cpp).
#include "db/import/mysql_import_writer.h"

#include <gtest/gtest.h>

#include <mysql.h>

#include <string>
#include <vector>

#include "db/base/cell_value.h"
#include "db/mysql/mysql_test_support.h"
#include "db/script.h"
#include "support/labels.h"

namespace tavoln::db {
namespace {

TAVOLN_TEST_LABELS(MysqlImportWriterMysql, mysql);

TEST(MysqlImplicitCommit, DdlCommitsButTemporaryTablesAndDmlDoNot) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"CREATE TABLE t (a int)", true},
      {"create temporary table t (a int)", false},
      {"/* x */ ALTER TABLE t ADD b int", true},
      {"DROP TABLE t", true},
      {"DROP TEMPORARY TABLE t", false},
      {"TRUNCATE t", true},
      {"RENAME TABLE a TO b", true},
      {"INSERT INTO t VALUES (1)", false},
      {"UPDATE t SET a = 1", false},
      {"LOAD DATA INFILE 'x' INTO TABLE t", false},
      {"SET PASSWORD = 'x'", true},
      {"SET @a = 1", false},
      {"GRANT SELECT ON t TO u", true},
      {"", false}};
  for (const auto& [sql, commits] : cases) EXPECT_EQ(mysql_commits_implicitly(sql), commits) << sql;
}

class MysqlImportWriterMysql : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_MYSQL();
    database_ = test::suite_database("impw_writer");
    auto c = test::open_mysql_db(database_, true);
    ASSERT_TRUE(c) << c.error();
    conn_ = std::move(*c);
  }
  void TearDown() override {
    conn_.reset();
    if (!database_.empty()) test::drop_mysql_db(database_);
  }
  std::string value(const std::string& sql) {
    auto r = run_script(*conn_, sql, 0, 10);
    if (!r) return r.error();
    return value_to_string(r->rows.cell(0, 0));
  }
  std::optional<Connection> conn_;
  std::string database_;
};

std::vector<ImportValue> row_of(int i, std::size_t text_bytes = 4) {
  return {ImportValue::integer(i), ImportValue::of_text(std::string(text_bytes, 'x')),
          ImportValue::null()};
}

TEST_F(MysqlImportWriterMysql, BatchesAreCappedByBytes) {
  ASSERT_TRUE(execute_script(*conn_, "CREATE TABLE t (a BIGINT, b LONGTEXT, c LONGTEXT)"));
  const std::vector<std::string> columns = {"a", "b", "c"};
  // 1 KiB rows under a 64 KiB packet: a batch stays under half of it.
  const std::size_t text_bytes = 1024;
  const std::uint64_t max_packet = 64u << 10;
  {
    auto lock = lock_mysql_conn(conn_->mysql());
    ASSERT_TRUE(lock) << lock.error();
    MysqlImportWriter writer(lock->client(), false, max_packet);
    for (int i = 1; i <= 1234; ++i) {
      auto values = row_of(i, text_bytes);
      ASSERT_TRUE(writer.insert_row("t", columns, values, i));
    }
    ASSERT_TRUE(writer.flush());
    std::size_t total = 0;
    for (std::size_t n : writer.sent_batches()) {
      total += n;
      EXPECT_LE(n * (text_bytes + 33),
                std::max<std::uint64_t>(max_packet / 2, 1024) + text_bytes + 33);
    }
    EXPECT_EQ(total, 1234u);
    EXPECT_GT(writer.sent_batches().size(), 30u);
  }
  EXPECT_EQ(value("SELECT count(*) FROM t"), "1234");
}

TEST_F(MysqlImportWriterMysql, GeneratedColumnsOfBothKindsAndTheCreatedTables) {
  ASSERT_TRUE(
      execute_script(*conn_,
                     "CREATE TABLE Clientes (id INT, nome TEXT, dobro INT AS (id * 2) VIRTUAL, "
                     "triplo INT AS (id * 3) PERSISTENT, `a``b` TEXT)"));
  auto lock = lock_mysql_conn(conn_->mysql());
  ASSERT_TRUE(lock);
  MysqlImportWriter writer(lock->client(), false, 16u << 20);
  auto columns = writer.table_columns("Clientes");
  ASSERT_TRUE(columns) << columns.error();
  EXPECT_EQ(*columns, (std::vector<std::string>{"id", "nome", "a`b"}));
  std::vector<ImportValue> values = {ImportValue::integer(1), ImportValue::of_text("x")};
  const std::vector<std::string> names = {"id", "a`b"};
  ASSERT_TRUE(writer.insert_row("Clientes", names, values, 1));
  ASSERT_TRUE(writer.flush());
  const std::vector<ImportColumnDef> defs = {{"x`y", ImportColumnType::Integer},
                                             {"z", ImportColumnType::Unknown}};
  ASSERT_TRUE(writer.create_table("novo`a", defs));
  ASSERT_TRUE(writer.create_table("novo_b", defs));
  EXPECT_EQ(writer.created_tables(), (std::vector<std::string>{"novo`a", "novo_b"}));
  auto types = mysql_first_value(
      lock->client(),
      "SELECT GROUP_CONCAT(CONCAT(COLUMN_NAME, ' ', DATA_TYPE) ORDER BY ORDINAL_POSITION) FROM "
      "information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'novo`a'");
  ASSERT_TRUE(types);
  EXPECT_EQ(types->value_or(""), "x`y bigint,z longtext");
}

}  // namespace
}  // namespace tavoln::db
