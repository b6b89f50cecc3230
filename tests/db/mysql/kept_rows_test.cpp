// A MySQL result left open on its session for the next rows, against MariaDB 10.11: the page
// comes back while the server still runs the statement, the next rows continue that statement,
// and every other use of the session ends it first.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "db/connection.h"
#include "db/mysql/runner.h"
#include "db/script.h"
#include "mysql_test_support.h"
#include "support/labels.h"

namespace tavoln::db {
namespace {

constexpr int kBigRows = 300000;  // well past what the sockets buffer

class MysqlKeptRows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (test::env_or_empty("TAVOLN_TEST_MYSQL_HOST").empty()) return;
    auto c = test::open_mysql_db(db_name(), true);
    ASSERT_TRUE(c.has_value()) << c.error();
    ASSERT_TRUE(execute_script(*c, fmt::format("CREATE TABLE pq_kept_big (id INT PRIMARY KEY, "
                                               "note VARCHAR(60)); INSERT INTO pq_kept_big SELECT "
                                               "seq, CONCAT('uma nota de linha ', seq) FROM "
                                               "seq_1_to_{}",
                                               kBigRows))
                    .has_value());
  }
  static void TearDownTestSuite() {
    if (!test::env_or_empty("TAVOLN_TEST_MYSQL_HOST").empty()) test::drop_mysql_db(db_name());
  }
  static std::string db_name() { return test::suite_database("kept"); }
  void SetUp() override {
    TAVOLN_REQUIRE_MYSQL();
    auto c = test::open_mysql_db(db_name());
    ASSERT_TRUE(c.has_value()) << c.error();
    conn_ = *c;
    auto w = test::open_mysql_db(db_name());
    ASSERT_TRUE(w.has_value()) << w.error();
    watcher_ = *w;
  }
  // The first page of `sql`, its rest left open.
  QueryRows first_page(const std::string& sql, std::uint64_t limit) {
    auto r = run_mysql_script(conn_->mysql(), sql, 0, limit, true);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    if (!r || r->results.size() != 1) return {};
    auto* rows = std::get_if<QueryRows>(&r->results[0].outcome);
    EXPECT_NE(rows, nullptr);
    return rows ? std::move(*rows) : QueryRows{};
  }
  // The statement the test's session is running, as the server lists it ("" when idle), and
  // the server's id of that statement.
  std::pair<std::string, std::int64_t> running() {
    auto r = run_script(*watcher_,
                        fmt::format("SELECT COMMAND, INFO, QUERY_ID FROM "
                                    "information_schema.PROCESSLIST WHERE ID = {}",
                                    conn_->mysql().shared->connection_id.load()),
                        0, 1);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    if (!r || r->rows.empty()) return {"", 0};
    if (value_to_string(r->rows[0][0]) != "Query") return {"", 0};
    return {value_to_string(r->rows[0][1]), std::get<std::int64_t>(r->rows[0][2].v)};
  }
  // The server lists a statement that ended for a moment after its end: waits (at most 20 s)
  // for the session to run something other than `sql`; what it runs then.
  std::string after(const std::string& sql) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string info = running().first;
    while (info == sql && std::chrono::steady_clock::now() < give_up) info = running().first;
    return info;
  }
  std::optional<Connection> conn_;
  std::optional<Connection> watcher_;
};

TAVOLN_TEST_LABELS(MysqlKeptRows, mysql, threads);

const char* kBigSelect = "SELECT id, note FROM pq_kept_big ORDER BY id";

// The page arrives while the server still sends the statement's rows; the next rows come from
// that same statement, not from running it again.
TEST_F(MysqlKeptRows, NextRowsContinueTheOpenStatement) {
  QueryRows page = first_page(kBigSelect, 1000);
  ASSERT_EQ(page.rows.size(), 1000u);
  EXPECT_TRUE(page.more);
  ASSERT_NE(page.kept_open, 0u);
  const auto [info, query_id] = running();
  EXPECT_EQ(info, kBigSelect);
  for (int n = 1; n <= 3; ++n) {
    auto next = read_kept_rows(*conn_, page.kept_open, 1000);
    ASSERT_TRUE(next.has_value());
    ASSERT_TRUE(next->has_value()) << next->error();
    const QueryRows& rows = **next;
    ASSERT_EQ(rows.rows.size(), 1000u);
    EXPECT_EQ(rows.rows[0][0], CellValue::integer(n * 1000 + 1));
    EXPECT_EQ(rows.rows[999][0], CellValue::integer(n * 1000 + 1000));
    EXPECT_TRUE(rows.more);
    EXPECT_EQ(rows.kept_open, page.kept_open);
    EXPECT_EQ(running(), std::make_pair(std::string(kBigSelect), query_id));
  }
}

// Reading on to the last row ends the statement; a page that ends exactly at the last row says
// there is no more.
TEST_F(MysqlKeptRows, TheLastPageEndsTheStatement) {
  struct Case {
    int total;
    std::vector<std::size_t> pages;  // rows of each page, the first included
  } cases[] = {{2500, {1000, 1000, 500}}, {2000, {1000, 1000}}, {1001, {1000, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    const std::string sql =
        fmt::format("SELECT id FROM pq_kept_big WHERE id <= {} ORDER BY id", c.total);
    QueryRows page = first_page(sql, 1000);
    const std::uint64_t id = page.kept_open;
    std::vector<std::size_t> got = {page.rows.size()};
    bool more = page.more;
    std::int64_t last = 0;
    if (!page.rows.empty()) last = std::get<std::int64_t>(page.rows[page.rows.size() - 1][0].v);
    while (more) {
      auto next = read_kept_rows(*conn_, id, 1000);
      ASSERT_TRUE(next.has_value());
      ASSERT_TRUE(next->has_value()) << next->error();
      got.push_back((*next)->rows.size());
      EXPECT_EQ((*next)->rows[0][0], CellValue::integer(last + 1));
      last = std::get<std::int64_t>((*next)->rows[(*next)->rows.size() - 1][0].v);
      more = (*next)->more;
      EXPECT_EQ((*next)->kept_open != 0, more);
    }
    EXPECT_EQ(got, c.pages);
    EXPECT_EQ(last, c.total);
    EXPECT_EQ(conn_->mysql().shared->session.kept, nullptr);
    EXPECT_FALSE(read_kept_rows(*conn_, id, 1000).has_value());
  }
}

// Whatever else runs on the session first ends the open statement (without reading its rest)
// and then runs as on a free session; the old rows are no longer to be continued.
TEST_F(MysqlKeptRows, AnyOtherUseOfTheSessionEndsItFirst) {
  struct Case {
    const char* name;
    std::function<void(const Connection&)> use;
  };
  const std::vector<Case> cases = {
      {"another statement",
       [](const Connection& c) {
         auto r = run_script(c, "SELECT 7", 0, 10);
         ASSERT_TRUE(r.has_value()) << r.error();
         EXPECT_EQ(r->rows[0][0], CellValue::integer(7));
       }},
      {"another paged run that keeps its own rest",
       [](const Connection& c) {
         auto r = run_statements(c, "SELECT seq FROM seq_1_to_5000", 0, 100, LongCells::Cut,
                                 RestOfRows::KeepOpen);
         ASSERT_TRUE(r.has_value()) << r.error();
         const auto& rows = std::get<QueryRows>(r->results[0].outcome);
         EXPECT_EQ(rows.rows[0][0], CellValue::integer(1));
         EXPECT_NE(rows.kept_open, 0u);
       }},
      {"a transaction",
       [](const Connection& c) {
         ASSERT_TRUE(execute_script(c, "START TRANSACTION; SELECT 1; COMMIT").has_value());
       }},
      {"a ping", [](const Connection& c) { ASSERT_TRUE(ping_or_reconnect(c).has_value()); }},
      {"ending it", [](const Connection& c) { end_kept_rows(c); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QueryRows page = first_page(kBigSelect, 1000);
    ASSERT_NE(page.kept_open, 0u);
    EXPECT_EQ(running().first, kBigSelect);
    c.use(*conn_);
    EXPECT_NE(after(kBigSelect), kBigSelect);
    EXPECT_FALSE(read_kept_rows(*conn_, page.kept_open, 1000).has_value());
    EXPECT_EQ(reconnect_count(*conn_), 0u);
    auto after = run_script(*conn_, "SELECT 8", 0, 10);
    ASSERT_TRUE(after.has_value()) << after.error();
    EXPECT_EQ(after->rows[0][0], CellValue::integer(8));
  }
}

// While the page is looked at the server waits for the rest's reader as long as it keeps an
// idle session (its write wait would drop the session after a minute).
TEST_F(MysqlKeptRows, TheServerWaitsForTheReaderAsForAnIdleSession) {
  QueryRows page = first_page(kBigSelect, 1000);
  ASSERT_NE(page.kept_open, 0u);
  auto r = run_script(*conn_, "SELECT @@session.net_write_timeout, @@session.wait_timeout", 0, 1);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->rows[0][0], r->rows[0][1]);
}

// Without being asked to, for a statement that is not the last, and for a result that ends
// with the page, the runner reads every row as before and leaves the session free.
TEST_F(MysqlKeptRows, OnlyALastReadingStatementAskedToKeepsItsRest) {
  struct Case {
    std::string sql;
    bool keep;
  } cases[] = {{kBigSelect, false},
               {std::string(kBigSelect) + "; SELECT 1", true},
               {"SELECT id FROM pq_kept_big WHERE id <= 1000 ORDER BY id", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto r = run_mysql_script(conn_->mysql(), c.sql, 0, 1000, c.keep);
    ASSERT_TRUE(r.has_value()) << r.error();
    for (const StatementResult& s : r->results)
      EXPECT_EQ(std::get<QueryRows>(s.outcome).kept_open, 0u);
    EXPECT_EQ(conn_->mysql().shared->session.kept, nullptr);
  }
}

}  // namespace
}  // namespace tavoln::db
