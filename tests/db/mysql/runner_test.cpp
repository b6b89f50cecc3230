// The MySQL/MariaDB runner against MariaDB 10.11: the runner contract, paging, values,
// transaction tracking, time limits, cancel, reconnection and error lines.
#include "db/mysql/runner.h"
#include "db/open.h"

#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "db/base/query_timeout.h"
#include "db/cancel.h"
#include "db/script.h"
#include "mysql_test_support.h"
#include "support/labels.h"

namespace tavoln::db {
namespace {

// Drives run_mysql_script and the calls around it against a real server, checking both the
// returned results and the state shared by the session: open transaction, applied time limit,
// connection id and reconnect count. The fixture opens a new connection for each test, and tests
// that kill or watch that session do so from a second connection. Tables live in one database that
// is dropped when the suite ends. The two tests at the end work on text alone and need no server.
const QueryRows& rows_of(const StatementResult& r) { return std::get<QueryRows>(r.outcome); }
// A statement that did not fail gives a placeholder, so comparing it with an expected message
// fails readably instead of throwing on the wrong variant.
std::string error_of(const StatementResult& r) {
  auto* e = std::get_if<StatementError>(&r.outcome);
  return e ? e->message : "<no error>";
}

class MysqlRunnerMysql : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    // The suite's teardown runs even when its tests were skipped, so it must not try to connect
    // when no server is set.
    if (!test::env_or_empty("TAVOLN_TEST_MYSQL_HOST").empty()) test::drop_mysql_db(db_name());
  }
  static std::string db_name() { return test::suite_database("runner"); }
  void SetUp() override {
    TAVOLN_REQUIRE_MYSQL();
    // Opened without `fresh`: the database is created when missing, but tables left by earlier
    // tests stay.
    auto c = test::open_mysql_db(db_name());
    ASSERT_TRUE(c.has_value()) << c.error();
    conn_ = *c;
  }
  // ASSERT cannot be used in a function that returns a value, so a refused script is recorded as a
  // failure and yields empty results. The error of a single statement does not fail here; it stays
  // in that statement's outcome for the test to check.
  ScriptResults run(std::string_view sql, std::uint64_t skip = 0, std::uint64_t limit = 1000) {
    auto r = run_mysql_script(conn_->mysql(), sql, skip, limit);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r ? *r : ScriptResults{};
  }
  // This state is shared by copies of the Connection: a run through a copy of conn_ is visible
  // here.
  MysqlShared& shared() { return *conn_->mysql().shared; }
  // Waits (at most 20 s) until the test's session runs a statement LIKE `pattern`.
  void wait_until_running(const Connection& watcher, std::string_view pattern) {
    // The connection id is read once, when the wait starts; a reconnect would change it.
    const std::string sql = fmt::format(
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = {} AND INFO LIKE '{}'",
        shared().connection_id.load(), pattern);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < give_up) {
      auto seen = run_script(watcher, sql, 0, 1);
      // A failed query ends the wait too, and the caller is not told which case it was.
      if (!seen || std::get<std::int64_t>(seen->rows[0][0].v) > 0) return;
    }
  }
  std::optional<Connection> conn_;
};

TAVOLN_TEST_LABELS(MysqlRunnerMysql, mysql, threads);

TEST_F(MysqlRunnerMysql, ContractRangesDoneAndNothingToRun) {
  ScriptResults r = run("SELECT 1; SELECT 2");
  ASSERT_EQ(r.results.size(), 2u);
  // Offsets count from 0 and the end is exclusive: "SELECT 1" takes 0 to 7, the semicolon is 8 and
  // the space 9, so the second statement covers 10 to 18.
  EXPECT_EQ(r.results[1].start, 10u);
  EXPECT_EQ(r.results[1].end, 18u);
  EXPECT_EQ(rows_of(r.results[1]).rows[0][0], CellValue::integer(2));
  r =
      run("DROP TABLE IF EXISTS u3; CREATE TABLE u3 (a INT); INSERT INTO u3 VALUES (1),(2),(3);"
          "UPDATE u3 SET a = a + 1");
  // The UPDATE changes each of the three rows (1, 2, 3 to 2, 3, 4), so its count is 3.
  EXPECT_EQ(std::get<StatementDone>(r.results.back().outcome).rows_affected, 3u);
  auto none = run_mysql_script(conn_->mysql(), " -- nada\n", 0, 10);
  // A script holding only a comment is refused as a whole, rather than giving an empty list of
  // results.
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "Nada para executar");
}

TEST_F(MysqlRunnerMysql, PagingBoundaries) {
  // With skip 100 and limit 50, 151 rows leave one beyond the page, so more is true, while 150
  // rows end exactly at it. A limit of 0 returns no rows but still tells whether any remain after
  // the skip, and a skip past the end is an empty page, not an error.
  struct Case {
    int total;
    std::uint64_t skip, limit;
    std::size_t rows;
    bool more;
  } cases[] = {{120, 100, 50, 20, false}, {151, 100, 50, 50, true}, {150, 100, 50, 50, false},
               {5, 0, 0, 0, true},        {5, 5, 0, 0, false},      {5, 10, 3, 0, false}};
  for (const Case& c : cases) {
    std::string sql = fmt::format("SELECT seq FROM seq_1_to_{}", c.total);
    ScriptResults r = run(sql, c.skip, c.limit);
    const QueryRows& q = rows_of(r.results[0]);
    EXPECT_EQ(q.rows.size(), c.rows) << sql << " " << c.skip << "/" << c.limit;
    EXPECT_EQ(q.more, c.more) << sql << " " << c.skip << "/" << c.limit;
    if (!q.rows.empty()) {
      // The sequence starts at 1, so the first row after skipping 100 must be 101.
      EXPECT_EQ(q.rows[0][0], CellValue::integer(static_cast<std::int64_t>(c.skip) + 1));
    }
  }
  // A connection still usable after dropping the rest of a result.
  EXPECT_EQ(rows_of(run("SELECT 7").results[0]).rows[0][0], CellValue::integer(7));
}

TEST_F(MysqlRunnerMysql, ValuesByTypeAndCharset) {
  // This test works below the script runner, on the raw client, so it holds the session lock
  // throughout.
  auto lock = lock_mysql_conn(conn_->mysql());
  ASSERT_TRUE(lock.has_value());
  auto r = mysql_run_statement(
      lock->client(),
      "SELECT CAST(18446744073709551615 AS UNSIGNED), 42, -7, CAST(1.50 AS DECIMAL(10,2)),"
      " CAST(1e308 AS DOUBLE), b'1', CAST(18446744073709551615 AS UNSIGNED) + 0,"
      " _binary 'ab', 'ação', NULL, DATE '2024-02-29'",
      0, 10);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  const auto& row = r->rows.at(0);
  // The largest unsigned 64-bit value does not fit std::int64_t, so it is kept as digits, while 42
  // below becomes an integer.
  EXPECT_EQ(row[0], FetchedValue(FetchedNumeric{"18446744073709551615"}));
  EXPECT_EQ(row[1], FetchedValue(std::int64_t{42}));
  EXPECT_EQ(row[2], FetchedValue(std::int64_t{-7}));
  // Decimals stay text, so the scale survives: 1.50 does not turn into 1.5.
  EXPECT_EQ(row[3], FetchedValue(FetchedNumeric{"1.50"}));
  EXPECT_EQ(row[4], FetchedValue(1e308));
  EXPECT_EQ(row[5], FetchedValue(FetchedBytes{{1}}));  // a b'' literal is a binary string
  EXPECT_EQ(row[7], FetchedValue(FetchedBytes{{'a', 'b'}}));
  EXPECT_EQ(row[8], FetchedValue(FetchedText{"ação"}));
  // A default FetchedValue stands for SQL NULL.
  EXPECT_EQ(row[9], FetchedValue());
  EXPECT_EQ(row[10], FetchedValue(FetchedText{"2024-02-29"}));
  auto bits = mysql_run_statement(
      lock->client(), "DROP TABLE IF EXISTS bits; CREATE TABLE bits (b BIT(64), v VARBINARY(4))", 0,
      0);
  EXPECT_FALSE(bits.has_value());  // multi-statements are off: one statement per query
}

TEST_F(MysqlRunnerMysql, BitAndBinaryColumnsThroughTheRunner) {
  // Unlike the raw client call in the previous test, the runner accepts several statements in one
  // text and runs them one by one.
  ScriptResults r = run(
      "DROP TABLE IF EXISTS bits; CREATE TABLE bits (b BIT(64), v VARBINARY(4), t TEXT);"
      "INSERT INTO bits VALUES (b'1111111111111111111111111111111111111111111111111111111111111111', 'xyz', 'oi');"
      "SELECT b, v, t FROM bits");
  const QueryRows& q = rows_of(r.results.back());
  EXPECT_EQ(q.rows[0][0], CellValue::numeric("18446744073709551615"));  // all 64 bits set
  // The cell carries the length of the binary value, 3 bytes for 'xyz', and not its bytes.
  EXPECT_EQ(q.rows[0][1], CellValue::blob(3));
  EXPECT_EQ(q.rows[0][2], CellValue::text("oi"));
  EXPECT_EQ(q.columns[1].type_name.view(), "varbinary");
  ASSERT_TRUE(q.columns[0].origin.has_value());
  EXPECT_EQ(q.columns[0].origin->table.view(), "bits");
}

// The values the mariadb client prints, floats with their shortest digits placed without an
// exponent but at the extremes (the client prints 1e15 as "1e15").
TEST_F(MysqlRunnerMysql, CellsShowWhatTheServerWrites) {
  // The BIT values sit around the sign bit: only the top bit set is 9223372036854775808, and all
  // but the top bit is 9223372036854775807. Reading them as signed would make the first one
  // negative.
  ScriptResults r = run(
      "DROP TABLE IF EXISTS shown; CREATE TABLE shown (k INT PRIMARY KEY, f FLOAT, d DOUBLE, b BIT(64));"
      "INSERT INTO shown VALUES"
      " (1, 0.1, 1e308, b'1111111111111111111111111111111111111111111111111111111111111111'),"
      " (2, 3.4e38, 5e-324, b'1000000000000000000000000000000000000000000000000000000000000000'),"
      " (3, 1.5, 1e15, b'0111111111111111111111111111111111111111111111111111111111111111'),"
      " (4, 2, 0.1, 5);"
      "SELECT f, d, b FROM shown ORDER BY k");
  const QueryRows& q = rows_of(r.results.back());
  // A whole FLOAT keeps one decimal, 2 being shown as "2.0", while the DOUBLE 1e15 is written out
  // without a fraction.
  const std::vector<std::vector<std::string>> want = {
      {"0.1", "1e+308", "18446744073709551615"},
      {"3.4e+38", "5e-324", "9223372036854775808"},
      {"1.5", "1000000000000000", "9223372036854775807"},
      {"2.0", "0.1", "5"},
  };
  ASSERT_EQ(q.rows.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i)
    for (std::size_t c = 0; c < 3; ++c)
      EXPECT_EQ(value_display_text(q.rows[i][c]).str(), want[i][c])
          << "row " << i << " column " << c;
}

TEST_F(MysqlRunnerMysql, TransactionOpenTransitions) {
  run("DROP TABLE IF EXISTS tx; CREATE TABLE tx (a INT)");
  // The steps run in order on one session, and `open` is the state expected after each. CREATE
  // TEMPORARY TABLE leaves the transaction open, but a plain CREATE TABLE commits it implicitly,
  // so the flag must drop without any COMMIT in the text.
  struct Step {
    const char* sql;
    bool open;
  } steps[] = {{"START TRANSACTION", true},
               {"CREATE TEMPORARY TABLE tt (a int)", true},
               {"INSERT INTO tx VALUES (1)", true},
               {"CREATE TABLE t2 (a int)", false},
               {"BEGIN", true},
               {"COMMIT", false},
               {"DROP TABLE t2", false}};
  for (const Step& s : steps) {
    ScriptResults r = run(s.sql);
    ASSERT_FALSE(r.results.back().is_error()) << s.sql << ": " << error_of(r.results.back());
    EXPECT_EQ(shared().in_transaction.load(), s.open) << s.sql;
  }
}

TEST_F(MysqlRunnerMysql, ErrorLinesCountFromTheStatementStart) {
  ScriptResults r = run("SELECT 1;\nSELECT 2;\n\nSELECT *\nFROM\nWHERE x");
  ASSERT_EQ(r.results.size(), 3u);
  EXPECT_TRUE(error_of(r.results[2]).ends_with(" (linha 6 do script)")) << error_of(r.results[2]);
}

TEST_F(MysqlRunnerMysql, NamesWithBackquotesAndSemicolons) {
  ScriptResults r =
      run("DROP TABLE IF EXISTS `a``b;c`; CREATE TABLE `a``b;c` (`x;y` INT);"
          "INSERT INTO `a``b;c` VALUES (5); SELECT `x;y` FROM `a``b;c`");
  // Four results show that a semicolon inside backquotes does not split the script.
  ASSERT_EQ(r.results.size(), 4u) << error_of(r.results.back());
  const QueryRows& q = rows_of(r.results[3]);
  EXPECT_EQ(q.rows[0][0], CellValue::integer(5));
  ASSERT_TRUE(q.columns[0].origin.has_value());
  // The origin holds the real name, with the doubled backquote back to a single one.
  EXPECT_EQ(q.columns[0].origin->table.view(), "a`b;c");
  EXPECT_EQ(q.columns[0].origin->column.view(), "x;y");
}

TEST_F(MysqlRunnerMysql, ServerTimeLimitEndsALongStatement) {
  Connection limited = *conn_;
  set_query_timeout(limited, true);
  // The limit is published without naming a connection, so it is set back to 0 straight after the
  // run, before an ASSERT could leave the test and let the limit reach later ones.
  publish_query_timeout_secs(1);
  auto r = run_mysql_script(limited.mysql(), "SELECT SLEEP(5)", 0, 10);
  EXPECT_EQ(shared().applied_timeout.load(), 1u);
  publish_query_timeout_secs(0);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(error_of(r->results[0]), "A consulta passou do tempo limite (ver Configurações)");
  // With 0 published, the next run must lift the limit on the server session too, not just in the
  // recorded value; the variable is read back to prove it.
  r = run_mysql_script(limited.mysql(), "SELECT @@max_statement_time", 0, 10);
  EXPECT_EQ(shared().applied_timeout.load(), 0u);
  EXPECT_EQ(rows_of(r->results[0]).rows[0][0], CellValue::real(0));
}

TEST_F(MysqlRunnerMysql, RejectedTimeLimitIsNotRecorded) {
  Connection wrong = *conn_;
  set_query_timeout(wrong, true);
  std::get<MysqlConnection>(wrong.v).mariadb = false;  // max_execution_time: MariaDB refuses it
  publish_query_timeout_secs(3);
  auto r = run_mysql_script(wrong.mysql(), "SELECT 1", 0, 10);
  publish_query_timeout_secs(0);
  ASSERT_TRUE(r.has_value());
  // The statement still runs although its limit was refused, and the recorded limit stays 0
  // instead of 3, so the session is not taken to have one.
  EXPECT_FALSE(r->results[0].is_error());
  EXPECT_EQ(shared().applied_timeout.load(), 0u);
}

TEST_F(MysqlRunnerMysql, CancelEndsSleepAndLeavesTheConnectionUsable) {
  auto watcher = test::open_mysql_db(db_name());
  ASSERT_TRUE(watcher.has_value()) << watcher.error();
  // Cancelled only once the SLEEP runs: a cancel before the run starts is not for it.
  std::thread canceller([this, w = *watcher] {
    wait_until_running(w, "SELECT SLEEP%");
    cancel_running_query(*conn_);
  });
  ScriptResults r = run("SELECT SLEEP(60); SELECT 2");
  // Joined before the first ASSERT: returning with a thread still joinable would terminate the
  // process.
  canceller.join();
  // A SLEEP left to run would end without an error.
  ASSERT_EQ(r.results.size(), 1u);
  EXPECT_EQ(error_of(r.results[0]), "A consulta foi cancelada");
  EXPECT_EQ(rows_of(run("SELECT 3").results[0]).rows[0][0], CellValue::integer(3));
}

TEST_F(MysqlRunnerMysql, CancelAfterTheStatementFinishedReportsItsOutcome) {
  run("DROP TABLE IF EXISTS done1; CREATE TABLE done1 (a INT)");
  auto watcher = test::open_mysql_db(db_name());
  ASSERT_TRUE(watcher.has_value()) << watcher.error();
  std::thread flagger([this, w = *watcher] {
    wait_until_running(w, "INSERT INTO done1%");
    shared().cancelled.store(true);  // the KILL never arrives in time
  });
  // The SLEEP inside the INSERT gives the other thread a second to set the flag while the
  // statement runs. SLEEP returns 0, so one row is inserted.
  ScriptResults r = run("INSERT INTO done1 SELECT SLEEP(1); SELECT 2");
  flagger.join();
  // The flag keeps SELECT 2 from running, yet the INSERT that finished reports its one row and not
  // a cancellation.
  ASSERT_EQ(r.results.size(), 1u);
  EXPECT_EQ(std::get<StatementDone>(r.results[0].outcome).rows_affected, 1u);
}

TEST_F(MysqlRunnerMysql, KilledSessionReconnectsAndLostTransactionIsNotCommitted) {
  run("DROP TABLE IF EXISTS lost; CREATE TABLE lost (a INT)");
  run("START TRANSACTION; INSERT INTO lost VALUES (1)");
  // The lost COMMIT below depends on this flag being set before the session is killed.
  ASSERT_TRUE(shared().in_transaction.load());
  const std::uint32_t id = shared().connection_id.load();
  auto other = test::open_mysql_db(db_name());
  ASSERT_TRUE(other.has_value());
  ASSERT_TRUE(run_mysql_statements(other->mysql(), fmt::format("KILL {}", id)).has_value());
  const std::uint64_t before = reconnect_count(*conn_);
  {
    std::lock_guard lock(shared().session.mutex);
    // Moves the last use back 31 seconds, past the 30-second idle threshold, so the next run pings
    // the session without the test having to wait. The change is made under the session's mutex.
    shared().session.last_use -= std::chrono::seconds(31);
  }
  ScriptResults r = run("COMMIT");
  EXPECT_EQ(reconnect_count(*conn_), before + 1);
  EXPECT_NE(shared().connection_id.load(), id);
  EXPECT_FALSE(shared().in_transaction.load());
  // On the new session a COMMIT would succeed with nothing to commit, which would hide the lost
  // INSERT, so it is reported as an error instead.
  EXPECT_EQ(error_of(r.results[0]), kMysqlTransactionLost);
  EXPECT_EQ(rows_of(run("SELECT COUNT(*) FROM lost").results[0]).rows[0][0], CellValue::integer(0));
  EXPECT_FALSE(run("COMMIT").results[0].is_error());  // only the first COMMIT stands for lost work
}

TEST_F(MysqlRunnerMysql, OnlyASessionIdleOverThirtySecondsIsPinged) {
  const std::uint32_t id = shared().connection_id.load();
  auto other = test::open_mysql_db(db_name());
  ASSERT_TRUE(other.has_value());
  ASSERT_TRUE(run_mysql_statements(other->mysql(), fmt::format("KILL {}", id)).has_value());
  {
    std::lock_guard lock(shared().session.mutex);
    // At 29 seconds the session is still under the threshold, so the run does not notice
    // beforehand that it was killed.
    shared().session.last_use -= std::chrono::seconds(29);
  }
  ScriptResults r = run("SELECT 1");  // not pinged: runs on the dead session
  EXPECT_TRUE(r.results[0].is_error());
  EXPECT_EQ(reconnect_count(*conn_), 0u);
  // The broken session is pinged at the next use, whatever its idle time.
  r = run("SELECT 1");
  EXPECT_FALSE(r.results[0].is_error()) << error_of(r.results[0]);
  EXPECT_EQ(reconnect_count(*conn_), 1u);
}

TEST_F(MysqlRunnerMysql, PingReconnectsAKilledSession) {
  const std::uint32_t id = shared().connection_id.load();
  auto other = test::open_mysql_db(db_name());
  ASSERT_TRUE(other.has_value());
  ASSERT_TRUE(run_mysql_statements(other->mysql(), fmt::format("KILL {}", id)).has_value());
  // The last use is not moved back here: an explicit ping finds the dead session however recently
  // it was used.
  ASSERT_TRUE(ping_or_reconnect(*conn_).has_value());
  EXPECT_EQ(reconnect_count(*conn_), 1u);
  // The new session must be in the same database as the old one.
  EXPECT_EQ(rows_of(run("SELECT DATABASE()").results[0]).rows[0][0], CellValue::text(db_name()));
}

// Run as a user of its own that sees only the databases made for it: the databases other
// tests create and drop meanwhile cannot come first.
TEST_F(MysqlRunnerMysql, OpensTheFirstUserSchemaWhenNoneIsGiven) {
  // The process id in the name keeps test processes running side by side from sharing a user or
  // its databases.
  const std::string user = fmt::format("t6_first_{}", static_cast<long>(getpid()));
  const std::string first = user + "_a", second = user + "_b";
  const std::string password = "senha-" + user;
  // "_" is a wildcard in a grant's database name.
  auto grant_name = [](std::string name) {
    // After the insertion the underscore sits at at + 1, so the search goes on from at + 2;
    // starting any earlier would find the same underscore again without end. For example a_b
    // becomes a\_b.
    for (std::size_t at = name.find('_'); at != std::string::npos; at = name.find('_', at + 2))
      name.insert(at, "\\");
    return name;
  };
  const std::string cleanup = fmt::format(
      "DROP USER IF EXISTS '{0}'@'%'; DROP USER IF EXISTS 'n{0}'@'%'; DROP DATABASE IF EXISTS `{1}`;"
      " DROP DATABASE IF EXISTS `{2}`",
      user, first, second);
  // Run before the creation as well, so that leftovers under the same names cannot make it fail.
  ASSERT_TRUE(run_mysql_statements(conn_->mysql(), cleanup).has_value());
  // Created out of name order, so the choice is by name and not by age.
  auto made = run_mysql_statements(
      conn_->mysql(),
      fmt::format(
          "CREATE DATABASE `{1}`; CREATE DATABASE `{0}`;"
          " CREATE USER '{2}'@'%' IDENTIFIED BY '{3}'; CREATE USER 'n{2}'@'%' IDENTIFIED BY '{3}';"
          " GRANT ALL ON `{4}`.* TO '{2}'@'%'; GRANT ALL ON `{5}`.* TO '{2}'@'%'",
          first, second, user, password, grant_name(first), grant_name(second)));
  // The destructor cleans up even when an ASSERT returns early. It is declared before `made` is
  // checked, because a script that failed midway may already have created some of the objects. It
  // holds references, so `cleanup` and the connection must outlive it.
  struct Drop {
    const MysqlConnection& admin;
    const std::string& sql;
    ~Drop() { (void)run_mysql_statements(admin, sql); }
  } drop{conn_->mysql(), cleanup};
  ASSERT_TRUE(made.has_value()) << made.error();

  auto options = test::mysql_options("");
  options.user = user;
  options.password = password;
  std::expected<Connection, std::string> c = connect_mysql(options, test::mysql_config(""));
  ASSERT_TRUE(c.has_value()) << c.error();
  // The chosen name must reach both the config and the connect options; the further connection
  // opened below has to land in the same database.
  EXPECT_EQ(c->mysql().shared->config->database, first);
  EXPECT_EQ(c->mysql().shared->options->database, first);
  auto further = open_query_connection(*c);
  ASSERT_TRUE(further.has_value());
  auto r = run_mysql_script(further->mysql(), "SELECT DATABASE()", 0, 1);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(value_to_string(rows_of(r->results[0]).rows[0][0]), first);
  EXPECT_TRUE(c->mysql().mariadb);
  EXPECT_TRUE(engine_version_text(*c).starts_with("MariaDB 10.11.")) << engine_version_text(*c);

  // A user who sees only the system databases is told to create or name one.
  options.user = "n" + user;
  auto none = connect_mysql(options, test::mysql_config(""));
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), kMysqlOnlySystemSchemas);
}

TEST_F(MysqlRunnerMysql, LocalhostGoesOverTcpAndWrongPasswordIsRefused) {
  auto o = test::mysql_options(db_name());
  o.host = "localhost";
  o.password = "errada";
  auto c = open_mysql(o, test::mysql_config(db_name()));
  ASSERT_FALSE(c.has_value());
  EXPECT_TRUE(c.error().starts_with("Usuário ou senha incorretos")) << c.error();
  // Over the server's socket root logs in without a password; "localhost" must not go there.
  const std::string socket = test::mysql_server().socket;
  const std::string root = test::env_or_empty("TAVOLN_TEST_MYSQL_SUPERUSER");
  // The rest needs both the server's socket path and a superuser name; without them the test ends
  // here, having checked only the refused password.
  if (socket.empty() || root.empty()) return;
  // The client library takes its default socket path from this variable, so an attempt through the
  // socket would reach the test server and log in. A refusal therefore shows that the connection
  // went over TCP. The variable belongs to the whole process and is removed right after the
  // attempt.
  setenv("MYSQL_UNIX_PORT", socket.c_str(), 1);
  o.user = root;
  o.password.clear();
  auto as_root = open_mysql(o, test::mysql_config(db_name()));
  unsetenv("MYSQL_UNIX_PORT");
  EXPECT_FALSE(as_root.has_value());
}

TEST(MysqlVersion, NumberFromVersionText) {
  EXPECT_EQ(mysql_version_number("8.0.36"), "8.0.36");
  EXPECT_EQ(mysql_version_number("10.11.6-MariaDB-1:10.11.6+maria~ubu2204"), "10.11.6");
  // A leading 5.5.5- is skipped when a MariaDB version follows it; in the next case the text does
  // not mention MariaDB, so 5.5.5 is itself the version.
  EXPECT_EQ(mysql_version_number("5.5.5-10.6.12-MariaDB-log"), "10.6.12");
  EXPECT_EQ(mysql_version_number("5.5.5-8.0.1"), "5.5.5");
  EXPECT_EQ(mysql_version_number(""), "");
}

TEST(MysqlErrorLine, AddsTheScriptLine) {
  MysqlError e{1064, "42000", "You have an error in your SQL syntax; near 'x' at line 2"};
  EXPECT_TRUE(
      mysql_error_with_line(e, "SELECT 1;\n\nSELECT\nx", 12).ends_with(" (linha 4 do script)"));
  MysqlError plain{1146, "42S02", "Table 'a.b' doesn't exist"};
  // A message that names no line gets no suffix: the result is the plain translation.
  EXPECT_EQ(mysql_error_with_line(plain, "x", 0), translate_mysql_error(plain));
}

}  // namespace
}  // namespace tavoln::db
