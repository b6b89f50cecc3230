// The MySQL import writer on the MariaDB test server: batches by rows and by bytes under the
// packet limit, catalogue lookups, quoting, the tables it created, and which statements the
// server commits by itself.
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

TEST_F(MysqlImportWriterMysql, BatchesAreCappedByRowsAndByBytes) {
  ASSERT_TRUE(execute_script(*conn_, "CREATE TABLE t (a BIGINT, b LONGTEXT, c LONGTEXT)"));
  const std::vector<std::string> columns = {"a", "b", "c"};
  struct Case {
    std::size_t text_bytes;
    std::uint64_t max_packet;
    std::vector<std::size_t> batches;
  };
  const std::vector<Case> cases = {
      {4, 16u << 20, {500, 500, 234}},
      // 1 KiB rows under a 64 KiB packet: a batch stays under half of it.
      {1024, 64u << 10, {}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(execute_script(*conn_, "DELETE FROM t"));
    {
      auto lock = lock_mysql_conn(conn_->mysql());
      ASSERT_TRUE(lock) << lock.error();
      MysqlImportWriter writer(lock->client(), false, c.max_packet);
      for (int i = 1; i <= 1234; ++i) {
        auto values = row_of(i, c.text_bytes);
        ASSERT_TRUE(writer.insert_row("t", columns, values, i));
      }
      ASSERT_TRUE(writer.flush());
      std::size_t total = 0;
      for (std::size_t n : writer.sent_batches()) {
        total += n;
        EXPECT_LE(n * (c.text_bytes + 33),
                  std::max<std::uint64_t>(c.max_packet / 2, 1024) + c.text_bytes + 33);
      }
      EXPECT_EQ(total, 1234u);
      if (!c.batches.empty()) {
        EXPECT_EQ(writer.sent_batches(), c.batches);
      } else {
        EXPECT_GT(writer.sent_batches().size(), 30u);
      }
    }
    EXPECT_EQ(value("SELECT count(*) FROM t"), "1234") << c.text_bytes;
  }
}

TEST_F(MysqlImportWriterMysql, ABadRowFailsItsBatchWithTheBatchRange) {
  ASSERT_TRUE(execute_script(*conn_, "CREATE TABLE t (a BIGINT NOT NULL, b LONGTEXT, c LONGTEXT)"));
  auto lock = lock_mysql_conn(conn_->mysql());
  ASSERT_TRUE(lock);
  ASSERT_TRUE(mysql_run_statement(lock->client(), "START TRANSACTION", 0, 0));
  MysqlImportWriter writer(lock->client(), false, 16u << 20);
  const std::vector<std::string> columns = {"a", "b", "c"};
  std::optional<RowError> failure;
  for (int i = 1; i <= 1234 && !failure; ++i) {
    auto values = row_of(i);
    if (i == 700) values[0] = ImportValue::null();
    if (auto r = writer.insert_row("t", columns, values, i); !r) failure = r.error();
  }
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->batch, (std::pair<std::uint64_t, std::uint64_t>{501, 1000}));
  EXPECT_NE(failure->message.find("a"), std::string::npos) << failure->message;
  ASSERT_TRUE(mysql_run_statement(lock->client(), "SELECT 1", 0, 0));
  auto stored = mysql_first_value(lock->client(), "SELECT count(*) FROM t WHERE a > 500");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->value_or(""), "0");
  (void)mysql_run_statement(lock->client(), "ROLLBACK", 0, 0);
}

TEST_F(MysqlImportWriterMysql, SkipPolicyRollsBackOnlyTheFailedRow) {
  ASSERT_TRUE(execute_script(*conn_, "CREATE TABLE t (a BIGINT NOT NULL, b LONGTEXT, c LONGTEXT)"));
  {
    auto lock = lock_mysql_conn(conn_->mysql());
    ASSERT_TRUE(lock);
    ASSERT_TRUE(mysql_run_statement(lock->client(), "START TRANSACTION", 0, 0));
    MysqlImportWriter writer(lock->client(), true, 16u << 20);
    const std::vector<std::string> columns = {"a", "b", "c"};
    std::vector<std::uint64_t> failed;
    for (int i = 1; i <= 30; ++i) {
      auto values = row_of(i);
      if (i % 4 == 0) values[0] = ImportValue::null();
      if (auto r = writer.insert_row("t", columns, values, i); !r) {
        EXPECT_FALSE(r.error().batch);
        failed.push_back(i);
      }
    }
    EXPECT_EQ(failed, (std::vector<std::uint64_t>{4, 8, 12, 16, 20, 24, 28}));
    ASSERT_TRUE(mysql_run_statement(lock->client(), "COMMIT", 0, 0));
  }
  EXPECT_EQ(value("SELECT count(*) FROM t"), "23");
}

TEST_F(MysqlImportWriterMysql, CatalogueNamesAndQuotedIdentifiers) {
  ASSERT_TRUE(
      execute_script(*conn_,
                     "CREATE TABLE Clientes (id INT, nome TEXT, dobro INT AS (id * 2) VIRTUAL, "
                     "triplo INT AS (id * 3) PERSISTENT, `a``b` TEXT);"
                     "CREATE VIEW vw AS SELECT 1 AS a"));
  auto lock = lock_mysql_conn(conn_->mysql());
  ASSERT_TRUE(lock);
  MysqlImportWriter writer(lock->client(), false, 16u << 20);
  using K = FoundTable::Kind;
  const std::vector<std::tuple<std::string, K, std::string>> cases = {
      {"clientes", K::Table, "Clientes"},
      {"CLIENTES", K::Table, "Clientes"},
      {"vw", K::View, "vw"},
      {"nada", K::NotFound, ""}};
  for (const auto& [name, kind, stored] : cases) {
    auto found = writer.find_table(name);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->kind, kind) << name;
    EXPECT_EQ(found->name, stored) << name;
  }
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
