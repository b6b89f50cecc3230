// The activity monitor's model on the test PostgreSQL server and the program's shell: the
// loop runs from the start and never overlaps a read, the confirmation arms, moves, lasts
// and is dropped with its session, read-only connections act on nothing, and a cancel is
// confirmed by a toast. The pure texts over tables of cases.
#include "screens/activity_view/activity_model.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <functional>
#include <future>

#include "db/mysql/mysql_test_support.h"
#include "db/open.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

TEST(ActivityTexts, Durations) {
  const std::pair<std::optional<double>, const char*> cases[] = {
      {std::nullopt, "—"},     {-1.0, "—"},          {4.2, "4,2 s"},
      {59.96, "60,0 s"},       {0.0, "0,0 s"},       {125.7, "2 min 05 s"},
      {3599.9, "59 min 59 s"}, {7384, "2 h 03 min"}, {3600.0 * 1234 + 61, "1.234 h 01 min"}};
  for (auto [x, text] : cases) EXPECT_EQ(duration_text(x), text) << x.value_or(-99);
}

TEST(ActivityArm, AnotherSessionUnderTheSamePidDropsIt) {
  auto opened = db::open_sqlite_file(test::fresh_temp_dir("act-arm") / "a.db", true, false);
  ASSERT_TRUE(opened);
  ActivityModel m(db::Connection{*opened});
  auto session = [](std::int64_t pid, const char* started) {
    db::ActivitySession s;
    s.pid = pid;
    s.state = "active";
    s.started = started;
    return s;
  };
  m.replace_sessions({session(7, "10:00"), session(8, "10:01")});
  m.confirm_session_action(7, db::SessionAction::Terminate);
  m.replace_sessions({session(8, "10:01"), session(7, "10:00")});
  EXPECT_TRUE(m.is_armed(7, db::SessionAction::Terminate)) << "the same session, moved";
  m.replace_sessions({session(7, "11:30")});
  EXPECT_FALSE(m.armed()) << "pid 7 is another session now";
}

// An armed button waits for its confirming click however long the user takes, through
// refreshes, a row opened and the switch flipped twice.
TEST(ActivityArm, ItWaitsForTheConfirmingClick) {
  auto opened = db::open_sqlite_file(test::fresh_temp_dir("act-wait") / "a.db", true, false);
  ASSERT_TRUE(opened);
  ActivityModel m(db::Connection{*opened});
  auto session = [](std::int64_t pid) {
    db::ActivitySession s;
    s.pid = pid;
    s.state = "active";
    s.started = "10:0" + std::to_string(pid);
    return s;
  };
  m.replace_sessions({session(3), session(4)});
  m.confirm_session_action(4, db::SessionAction::Cancel);
  // Longer than any confirmation would be allowed to live if it had a time limit.
  QTest::qWait(6000);
  EXPECT_TRUE(m.is_armed(4, db::SessionAction::Cancel));
  m.replace_sessions({session(3), session(4)});
  m.toggle_details(3);
  m.toggle_only_active();
  m.toggle_only_active();
  EXPECT_TRUE(m.is_armed(4, db::SessionAction::Cancel));
}

// An arm belongs to its session, not to a row: it moves with the session when a row above it
// leaves and survives the switch hiding and showing it again; it goes with the session.
TEST(ActivityArm, ItFollowsItsSessionsRow) {
  auto opened = db::open_sqlite_file(test::fresh_temp_dir("act-row") / "a.db", true, false);
  ASSERT_TRUE(opened);
  ActivityModel m(db::Connection{*opened});
  auto session = [](std::int64_t pid, const char* state) {
    db::ActivitySession s;
    s.pid = pid;
    s.state = state;
    return s;
  };
  const std::vector<db::ActivitySession> three = {session(5, "active"), session(6, "active"),
                                                  session(7, "active")};
  m.replace_sessions(three);
  m.confirm_session_action(6, db::SessionAction::Cancel);
  m.replace_sessions(
      {session(7, "active"), session(9, "active"), session(6, "active"), session(5, "active")});
  EXPECT_TRUE(m.is_armed(6, db::SessionAction::Cancel)) << "the server's order, not the rows";
  EXPECT_EQ(m.sessions()[1].pid, 6);
  EXPECT_EQ(m.sessions()[3].pid, 9) << "a new session comes last";
  m.replace_sessions({session(6, "active"), session(7, "active"), session(9, "active")});
  EXPECT_TRUE(m.is_armed(6, db::SessionAction::Cancel)) << "5 left: 6 moved up a row, armed";
  EXPECT_EQ(m.sessions()[0].pid, 6);

  m.replace_sessions({session(6, "active"), session(7, "active"), session(9, "idle")});
  m.toggle_only_active();
  m.confirm_session_action(9, db::SessionAction::Terminate);
  m.replace_sessions({session(6, "active"), session(7, "active"), session(9, "idle")});
  EXPECT_TRUE(m.armed());
  m.replace_sessions({session(6, "idle"), session(7, "active"), session(9, "idle")});
  EXPECT_TRUE(m.armed()) << "all rows are shown";
  m.toggle_only_active();
  EXPECT_TRUE(m.is_armed(9, db::SessionAction::Terminate)) << "9 is hidden, still armed";
  m.toggle_only_active();
  EXPECT_TRUE(m.is_armed(9, db::SessionAction::Terminate)) << "and shown armed again";
  m.replace_sessions({session(6, "idle"), session(7, "active")});
  EXPECT_FALSE(m.armed()) << "9 ended";
}

std::int64_t backend_pid(const db::Connection& c) {
  auto r = db::run_script(c, "SELECT pg_backend_pid()", 0, 1);
  EXPECT_TRUE(r) << r.error();
  const db::CellValue v = r->rows.cell(0, 0);
  return db::cell_to_i64(&v);
}

const db::ActivitySession* find(const ActivityModel& m, std::int64_t pid) {
  for (const auto& s : m.sessions())
    if (s.pid == pid) return &s;
  return nullptr;
}

std::optional<std::size_t> index_of(const ActivityModel& m, std::int64_t pid) {
  for (std::size_t i = 0; i < m.sessions().size(); ++i)
    if (m.sessions()[i].pid == pid) return i;
  return std::nullopt;
}

// Refreshes, one read at a time, until `condition` holds on a finished read.
template <class F>
bool refresh_until(ActivityModel& m, F condition) {
  bool read = false;
  return QTest::qWaitFor(
      [&] {
        if (m.loading()) return false;
        if (read && condition()) return true;
        read = true;
        m.refresh();
        return false;
      },
      kTavolnWaitMs);
}

// The two sessions listed, `first` drawn above `second`: a statement that the server sorts
// `second` before `first` by (PostgreSQL's active sessions first, MariaDB's longest TIME)
// leaves them as drawn; `first` ending moves `second` up, and the arm on `second` moves with it.
// Other clients' sessions come and go meanwhile, so only these two's places are compared.
void check_rows_stay_and_the_arm_moves(ActivityModel& m, std::int64_t first, std::int64_t second,
                                       const std::function<void()>& reorder_on_server,
                                       const std::function<void()>& end_first) {
  ASSERT_LT(*index_of(m, first), *index_of(m, second));
  reorder_on_server();
  ASSERT_TRUE(refresh_until(m, [&] { return index_of(m, first) && index_of(m, second); }));
  EXPECT_LT(*index_of(m, first), *index_of(m, second)) << "the server's order moved the rows";
  m.confirm_session_action(second, db::SessionAction::Terminate);
  const std::size_t armed_row = *index_of(m, second);
  end_first();
  ASSERT_TRUE(refresh_until(m, [&] { return !index_of(m, first); }));
  ASSERT_TRUE(index_of(m, second));
  EXPECT_LT(*index_of(m, second), armed_row);
  EXPECT_TRUE(m.is_armed(second, db::SessionAction::Terminate)) << "the arm moved with its row";
}

class ActivityModelPg : public ::testing::Test {
 protected:
  void SetUp() override { TAVOLN_REQUIRE_PG(); }
};
TAVOLN_TEST_LABELS(ActivityModelPg, pg, threads);

TEST_F(ActivityModelPg, LoopRunsFromTheStartAndNeverOverlaps) {
  db::Connection workspace = test::open_pg();
  ActivityModel m(workspace);
  EXPECT_FALSE(m.refresh_timer()->isActive());
  EXPECT_EQ(m.loads_started(), 0);
  m.start_loop();
  EXPECT_TRUE(m.refresh_timer()->isActive());
  EXPECT_EQ(m.refresh_timer()->interval(), 3000);
  EXPECT_EQ(m.loads_started(), 1) << "the loop's first pass runs at once";
  m.start_loop();
  m.tick();
  m.refresh();
  EXPECT_EQ(m.loads_started(), 1) << "no read starts while one is in flight";
  TAVOLN_WAIT_UNTIL(!m.loading());
  ASSERT_TRUE(m.has_monitor_connection());
  EXPECT_FALSE(m.error()) << *m.error();
  // The monitor's own session is another one than the workspace's, and left out.
  EXPECT_NE(find(m, backend_pid(workspace)), nullptr);
  // The loop's own ticks go on reading, one at a time.
  TAVOLN_WAIT_UNTIL(m.loads_started() >= 2);
  TAVOLN_WAIT_UNTIL(!m.loading());
  // Switched off, ticks load nothing once the monitor connection exists.
  m.toggle_auto_refresh();
  const int loads = m.loads_started();
  m.tick();
  EXPECT_EQ(m.loads_started(), loads);
  EXPECT_TRUE(m.refresh_timer()->isActive());
  m.refresh();
  EXPECT_EQ(m.loads_started(), loads + 1);
  TAVOLN_WAIT_UNTIL(!m.loading());
}

TEST_F(ActivityModelPg, ConfirmationArmsLastsAndFollowsItsSession) {
  db::Connection workspace = test::open_pg();
  db::Connection other = test::open_pg();
  const std::int64_t other_pid = backend_pid(other);
  const std::int64_t workspace_pid = backend_pid(workspace);
  ActivityModel m(workspace);
  m.refresh();
  TAVOLN_WAIT_UNTIL(!m.loading());
  ASSERT_NE(find(m, other_pid), nullptr);
  m.confirm_session_action(other_pid, db::SessionAction::Cancel);
  EXPECT_TRUE(m.is_armed(other_pid, db::SessionAction::Cancel));
  // The other action of the session, then another session, take the arm over.
  m.confirm_session_action(other_pid, db::SessionAction::Terminate);
  EXPECT_FALSE(m.is_armed(other_pid, db::SessionAction::Cancel));
  EXPECT_TRUE(m.is_armed(other_pid, db::SessionAction::Terminate));
  m.confirm_session_action(workspace_pid, db::SessionAction::Cancel);
  EXPECT_TRUE(m.is_armed(workspace_pid, db::SessionAction::Cancel));
  // Refreshes keep it while the session is the same one.
  m.refresh();
  TAVOLN_WAIT_UNTIL(!m.loading());
  EXPECT_TRUE(m.is_armed(workspace_pid, db::SessionAction::Cancel));
  // A session that leaves the list takes its armed button with it.
  m.confirm_session_action(other_pid, db::SessionAction::Terminate);
  ASSERT_TRUE(db::execute_script(workspace,
                                 "SELECT pg_terminate_backend(" + std::to_string(other_pid) + ")"));
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    m.refresh();
    TAVOLN_WAIT_UNTIL(!m.loading());
    gone = find(m, other_pid) == nullptr;
  }
  ASSERT_TRUE(gone);
  EXPECT_FALSE(m.armed());
}

TEST_F(ActivityModelPg, ConfirmedCancelStopsTheStatementAndSaysSo) {
  db::Connection workspace = test::open_pg();
  db::Connection sleeper = test::open_pg();
  const std::int64_t pid = backend_pid(sleeper);
  auto sleeping = std::async(std::launch::async,
                             [&] { return db::execute_script(sleeper, "SELECT pg_sleep(60)"); });
  ActivityModel m(workspace);
  std::vector<ViewEvent> events;
  QObject::connect(&m, &ActivityModel::view_event,
                   [&](const ViewEvent& e) { events.push_back(e); });
  bool listed = false;
  for (int i = 0; i < 200 && !listed; ++i) {
    m.refresh();
    TAVOLN_WAIT_UNTIL(!m.loading());
    const auto* s = find(m, pid);
    listed = s && s->state == "active";
  }
  ASSERT_TRUE(listed);
  m.confirm_session_action(pid, db::SessionAction::Cancel);
  m.confirm_session_action(pid, db::SessionAction::Cancel);
  EXPECT_FALSE(m.armed());
  TAVOLN_WAIT_UNTIL(!events.empty());
  EXPECT_EQ(std::get<view_event::Toast>(events[0]).text,
            "Consulta da sessão " + std::to_string(pid) + " cancelada");
  EXPECT_FALSE(sleeping.get());
}

TEST_F(ActivityModelPg, RowsStayInPlaceAndTheArmMovesWithItsRow) {
  db::Connection workspace = test::open_pg();
  db::Connection a = test::open_pg();
  db::Connection b = test::open_pg();
  const std::int64_t a_pid = backend_pid(a), b_pid = backend_pid(b);
  ActivityModel m(workspace);
  m.toggle_only_active();
  ASSERT_TRUE(refresh_until(m, [&] { return index_of(m, a_pid) && index_of(m, b_pid); }));
  const bool a_first = *index_of(m, a_pid) < *index_of(m, b_pid);
  db::Connection& second = a_first ? b : a;
  const std::int64_t first_pid = a_first ? a_pid : b_pid, second_pid = a_first ? b_pid : a_pid;
  std::future<std::expected<void, std::string>> sleeping;
  check_rows_stay_and_the_arm_moves(
      m, first_pid, second_pid,
      [&] {
        sleeping = std::async(std::launch::async,
                              [&] { return db::execute_script(second, "SELECT pg_sleep(60)"); });
        ASSERT_TRUE(refresh_until(m, [&] {
          const auto* s = find(m, second_pid);
          return s && s->state == "active";
        }));
      },
      [&] {
        ASSERT_TRUE(db::execute_script(
            workspace, "SELECT pg_terminate_backend(" + std::to_string(first_pid) + ")"));
      });
  ASSERT_TRUE(db::execute_script(workspace,
                                 "SELECT pg_cancel_backend(" + std::to_string(second_pid) + ")"));
  EXPECT_FALSE(sleeping.get());
}

class ActivityModelMysql : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_MYSQL();
    database_ = "actm_" + std::to_string(getpid());
    auto c = test::open_mysql_db(database_, true);
    ASSERT_TRUE(c) << c.error();
    conn_ = std::move(*c);
  }
  void TearDown() override {
    if (conn_) test::drop_mysql_db(database_);
  }
  db::Connection other() {
    auto c = test::open_mysql_db(database_);
    if (!c) ADD_FAILURE() << c.error();
    return std::move(*c);
  }
  std::string database_;
  std::optional<db::Connection> conn_;
};
TAVOLN_TEST_LABELS(ActivityModelMysql, mysql, threads);

std::int64_t connection_id(const db::Connection& c) {
  auto r = db::run_script(c, "SELECT CONNECTION_ID()", 0, 1);
  EXPECT_TRUE(r) << r.error();
  const db::CellValue v = r->rows.cell(0, 0);
  return db::cell_to_i64(&v);
}

// MariaDB lists by TIME, the seconds since the session's last command: a statement on the
// upper of two idle sessions sends it below the other on the server, not on the screen.
TEST_F(ActivityModelMysql, RowsStayInPlaceAndTheArmMovesWithItsRow) {
  db::Connection a = other();
  db::Connection b = other();
  const std::int64_t a_id = connection_id(a), b_id = connection_id(b);
  ActivityModel m(*conn_);
  m.toggle_only_active();
  // Both have been idle a whole second, so a fresh command puts one below the other.
  ASSERT_TRUE(refresh_until(m, [&] {
    const auto *sa = find(m, a_id), *sb = find(m, b_id);
    return sa && sb && sa->duration_secs >= 1.0 && sb->duration_secs >= 1.0;
  }));
  const bool a_first = *index_of(m, a_id) < *index_of(m, b_id);
  db::Connection& first = a_first ? a : b;
  const std::int64_t first_id = a_first ? a_id : b_id, second_id = a_first ? b_id : a_id;
  check_rows_stay_and_the_arm_moves(
      m, first_id, second_id,
      [&] {
        ASSERT_TRUE(db::execute_script(first, "DO 1"));
        // The server itself now lists `first` after `second`.
        auto load = db::load_activity(*conn_, *conn_);
        ASSERT_TRUE(load.sessions) << load.sessions.error();
        std::optional<std::size_t> at_first, at_second;
        for (std::size_t i = 0; i < load.sessions->size(); ++i) {
          if ((*load.sessions)[i].pid == first_id) at_first = i;
          if ((*load.sessions)[i].pid == second_id) at_second = i;
        }
        ASSERT_TRUE(at_first && at_second);
        ASSERT_GT(*at_first, *at_second);
      },
      [&] { ASSERT_TRUE(db::execute_script(*conn_, "KILL " + std::to_string(first_id))); });
}

TEST_F(ActivityModelPg, ReadOnlyConnectionsActOnNothing) {
  const test::PgServer srv = test::pg_server();
  db::PgConfig target;
  target.host = srv.host;
  target.port = static_cast<std::uint16_t>(srv.port);
  target.user = srv.user;
  target.database = srv.db;
  target.ssl = db::SslMode::Require;
  target.read_only = true;
  auto opened = db::open_connection(target, false, db::ConnectionSecrets{srv.password, ""});
  ASSERT_TRUE(opened) << opened.error();
  db::Connection workspace = opened->sql();
  db::Connection other = test::open_pg();
  const std::int64_t pid = backend_pid(other);
  ActivityModel m(workspace);
  EXPECT_TRUE(m.read_only());
  m.refresh();
  TAVOLN_WAIT_UNTIL(!m.loading());
  ASSERT_NE(find(m, pid), nullptr);
  m.confirm_session_action(pid, db::SessionAction::Terminate);
  m.confirm_session_action(pid, db::SessionAction::Terminate);
  EXPECT_FALSE(m.armed());
  m.refresh();
  TAVOLN_WAIT_UNTIL(!m.loading());
  EXPECT_NE(find(m, pid), nullptr) << "the session was left alone";
}

}  // namespace
}  // namespace tavoln::ui
