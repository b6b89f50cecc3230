// The query-result export's re-run on the real servers: rows streamed in chunks, statements
// that could write refused (by the text and, for what the text hides, by the read-only
// transaction) with the table unchanged, and a user's open transaction left as it was.
#include "db/export/query_export.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "db/base/results.h"
#include "db/mysql/mysql_test_support.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/read_file.h"

namespace tavoln::db {
namespace {

namespace fs = std::filesystem;

std::string scalar(const Connection& c, const std::string& sql) {
  auto r = run_script(c, sql, 0, 1);
  if (!r) return "erro: " + r.error();
  if (r->rows.empty() || r->rows[0].empty()) return "vazio";
  return value_to_string(r->rows[0][0]);
}

QueryExportJob rerun(const Connection& c, DbKind dialect, std::string sql, const fs::path& path,
                     ExportFormat format = ExportFormat::Jsonl) {
  QueryExportJob job;
  job.path = path;
  job.columns = {"a"};
  job.sql = std::move(sql);
  job.rerun = true;
  job.connection = c;
  job.shared = c;
  job.dialect = dialect;
  job.options.format = format;
  return job;
}

class ExpQueryPg : public test::PgSchemaTest {
 protected:
  ExpQueryPg() : PgSchemaTest("exp_query_") {}
  void SetUp() override {
    PgSchemaTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    dir_ = test::fresh_temp_dir("exp_query_pg_" + schema_);
    ASSERT_TRUE(execute_script(*conn_, "CREATE TABLE " + q_ + ".t (a int); INSERT INTO " + q_ +
                                           ".t SELECT generate_series(1, 4000);"
                                           "CREATE FUNCTION " +
                                           q_ +
                                           ".bump() RETURNS int LANGUAGE sql AS "
                                           "'INSERT INTO " +
                                           q_ + ".t VALUES (0) RETURNING a'"));
    ASSERT_TRUE(
        execute_script(*conn_, "CREATE VIEW " + q_ + ".v AS SELECT " + q_ + ".bump() AS a"));
  }
  fs::path dir_;
};

TAVOLN_TEST_LABELS(ExpQueryPg, pg);

TEST_F(ExpQueryPg, StreamsEveryRowAndRefusesWhatCouldWrite) {
  auto done = export_query_result(
      rerun(*conn_, DbKind::Postgres, "SELECT a FROM " + q_ + ".t ORDER BY a", dir_ / "a.jsonl"));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->rows, 4000u);
  const std::string text = test::read_file(dir_ / "a.jsonl");
  EXPECT_TRUE(text.starts_with("{\"a\":1}\n{\"a\":2}\n"));
  EXPECT_TRUE(text.ends_with("{\"a\":4000}\n"));

  std::ofstream(dir_ / "old.csv") << "antigo";
  const std::string refused[] = {
      "INSERT INTO " + q_ + ".t VALUES (5) RETURNING a",
      "SELECT " + q_ + ".bump() AS a",
      // Reads as a plain SELECT; only the read-only transaction stops the view's write.
      "SELECT a FROM " + q_ + ".v",
      "UPDATE " + q_ + ".t SET a = a + 1 RETURNING a",
  };
  for (const std::string& sql : refused) {
    SCOPED_TRACE(sql);
    auto r = export_query_result(rerun(*conn_, DbKind::Postgres, sql, dir_ / "old.csv"));
    EXPECT_FALSE(r);
    EXPECT_EQ(test::read_file(dir_ / "old.csv"), "antigo");
  }
  EXPECT_EQ(scalar(*conn_, "SELECT count(*) || ':' || sum(a) FROM " + q_ + ".t"), "4000:8002000");
  auto none =
      export_query_result(rerun(*conn_, DbKind::Postgres, "SELECT a FROM " + q_ + ".t WHERE false",
                                dir_ / "e.json", ExportFormat::Json));
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(test::read_file(dir_ / "e.json"), "[]\n");
}

// Inside the user's transaction the re-run sees its uncommitted rows, under a read-only
// savepoint, and the transaction is still open and writable afterwards.
TEST_F(ExpQueryPg, InsideTheUsersTransaction) {
  ASSERT_TRUE(execute_script(*conn_, "BEGIN; INSERT INTO " + q_ + ".t VALUES (-1)"));
  auto done = export_query_result(
      rerun(*conn_, DbKind::Postgres, "SELECT min(a) AS a FROM " + q_ + ".t", dir_ / "m.jsonl"));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(test::read_file(dir_ / "m.jsonl"), "{\"a\":-1}\n");
  auto bumped = export_query_result(
      rerun(*conn_, DbKind::Postgres, "SELECT a FROM " + q_ + ".v", dir_ / "b.jsonl"));
  EXPECT_FALSE(bumped);
  EXPECT_TRUE(execute_script(*conn_, "INSERT INTO " + q_ + ".t VALUES (-2)"));
  EXPECT_EQ(scalar(*conn_, "SELECT count(*) FROM " + q_ + ".t"), "4002");
  EXPECT_TRUE(execute_script(*conn_, "ROLLBACK"));
  EXPECT_EQ(scalar(*conn_, "SELECT count(*) FROM " + q_ + ".t"), "4000");
}

class ExpQueryMysql : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_MYSQL();
    db_ = test::suite_database("exp_query");
    auto c = test::open_mysql_db(db_, true);
    ASSERT_TRUE(c) << c.error();
    conn_ = std::move(*c);
    dir_ = test::fresh_temp_dir("exp_query_my");
    ASSERT_TRUE(run_mysql_statements(
        conn_->mysql(),
        "CREATE TABLE t (a INT);"
        "INSERT INTO t SELECT seq FROM seq_1_to_4000;"
        "CREATE TABLE log (x INT);"
        "CREATE FUNCTION bump() RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO log VALUES (1);"
        " RETURN 1; END;"
        "CREATE VIEW v AS SELECT bump() AS a;"));
  }
  void TearDown() override {
    if (conn_) test::drop_mysql_db(db_);
  }
  std::string db_;
  std::optional<Connection> conn_;
  fs::path dir_;
};

TAVOLN_TEST_LABELS(ExpQueryMysql, mysql);

TEST_F(ExpQueryMysql, StreamsTheFirstResultAndRefusesAnUpdateInTheText) {
  auto done = export_query_result(
      rerun(*conn_, DbKind::Mysql, "SELECT a FROM t ORDER BY a; SELECT 2", dir_ / "a.jsonl"));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->rows, 4000u);
  EXPECT_TRUE(test::read_file(dir_ / "a.jsonl").ends_with("{\"a\":4000}\n"));
  for (const char* sql : {"SELECT a FROM t; UPDATE t SET a = 0", "UPDATE t SET a = 0",
                          "SELECT a FROM t; DELETE FROM t"}) {
    SCOPED_TRACE(sql);
    EXPECT_FALSE(export_query_result(rerun(*conn_, DbKind::Mysql, sql, dir_ / "u.jsonl")));
    EXPECT_FALSE(fs::exists(dir_ / "u.jsonl"));
  }
  EXPECT_EQ(scalar(*conn_, "SELECT CONCAT(COUNT(*), ':', SUM(a)) FROM t"), "4000:8002000");
  // The text only reads; the view's function would write, and the read-only transaction
  // stops it.
  EXPECT_FALSE(export_query_result(rerun(*conn_, DbKind::Mysql, "SELECT a FROM v", dir_ / "v")));
  EXPECT_EQ(scalar(*conn_, "SELECT COUNT(*) FROM log"), "0");
  // The session is usable afterwards and not left inside a transaction of the export's.
  EXPECT_EQ(scalar(*conn_, "SELECT @@in_transaction"), "0");
}

// The loaded rows of a tab written as CSV: every row in order, and a write the system refuses
// (here past the file size limit) stops the export with the file's name and leaves the file
// that was at the target as it was.
TEST(ExpQueryLoaded, RowsGoOutInOrderAndAFailedWriteIsReported) {
  const fs::path dir = test::fresh_temp_dir("exp_query_loaded");
  std::vector<Row> rows;
  for (int i = 0; i < 60000; ++i)
    rows.push_back({CellValue::integer(i), CellValue::text(std::string(40, 'a' + i % 26))});
  auto job = [&](const fs::path& path) {
    QueryExportJob j;
    j.path = path;
    j.columns = {"n", "t"};
    j.rows = RowBatch(rows);
    j.options.format = ExportFormat::Csv;
    j.options.csv_header = false;
    return j;
  };
  auto done = export_query_result(job(dir / "all.csv"));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->rows, 60000u);
  std::string want;
  for (int i = 0; i < 60000; ++i)
    want += std::to_string(i) + "," + std::string(40, 'a' + i % 26) + "\r\n";
  EXPECT_EQ(test::read_file(dir / "all.csv"), want);

  std::ofstream(dir / "old.csv") << "antigo";
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto* const old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 1 << 20;  // a write past 1 MB fails with EFBIG
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto refused = export_query_result(job(dir / "old.csv"));
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Não foi possível gravar " + (dir / "old.csv").string()))
      << refused.error();
  EXPECT_EQ(test::read_file(dir / "old.csv"), "antigo");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 2u);  // no temporary file left behind
}

}  // namespace
}  // namespace tavoln::db
