// run_on_connection on real servers: multi-statement runs, cancelling, manual transactions, a lost
// transaction and paging.
#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "db/cancel.h"
#include "db/mysql/mysql_test_support.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "screens/query_view/run.h"
#include "support/labels.h"

namespace tavoln::ui {
namespace {

// Runs the job on a thread and cancels once `running()` says the statement is on the server.
RunOutcome run_and_cancel(RunRequest request, const std::function<bool()>& running) {
  // This thread keeps its own handle for the cancel, so it doesn't touch the request while the
  // worker is using it.
  db::Connection conn = request.connection;
  RunOutcome out;
  // The worker writes to out and reads request by reference. Both must outlive it, and out may be
  // read only after the join.
  std::thread worker([&] { out = run_on_connection(request); });
  while (!running()) std::this_thread::yield();
  // Sent only after running() was true. A cancel that comes before the statement has nothing to
  // stop, and a sleep of 120 seconds would then run to its end.
  db::cancel_running_query(conn);
  worker.join();
  return out;
}

// Adds a second session, watcher_, to the test's own. It sees what the server is doing while the
// first one is busy, and what other sessions can see of an open transaction.
class QueryRunPg : public test::PgSchemaTest {
 protected:
  QueryRunPg() : PgSchemaTest("qrun_") {}
  // The smallest request: a statement on the test's session. Paging and transaction fields keep
  // their defaults until a test sets them.
  RunRequest request(std::string sql) {
    RunRequest r;
    r.sql = std::move(sql);
    r.connection = *conn_;
    return r;
  }
  // Whether the test's session is executing the statement itself: a paged SELECT runs in its
  // FETCH, and the run's own settings and prepare before it are active for a moment too.
  bool active() {
    // Must go through watcher_, since conn_ is occupied by the statement being watched. The pid
    // keeps out other sessions, the watcher's own included.
    auto rows = db::run_script(
        *watcher_,
        fmt::format("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND pid = {} "
                    "AND query LIKE 'FETCH%'",
                    backend_),
        0, 10);
    // A failed query counts as "not running yet", so the waiting loop simply asks again.
    return rows && !rows->rows.empty() && std::get<std::int64_t>(rows->rows[0][0].v) > 0;
  }
  void SetUp() override {
    PgSchemaTest::SetUp();
    // The base class leaves conn_ empty when it has no session to offer, and the steps below would
    // dereference it.
    if (!conn_) return;
    watcher_ = test::open_pg();
    // Asked on conn_ itself, because the answer is the pid of whichever session runs the query.
    auto pid = db::run_script(*conn_, "SELECT pg_backend_pid()", 0, 1);
    ASSERT_TRUE(pid);
    backend_ = std::get<std::int64_t>(pid->rows[0][0].v);
  }
  std::optional<db::Connection> watcher_;
  std::int64_t backend_ = 0;
};

TAVOLN_TEST_LABELS(QueryRunPg, pg);

TEST_F(QueryRunPg, StopsAtTheFirstError) {
  RunOutcome out = run_on_connection(request("SELECT 1; SELECT nope_column; SELECT 3"));
  // A failing statement doesn't make the run fail: its error is stored as that statement's result.
  ASSERT_TRUE(out.result) << out.result.error();
  // All three statements are counted, but there are only two results: the first SELECT and the
  // error. The third never ran.
  EXPECT_EQ(out.result->statement_count, 3u);
  ASSERT_EQ(out.result->results.size(), 2u);
  EXPECT_TRUE(out.result->results[1].is_error());
  EXPECT_FALSE(out.transaction_lost);
}

TEST_F(QueryRunPg, CancelsSleepAndRecursiveQuery) {
  // One statement waits and the other computes without end, as its recursion has no stop
  // condition. A cancel has to reach both kinds.
  for (const std::string& sql :
       {std::string("SELECT pg_sleep(120)"),
        std::string("WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
                    "SELECT count(*) FROM r")}) {
    RunOutcome out = run_and_cancel(request(sql), [&] { return active(); });
    ASSERT_TRUE(out.result) << out.result.error();
    ASSERT_EQ(out.result->results.size(), 1u);
    EXPECT_TRUE(out.result->results[0].is_error()) << sql;
  }
  // The session is usable afterwards.
  RunOutcome after = run_on_connection(request("SELECT 1"));
  ASSERT_TRUE(after.result);
  EXPECT_FALSE(after.result->results[0].is_error());
}

TEST_F(QueryRunPg, BeginFirstOpensTheTransaction) {
  // Runs before the transaction is opened, so the table and the value 1 are already committed and
  // visible to the watcher.
  ASSERT_TRUE(db::execute_script(
      *conn_, "CREATE TABLE " + q_ + ".t(a int); INSERT INTO " + q_ + ".t VALUES (1)"));
  RunRequest r = request("UPDATE " + q_ + ".t SET a = 2");
  r.begin_first = true;
  RunOutcome out = run_on_connection(r);
  ASSERT_TRUE(out.result);
  EXPECT_EQ(out.transaction_state, db::TransactionState::Open);
  // Other sessions still see the old value until COMMIT.
  auto seen = db::run_script(*watcher_, "SELECT a FROM " + q_ + ".t", 0, 10);
  ASSERT_TRUE(seen);
  EXPECT_EQ(std::get<std::int64_t>(seen->rows[0][0].v), 1);
  // No begin_first here: the transaction is still open from the UPDATE, and in PostgreSQL an error
  // inside it aborts the whole transaction.
  RunOutcome failed = run_on_connection(request("SELECT nope_column"));
  EXPECT_EQ(failed.transaction_state, db::TransactionState::Aborted);
  // An aborted transaction refuses ordinary statements until it is rolled back.
  ASSERT_TRUE(db::execute_script(*conn_, "ROLLBACK"));
  auto state = db::in_transaction(*conn_);
  ASSERT_TRUE(state);
  EXPECT_EQ(*state, db::TransactionState::None);
}

TEST_F(QueryRunPg, ALostTransactionRunsNothing) {
  ASSERT_TRUE(db::execute_script(*conn_, "CREATE TABLE " + q_ + ".t(a int)"));
  RunRequest r = request("INSERT INTO " + q_ + ".t VALUES (1)");
  r.begin_first = true;
  ASSERT_TRUE(run_on_connection(r).result);
  // Taken while the session that holds the transaction is still alive, so that a later reconnect
  // can be told apart from it.
  const std::uint64_t generation = db::reconnect_count(*conn_);
  auto pid = db::run_script(*conn_, "SELECT pg_backend_pid()", 0, 1);
  ASSERT_TRUE(pid);
  // Ending the backend from the other session makes the server roll back the first INSERT.
  ASSERT_TRUE(db::execute_script(
      *watcher_,
      fmt::format("SELECT pg_terminate_backend({})", std::get<std::int64_t>(pid->rows[0][0].v))));
  RunRequest next = request("INSERT INTO " + q_ + ".t VALUES (2)");
  // The request says that a transaction is open, on the session of the saved generation. That
  // session is gone, so the INSERT must be refused and not run on its own in a new one.
  next.transaction_open = true;
  next.generation = generation;
  RunOutcome out = run_on_connection(next);
  EXPECT_TRUE(out.transaction_lost);
  ASSERT_FALSE(out.result);
  EXPECT_EQ(out.result.error(),
            std::string(kTransactionLost) + ". Nada foi executado: rode de novo se quiser");
  EXPECT_EQ(out.transaction_state, db::TransactionState::None);
  // Zero covers both inserts: value 1 was rolled back with its session and value 2 was never run.
  auto count = db::run_script(*watcher_, "SELECT count(*) FROM " + q_ + ".t", 0, 1);
  ASSERT_TRUE(count);
  EXPECT_EQ(std::get<std::int64_t>(count->rows[0][0].v), 0);  // nothing was committed
}

TEST_F(QueryRunPg, PagesOfTenThousand) {
  // 25000 rows in pages of 10000 give 10000, 10000 and 5000. Each page is a separate run of the
  // query, so the ORDER BY is what keeps them from overlapping.
  const std::string sql = "SELECT g FROM generate_series(1, 25000) g ORDER BY g";
  RunRequest r = request(sql);
  r.page_rows = 10000;
  RunOutcome out = run_on_connection(r);
  ASSERT_TRUE(out.result);
  const auto& first = std::get<db::QueryRows>(out.result->results[0].outcome);
  EXPECT_EQ(first.rows.size(), 10000u);
  EXPECT_TRUE(first.more);
  // The last two arguments are the rows to skip and the page size. Skipping 10000 makes 10001 the
  // first value.
  auto second = db::run_script(*conn_, sql, 10000, 10000);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->rows.size(), 10000u);
  EXPECT_TRUE(second->more);
  EXPECT_EQ(std::get<std::int64_t>(second->rows[0][0].v), 10001);
  auto third = db::run_script(*conn_, sql, 20000, 10000);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->rows.size(), 5000u);
  // The last page is short, so nothing follows it.
  EXPECT_FALSE(third->more);
}

class QueryRunMysql : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_MYSQL();
    // The test's name is part of the database name, so the tests of this suite don't share tables.
    db_ = test::suite_database(
        (std::string("qrun_") + ::testing::UnitTest::GetInstance()->current_test_info()->name())
            .c_str());
    auto c = test::open_mysql_db(db_, true);
    ASSERT_TRUE(c) << c.error();
    conn_ = *c;
    auto w = test::open_mysql_db(db_);
    ASSERT_TRUE(w) << w.error();
    watcher_ = *w;
  }
  void TearDown() override { test::drop_mysql_db(db_); }
  RunRequest request(std::string sql) {
    RunRequest r;
    r.sql = std::move(sql);
    r.connection = *conn_;
    return r;
  }
  std::string db_;
  std::optional<db::Connection> conn_, watcher_;
};

TAVOLN_TEST_LABELS(QueryRunMysql, mysql);

TEST_F(QueryRunMysql, StopsAtTheFirstErrorAndCancelsSleep) {
  RunOutcome out = run_on_connection(request("SELECT 1; SELECT nope_column; SELECT 3"));
  ASSERT_TRUE(out.result);
  EXPECT_EQ(out.result->statement_count, 3u);
  EXPECT_EQ(out.result->results.size(), 2u);
  // The comment inside the statement is a marker for finding it in the process list. The watcher's
  // own query contains the same marker, which is why it leaves out its own connection_id().
  RunOutcome cancelled = run_and_cancel(request("SELECT SLEEP(120) /*qcancel_my*/"), [&] {
    auto rows = db::run_script(
        *watcher_,
        "SELECT count(*) FROM information_schema.processlist WHERE info LIKE '%qcancel_my%' "
        "AND id <> connection_id()",
        0, 1);
    return rows && !rows->rows.empty() && db::value_to_string(rows->rows[0][0]) != "0";
  });
  ASSERT_TRUE(cancelled.result);
  // MariaDB ends a killed SLEEP with the value 1 or an error; either way it stops at once.
  ASSERT_EQ(cancelled.result->results.size(), 1u);
  // The cancel must end the statement and leave the connection able to answer.
  RunOutcome after = run_on_connection(request("SELECT 1"));
  ASSERT_TRUE(after.result);
  EXPECT_FALSE(after.result->results[0].is_error());
}

TEST_F(QueryRunMysql, TransactionFlagFollowsTheServer) {
  ASSERT_TRUE(db::execute_script(*conn_, "CREATE TABLE t(a INT)"));
  RunRequest r = request("INSERT INTO t VALUES (1)");
  r.begin_first = true;
  RunOutcome out = run_on_connection(r);
  ASSERT_TRUE(out.result);
  // begin_first opened the transaction, and nothing has ended it yet.
  EXPECT_EQ(out.transaction_state, db::TransactionState::Open);
  // DDL commits implicitly, whatever its first word.
  out = run_on_connection(request("CREATE INDEX i ON t(a)"));
  ASSERT_TRUE(out.result);
  EXPECT_EQ(out.transaction_state, db::TransactionState::None);
  // With autocommit off, the first write opens a transaction on the server.
  out = run_on_connection(request("SET autocommit = 0; INSERT INTO t VALUES (2)"));
  ASSERT_TRUE(out.result);
  EXPECT_EQ(out.transaction_state, db::TransactionState::Open);
  // COMMIT ends the transaction that the INSERT opened. With autocommit on again, no later
  // statement opens one by itself.
  out = run_on_connection(request("COMMIT; SET autocommit = 1"));
  EXPECT_EQ(out.transaction_state, db::TransactionState::None);
}

}  // namespace
}  // namespace tavoln::ui
