// The session listing and the signals on the real servers: a sleeping statement listed active
// with its duration, a row lock naming its blocker, cancel and terminate, a signal to a session
// that has ended; MariaDB's process list, KILL QUERY, KILL and an unknown id. The readers and
// state rules over a table of cases.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "db/activity/sessions.h"
#include "db/mysql/mysql_test_support.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/poll.h"

namespace tavoln::db {
namespace {

// Polls `f` until it holds; every wait ends on its condition long before the bound.
template <class F>
bool eventually(F f) {
  // Tries `f` about every 50 ms, so `f` has to ask the server afresh each time. The tests assert
  // on the result, which is false when the 30 seconds run out.
  return test::poll_until(f, std::chrono::seconds(30), std::chrono::milliseconds(50));
}

// Needs no server: cells and texts made by hand go through the number readers, the row readers of
// both servers, the state rules and the signal SQL.
TEST(ActivityRules, Readers) {
  // `big` is 2^63, one more than the largest std::int64_t (9223372036854775807), so it checks
  // overflow and not syntax.
  const CellValue plus = CellValue::text("+42"), letter = CellValue::text("4x2"),
                  minus = CellValue::text("-"), neg = CellValue::text("-7"),
                  big = CellValue::text("9223372036854775808"), i = CellValue::integer(5),
                  num = CellValue::numeric("2.5"), bad = CellValue::text("2,5");
  // The integer reader answers 0 for what it cannot read, so a caller cannot tell a missing value
  // from a real zero; the floating-point reader answers nullopt instead.
  EXPECT_EQ(cell_to_i64(nullptr), 0);
  EXPECT_EQ(cell_to_i64(&plus), 42);
  EXPECT_EQ(cell_to_i64(&letter), 0);
  EXPECT_EQ(cell_to_i64(&minus), 0);
  EXPECT_EQ(cell_to_i64(&neg), -7);
  EXPECT_EQ(cell_to_i64(&big), 0);
  EXPECT_EQ(cell_to_i64(&i), 5);
  EXPECT_EQ(cell_to_f64(nullptr), std::nullopt);
  EXPECT_EQ(cell_to_f64(&i), 5.0);
  EXPECT_EQ(cell_to_f64(&num), 2.5);
  EXPECT_EQ(cell_to_f64(&bad), std::nullopt);
  const CellValue null = CellValue::null();
  EXPECT_EQ(cell_to_f64(&null), std::nullopt);
  EXPECT_EQ(parse_pid_list(""), (std::vector<std::int64_t>{}));
  EXPECT_EQ(parse_pid_list("12"), (std::vector<std::int64_t>{12}));
  // Items are trimmed, and those that are empty or no number are dropped without failing the list:
  // " 12 " gives 12, " 7" gives 7, "" and "x" give nothing.
  EXPECT_EQ(parse_pid_list(" 12 , 7,,x"), (std::vector<std::int64_t>{12, 7}));

  // A session's pid and its blockers as the listing reads them from the server's texts.
  struct Pid {
    const char* text;
    std::int64_t pid;                     // 0: not a number
    std::vector<std::int64_t> blocked_by;  // the text as a one-item list
  };
  // The two readers differ on spaces: " 5" is no pid (0) but is a blocker (5), because list items
  // are trimmed first. Both refuse a double sign and an overflowing number, and both take a single
  // plus or minus.
  for (const Pid& p : {Pid{"+-5", 0, {}}, Pid{"-+5", 0, {}}, Pid{" 5", 0, {5}}, Pid{"5 ", 0, {5}},
                       Pid{"9223372036854775808", 0, {}}, Pid{"", 0, {}}, Pid{"+5", 5, {5}},
                       Pid{"-5", -5, {-5}}}) {
    // The same text stands in the first cell, read as the pid, and in the last, read as the
    // blocker list, so one row checks both readers.
    const auto s = pg_session_from_row(
        {CellValue::text(p.text), CellValue::text("u"), CellValue::text("db"), CellValue::text(""),
         CellValue::text("active"), CellValue::null(), CellValue::text(p.text)});
    EXPECT_EQ(s.pid, p.pid) << '"' << p.text << '"';
    EXPECT_EQ(s.blocked_by, p.blocked_by) << '"' << p.text << '"';
  }

  // What the state rules must answer for each text. An idle transaction counts as active as well,
  // since it may hold locks; an empty state counts as neither. Upper and lower case make no
  // difference.
  struct State {
    const char* text;
    bool active, idle_tx, visible_only_active;
  };
  for (const State s : {State{"", false, false, false}, State{"idle", false, false, false},
                        State{"IDLE", false, false, false}, State{"Sleep", false, false, false},
                        State{"active", true, false, true}, State{"Query", true, false, true},
                        State{"idle in transaction", true, true, true},
                        State{"Idle In Transaction (aborted)", true, true, true}}) {
    EXPECT_EQ(is_active_session_state(s.text), s.active) << s.text;
    EXPECT_EQ(is_idle_in_transaction(s.text), s.idle_tx) << s.text;
    ActivitySession session;
    session.state = s.text;
    // With `true` only active sessions pass; with `false`, below, every state in the table does,
    // the empty one included.
    EXPECT_EQ(is_visible_session(session, true), s.visible_only_active) << s.text;
    EXPECT_TRUE(is_visible_session(session, false));
  }
  // The number goes into the statement as it stands, a negative one too: the builder checks no
  // range. For SQLite there is no statement at all, hence nullopt.
  EXPECT_EQ(session_signal_sql(DbKind::Postgres, -5, SessionAction::Cancel),
            "SELECT pg_cancel_backend(-5)");
  EXPECT_EQ(session_signal_sql(DbKind::Mysql, 77, SessionAction::Terminate), "KILL 77");
  EXPECT_EQ(session_signal_sql(DbKind::Sqlite, 1, SessionAction::Cancel), std::nullopt);

  // The last cell becomes the wait text because it speaks of a lock, in whatever case. The whole
  // seconds 9 come out as 9.0, and a row without a query text gives an empty query.
  auto row = mysql_session_from_row({CellValue::integer(3), CellValue::text("u"),
                                     CellValue::text(""), CellValue::text("db"),
                                     CellValue::text("Query"), CellValue::integer(9),
                                     CellValue::text("Waiting for table metadata LOCK")});
  EXPECT_EQ(row.client, "");
  EXPECT_EQ(row.wait_event, "Waiting for table metadata LOCK");
  EXPECT_EQ(row.duration_secs, 9.0);
  EXPECT_EQ(row.query, "");
  // "User sleep" speaks of no lock, so there is no wait text at all, rather than the server's
  // words. The empty cells must not make the reader fail.
  auto no_lock = mysql_session_from_row(
      {CellValue::integer(3), {}, {}, {}, {}, {}, CellValue::text("User sleep")});
  EXPECT_EQ(no_lock.wait_event, std::nullopt);
}

// A fresh listing keeps the shown sessions' places; new sessions, and a new session under an old
// pid, come after them in the server's order.
// The servers' states are shown in Portuguese; one the table does not know stays as it is.
TEST(ActivityRules, StatesShownInPortuguese) {
  // One table serves both servers: PostgreSQL's "idle" and MariaDB's "Sleep" come out alike, while
  // "active" and "Query" keep words of their own.
  const std::pair<const char*, const char*> cases[] = {
      {"active", "ativa"},
      {"idle", "ociosa"},
      {"idle in transaction", "ociosa em transação"},
      {"idle in transaction (aborted)", "ociosa em transação com erro"},
      {"Sleep", "ociosa"},
      {"Query", "executando"},
      {"Binlog Dump", "enviando o binlog"},
      {"", ""},
      {"Slave_IO", "Slave_IO"},
  };
  for (const auto& [state, shown] : cases) EXPECT_EQ(session_state_text(state), shown) << state;
}

TEST(ActivityRules, FreshListingKeepsTheShownOrder) {
  // Fills in only the pid and the start, which together tell one session from another under a
  // reused pid.
  auto listed = [](std::initializer_list<std::pair<std::int64_t, const char*>> ids) {
    std::vector<ActivitySession> out;
    for (auto [pid, started] : ids) {
      ActivitySession s;
      s.pid = pid;
      s.started = started;
      out.push_back(s);
    }
    return out;
  };
  // Writes each session as pid@start, so the comparison sees a reused pid as a different session:
  // "1@a" is not "1@b".
  auto pids = [](const std::vector<ActivitySession>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(std::to_string(s.pid) + "@" + s.started);
    return out;
  };
  using Ids = std::vector<std::string>;
  struct Case {
    std::vector<ActivitySession> shown, fresh;
    Ids laid_out;
  };
  // In the third case 1, 2, 3 are shown and the server lists 9, 3, 1, 8: session 2 is gone, 1 and
  // 3 keep their shown order, then 9 and 8 follow as listed. In the fourth, pid 1 has a new start,
  // so it counts as new and goes behind 2. In the last, a session listed twice stays twice.
  const Case cases[] = {
      {{}, listed({{3, ""}, {1, ""}}), Ids{"3@", "1@"}},
      {listed({{1, ""}, {2, ""}, {3, ""}}), listed({{3, ""}, {2, ""}, {1, ""}}),
       Ids{"1@", "2@", "3@"}},
      {listed({{1, ""}, {2, ""}, {3, ""}}), listed({{9, ""}, {3, ""}, {1, ""}, {8, ""}}),
       Ids{"1@", "3@", "9@", "8@"}},
      {listed({{1, "a"}, {2, "a"}}), listed({{2, "a"}, {1, "b"}}), Ids{"2@a", "1@b"}},
      {listed({{1, ""}, {2, ""}}), {}, Ids{}},
      {listed({{1, ""}}), listed({{1, ""}, {1, ""}}), Ids{"1@", "1@"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pids(keep_listed_order(c.shown, c.fresh)), c.laid_out)
        << testing::PrintToString(pids(c.fresh));
}

// Both calls answer with an error text for the user, not with an empty list or a silent success,
// so "nobody connected" and "not possible here" stay apart.
TEST(ActivityRules, SqliteHasNoSessions) {
  auto c = open_sqlite_file(test::fresh_temp_dir("act-sqlite") / "a.db", true, false);
  ASSERT_TRUE(c);
  auto load = load_activity(Connection{*c}, std::nullopt);
  ASSERT_FALSE(load.sessions);
  EXPECT_EQ(load.sessions.error(),
            "O SQLite é um arquivo: não há sessões de outros usuários para monitorar");
  auto signal = signal_session(1, Connection{*c}, SessionAction::Cancel);
  ASSERT_FALSE(signal);
  EXPECT_EQ(signal.error(), "Não disponível no SQLite");
}

// The first cell of the first row as an integer. A failed script is recorded with ADD_FAILURE and
// gives 0, because GoogleTest's ASSERT macros cannot be used in a function that returns a value.
std::int64_t first_int(const Connection& c, const char* sql) {
  auto r = run_script(c, sql, 0, 1);
  if (!r) {
    ADD_FAILURE() << r.error();
    return 0;
  }
  const CellValue v = r->rows.cell(0, 0);
  return cell_to_i64(&v);
}

// The result points into `list`, so it holds only while that vector lives and is not assigned
// again; null when the pid is not listed. For this reason the tests keep their `sessions` vector
// outside the polling lambda.
const ActivitySession* find(const std::vector<ActivitySession>& list, std::int64_t pid) {
  for (const auto& s : list)
    if (s.pid == pid) return &s;
  return nullptr;
}

// Set-up statements run on `conn_`, listings and signals on `monitor_`. The latter is empty until
// list() has run once, so a test must call list() before it uses `*monitor_`.
class ActivityPg : public test::PgSchemaTest {
 protected:
  ActivityPg() : PgSchemaTest("act_") {}
  // A fresh listing on the monitor connection.
  std::vector<ActivitySession> list() {
    // The first call passes no monitor, and `used` tells which connection the listing ran on;
    // keeping it makes the later calls run on the same one.
    auto load = load_activity(*conn_, monitor_);
    if (!monitor_) monitor_ = load.used;
    // GoogleTest evaluates the streamed text only when the check fails, so error() is not called
    // on a good result. A failed listing returns an empty list, but the failure is already
    // recorded, so a poll for a vanished session cannot pass unnoticed.
    EXPECT_TRUE(load.sessions) << load.sessions.error();
    return load.sessions.value_or(std::vector<ActivitySession>{});
  }
  std::optional<Connection> monitor_;
};
TAVOLN_TEST_LABELS(ActivityPg, pg, threads);

TEST_F(ActivityPg, SleepingStatementIsListedAndCancelled) {
  Connection sleeper = test::open_pg();
  // Asked before the sleep starts: afterwards the connection is busy with the statement on the
  // other thread.
  const std::int64_t pid = first_int(sleeper, "SELECT pg_backend_pid()");
  // The future of std::async waits in its destructor. A test that stops early therefore stays here
  // until the statement ends, and `sleeper`, declared before it, outlives the thread that uses it.
  auto running = std::async(std::launch::async, [&] {
    return execute_script(sleeper, "SELECT pg_sleep(60) AS act_sleep");
  });
  const ActivitySession* seen = nullptr;
  std::vector<ActivitySession> sessions;
  // Waits for the sleep itself and not just for "active", so that the cancel below meets a
  // statement that is really sleeping. The wait text is the server's event type and event name,
  // joined by a colon.
  ASSERT_TRUE(eventually([&] {
    sessions = list();
    seen = find(sessions, pid);
    return seen && seen->state == "active" && seen->wait_event == "Timeout: PgSleep";
  })) << (seen ? seen->state + " | " + seen->query : std::string("none"));
  ASSERT_TRUE(seen->duration_secs);
  EXPECT_GE(*seen->duration_secs, 0.0);
  EXPECT_FALSE(seen->started.empty());
  // The program's runner reads through a cursor: the statement shown is its FETCH.
  EXPECT_FALSE(seen->query.empty());
  // The monitor leaves itself out; active rows come first.
  EXPECT_EQ(find(sessions, first_int(*monitor_, "SELECT pg_backend_pid()")), nullptr);
  EXPECT_EQ(sessions.front().state, "active");
  EXPECT_EQ(session_state_text(seen->state), "ativa");

  // The cancel ends the statement with an error: get() returns as soon as the sleep is broken off,
  // and its result must be a failure.
  ASSERT_TRUE(signal_session(pid, *monitor_, SessionAction::Cancel));
  auto cancelled = running.get();
  ASSERT_FALSE(cancelled);
  // The session stays connected.
  EXPECT_EQ(first_int(sleeper, "SELECT 7"), 7);
}

TEST_F(ActivityPg, RowLockNamesItsBlockerAndTerminateEndsIt) {
  ASSERT_TRUE(execute_script(*conn_, "CREATE TABLE " + q_ +
                                         ".t (id int PRIMARY KEY, v int);"
                                         "INSERT INTO " +
                                         q_ + ".t VALUES (1, 1)"));
  Connection holder = test::open_pg();
  Connection waiter = test::open_pg();
  const std::int64_t holder_pid = first_int(holder, "SELECT pg_backend_pid()");
  const std::int64_t waiter_pid = first_int(waiter, "SELECT pg_backend_pid()");
  // The transaction is left open on purpose: the connection goes idle after the update but keeps
  // its lock on row 1, which blocks the next update.
  ASSERT_TRUE(execute_script(holder, "BEGIN; UPDATE " + q_ + ".t SET v = 2 WHERE id = 1"));
  auto waiting = std::async(std::launch::async, [&] {
    return execute_script(waiter, "UPDATE " + q_ + ".t SET v = 3 WHERE id = 1");
  });
  std::vector<ActivitySession> sessions;
  ASSERT_TRUE(eventually([&] {
    sessions = list();
    const auto* w = find(sessions, waiter_pid);
    return w && !w->blocked_by.empty();
  }));
  const ActivitySession* w = find(sessions, waiter_pid);
  EXPECT_EQ(w->blocked_by, (std::vector<std::int64_t>{holder_pid}));
  // In PostgreSQL, a session that wants a row changed by an open transaction waits for that
  // transaction's id to end, hence "transactionid" and not a lock on the table.
  EXPECT_EQ(w->wait_event, "Lock: transactionid");
  const ActivitySession* h = find(sessions, holder_pid);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(is_idle_in_transaction(h->state));
  EXPECT_EQ(session_state_text(h->state), "ociosa em transação");

  // Ending the session rolls its transaction back. The row is free again, and the waiting update
  // goes through.
  ASSERT_TRUE(signal_session(holder_pid, *monitor_, SessionAction::Terminate));
  EXPECT_TRUE(waiting.get());  // the lock went with the ended session
  // A terminated session may stay listed for a moment, so its absence is polled for. Only then do
  // the signals below go to a pid that no longer exists.
  ASSERT_TRUE(eventually([&] { return find(list(), holder_pid) == nullptr; }));
  // Both signals to an ended session must come back as the same refusal, not as a success that did
  // nothing.
  for (SessionAction a : {SessionAction::Cancel, SessionAction::Terminate}) {
    auto again = signal_session(holder_pid, *monitor_, a);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), kPgSignalRefused);
  }
}

class ActivityMysql : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_MYSQL();
    // The process id in the name keeps test processes that run at the same time out of each
    // other's database.
    database_ = "act_" + std::to_string(getpid());
    auto c = test::open_mysql_db(database_, true);
    ASSERT_TRUE(c) << c.error();
    conn_ = std::move(*c);
  }
  void TearDown() override {
    // TearDown runs even when SetUp stopped early; without a connection there is no database of
    // this test to drop.
    if (conn_) test::drop_mysql_db(database_);
  }
  Connection other() {
    auto c = test::open_mysql_db(database_);
    if (!c) ADD_FAILURE() << c.error();
    return std::move(*c);
  }
  std::vector<ActivitySession> list() {
    auto load = load_activity(*conn_, monitor_);
    if (!monitor_) monitor_ = load.used;
    EXPECT_TRUE(load.sessions) << load.sessions.error();
    return load.sessions.value_or(std::vector<ActivitySession>{});
  }
  std::string database_;
  std::optional<Connection> conn_, monitor_;
};
TAVOLN_TEST_LABELS(ActivityMysql, mysql, threads);

TEST_F(ActivityMysql, ProcessListKillQueryKillAndUnknownId) {
  Connection sleeper = other();
  const std::int64_t id = first_int(sleeper, "SELECT CONNECTION_ID()");
  // Uses run_script and not execute_script, because the row that SLEEP() answers is read further
  // down.
  auto running = std::async(std::launch::async, [&] {
    return run_script(sleeper, "SELECT SLEEP(60) AS act_sleep", 0, 1);
  });
  const ActivitySession* seen = nullptr;
  std::vector<ActivitySession> sessions;
  ASSERT_TRUE(eventually([&] {
    sessions = list();
    seen = find(sessions, id);
    return seen && seen->state == "Query";
  }));
  EXPECT_EQ(seen->database, database_);
  EXPECT_EQ(session_state_text(seen->state), "executando");
  // Here the statement's own text is listed, so its alias can be searched for, unlike the cursor's
  // FETCH on PostgreSQL.
  EXPECT_NE(seen->query.find("act_sleep"), std::string::npos);
  EXPECT_TRUE(seen->duration_secs);
  EXPECT_FALSE(seen->client.empty());
  EXPECT_EQ(seen->wait_event, std::nullopt);  // "User sleep" names no lock
  EXPECT_EQ(find(sessions, first_int(*monitor_, "SELECT CONNECTION_ID()")), nullptr);

  // Cancel is KILL QUERY: it breaks off the statement and leaves the connection, which answers
  // again below. Terminate, further down, is KILL and ends the connection under the same id.
  ASSERT_TRUE(signal_session(id, *monitor_, SessionAction::Cancel));
  auto cancelled = running.get();
  // SLEEP() ends early when killed: it answers 1 instead of failing.
  if (cancelled) {
    const CellValue v = cancelled->rows.cell(0, 0);
    EXPECT_EQ(cell_to_i64(&v), 1);
  }
  EXPECT_EQ(first_int(sleeper, "SELECT 8"), 8);

  ASSERT_TRUE(signal_session(id, *monitor_, SessionAction::Terminate));
  ASSERT_TRUE(eventually([&] { return find(list(), id) == nullptr; }));
  // An id no session is expected to have. The error is a sentence for the user with the server's
  // own message in brackets.
  auto unknown = signal_session(999999999, *monitor_, SessionAction::Terminate);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(),
            "A sessão não existe (mais) no servidor (Unknown thread id: 999999999)");
}

TEST_F(ActivityMysql, RowLockWaitState) {
  // Row locks and transactions need InnoDB, so the engine is named and the server's default does
  // not matter.
  ASSERT_TRUE(execute_script(*conn_,
                             "CREATE TABLE t (id INT PRIMARY KEY, v INT) ENGINE=InnoDB;"
                             "INSERT INTO t VALUES (1, 1)"));
  Connection holder = other();
  Connection waiter = other();
  const std::int64_t waiter_id = first_int(waiter, "SELECT CONNECTION_ID()");
  ASSERT_TRUE(execute_script(holder, "START TRANSACTION; UPDATE t SET v = 2 WHERE id = 1"));
  auto waiting = std::async(std::launch::async, [&] {
    return execute_script(waiter, "UPDATE t SET v = 3 WHERE id = 1");
  });
  const ActivitySession* w = nullptr;
  std::vector<ActivitySession> sessions;
  // The statement passes through "Opening tables" before it waits on the row.
  auto server_state = [&]() -> std::string {
    auto state =
        run_script(*monitor_,
                   "SELECT COALESCE(STATE, '') FROM information_schema.PROCESSLIST WHERE ID = " +
                       std::to_string(waiter_id),
                   0, 1);
    return state && state->rows.size() == 1 ? value_to_string(state->rows.cell(0, 0)) : "";
  };
  ASSERT_TRUE(eventually([&] {
    sessions = list();
    w = find(sessions, waiter_id);
    return w && w->query.find("UPDATE") != std::string::npos && server_state() == "Updating";
  }));
  // MariaDB 10.11 names no lock in a row-lock wait's STATE ("Updating"), so the row gets no
  // wait text.
  EXPECT_EQ(w->wait_event, std::nullopt);
  EXPECT_EQ(w->state, "Query");
  EXPECT_TRUE(w->blocked_by.empty());
  // The holder lets go of the row without being ended, and the waiting update succeeds.
  ASSERT_TRUE(execute_script(holder, "ROLLBACK"));
  EXPECT_TRUE(waiting.get());
}

}  // namespace
}  // namespace tavoln::db

namespace tavoln::db {
namespace {

// A role without pg_read_all_stats sees other users' sessions with a NULL state: they are
// listed after its own active ones, not first.
TEST_F(ActivityPg, SessionsWithoutVisibleStateComeAfterActiveOnes) {
  // Roles belong to the whole server and not to the test's schema, so the name carries the process
  // id, and one left by an earlier run is dropped first.
  const std::string role = "act_viewer_" + std::to_string(getpid());
  ASSERT_TRUE(execute_script(*conn_, "DROP ROLE IF EXISTS " + role + "; CREATE ROLE " + role +
                                         " LOGIN PASSWORD 'act-pass'"));
  auto settings = test::pg_test_settings();
  settings.config.user = role;
  settings.config.password = "act-pass";
  // Held in optionals so that both connections can be closed by hand before the role is dropped.
  std::optional<Connection> viewer = test::open_pg(settings);
  std::optional<Connection> sleeper = test::open_pg(settings);
  const std::int64_t pid = first_int(*sleeper, "SELECT pg_backend_pid()");
  auto running = std::async(std::launch::async,
                            [&] { return execute_script(*sleeper, "SELECT pg_sleep(60)"); });
  std::vector<ActivitySession> sessions;
  ASSERT_TRUE(eventually([&] {
    // The viewer is passed as the monitor too, so the listing is made with the limited role's
    // rights. A failed listing is tried again here and not recorded as a failure, as list() would
    // do.
    auto load = load_activity(*viewer, *viewer);
    if (!load.sessions) return false;
    sessions = *load.sessions;
    const auto* s = find(sessions, pid);
    // Inside the sleep: a cancel that lands between the runner's protocol steps is dropped.
    return s && s->state == "active" && s->wait_event == "Timeout: PgSleep";
  }));
  bool hidden_state = false;
  for (const auto& s : sessions) hidden_state = hidden_state || s.state.empty();
  // Comes before the assertion on purpose: if that one fails, the test returns and the future
  // waits for its thread. The cancel spares it the rest of the 60 seconds.
  if (!hidden_state) (void)signal_session(pid, *conn_, SessionAction::Cancel);
  ASSERT_TRUE(hidden_state) << "the other users' sessions are listed, without their state";
  // The test's own session (another user) is among them.
  EXPECT_NE(find(sessions, first_int(*conn_, "SELECT pg_backend_pid()")), nullptr);
  // The sleeper is the role's one active session in the list, as the viewer leaves itself out, so
  // it must stand ahead of the sessions whose state is empty.
  EXPECT_EQ(sessions.front().pid, pid);
  // A role may cancel sessions of its own without further rights, so the viewer can do it and
  // needs no help from `conn_`.
  ASSERT_TRUE(signal_session(pid, *viewer, SessionAction::Cancel));
  EXPECT_FALSE(running.get());
  sleeper.reset();
  viewer.reset();
  // The server may take a moment to finish the closed sessions, so the drop is repeated until it
  // succeeds.
  ASSERT_TRUE(eventually(
      [&] { return execute_script(*conn_, "DROP ROLE IF EXISTS " + role).has_value(); }));
}

}  // namespace
}  // namespace tavoln::db
