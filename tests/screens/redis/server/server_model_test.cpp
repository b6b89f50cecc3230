// The server pane's model against the test Redis: the report of the first show, one fetch at a
// time, nothing fetched while hidden or switched off, the collapsed sections across
// refreshes and the collapse-all toggle, the automatic checks, and failed fetches (an
// unreachable server, a failure after a good report). The automatic checks are driven by
// calling them; only the wiring test lets a shortened timer fire.
#include "screens/redis/server/server_model.h"

#include <chrono>
#include <memory>
#include <string>

#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

#include "db/open.h"
#include "db/redis/client.h"
#include "platform/background.h"
#include "support/labels.h"
#include "support/redis_connect.h"
#include "support/servers.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

using namespace std::chrono_literals;

// Tests presence only: a section that arrived without lines counts as found.
bool has_section(const ServerModel& m, std::string_view name) {
  for (const InfoSection& s : m.sections())
    if (s.name == name) return true;
  return false;
}

// Each test gets its own model, so fetch counts start from zero, but the Redis server behind it is
// shared and its contents may change between fetches.
class ServerModelRedis : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_REDIS();
    auto client = tavoln::test::redis_test_client();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test dereferences a null
    // model. TearDown still runs, and resetting an empty pointer does nothing.
    ASSERT_TRUE(client);
    model = std::make_unique<ServerModel>(client);
  }
  void TearDown() override {
    // The model goes first, then background work is waited for, so a fetch still under way when a
    // test ends is not carried into the next one.
    model.reset();
    platform::wait_for_background();
  }
  // Shows the pane and waits for the fetch that starts.
  void show_and_wait() {
    model->set_shown(true);
    TAVOLN_WAIT_UNTIL(!model->loading());
    // ASSERT returns only from this helper, not from the calling test. Callers therefore wrap the
    // call in ASSERT_NO_FATAL_FAILURE, without which they would go on with a failed report. The
    // message dereferences the error only when the assertion fails, that is, when there is one.
    ASSERT_FALSE(model->error()) << *model->error();
  }
  std::unique_ptr<ServerModel> model;
};

TAVOLN_TEST_LABELS(ServerModelRedis, redis, threads);

TEST_F(ServerModelRedis, FirstShowFetchesTheRealReport) {
  ServerModel& m = *model;
  EXPECT_EQ(m.fetch_count(), 0u) << "nothing is fetched at creation";
  EXPECT_FALSE(m.auto_timer().isActive()) << "hidden, nothing wakes up";
  EXPECT_TRUE(m.auto_refresh());
  int changes = 0;
  QObject::connect(&m, &ServerModel::changed, [&] { ++changes; });
  m.set_shown(true);
  // The loading state is set before set_shown returns, and the result arrives only later, during
  // the wait. That gap is what the checks up to the wait observe.
  EXPECT_TRUE(m.loading());
  EXPECT_EQ(changes, 1) << "the loading state is drawn at once";
  EXPECT_EQ(m.fetch_count(), 1u);
  EXPECT_TRUE(m.auto_timer().isActive());
  EXPECT_EQ(m.auto_timer().interval(), 5000);
  TAVOLN_WAIT_UNTIL(!m.loading());
  ASSERT_FALSE(m.error()) << *m.error();
  // One signal for the start of loading and one for the result; a view that redraws on each signal
  // draws twice per fetch.
  EXPECT_EQ(changes, 2);
  ASSERT_FALSE(m.sections().empty());
  EXPECT_EQ(m.sections().front().name, "Server");
  for (const char* name : {"Clients", "Memory", "Stats", "Replication", "Commandstats", "Keyspace"})
    EXPECT_TRUE(has_section(m, name)) << name << ": INFO everything answered";
  // A missing key turns into an empty string and fails the check instead of dereferencing an empty
  // optional. Only the major version is pinned.
  EXPECT_TRUE(look_up_info(m.sections(), "redis_version").value_or("").starts_with("7."));
  const auto cards = m.summary_cards();
  ASSERT_EQ(cards.size(), 5u);
  EXPECT_EQ(cards[1].label, "Clientes");
  EXPECT_EQ(cards[4].subtitle, "papel: master");
  // Shown again without leaving: nothing new.
  m.set_shown(true);
  EXPECT_EQ(m.fetch_count(), 1u);
}

TEST_F(ServerModelRedis, OneFetchAtATimeAndNoneWhileHidden) {
  ServerModel& m = *model;
  m.set_shown(true);
  ASSERT_TRUE(m.loading());
  m.refresh_server_info();  // "Atualizar" while the first fetch runs
  m.auto_refresh_check();   // a tick while it runs
  EXPECT_EQ(m.fetch_count(), 1u) << "dropped, not queued";
  TAVOLN_WAIT_UNTIL(!m.loading());
  // The second look at the count matters: a request that had been queued instead of dropped would
  // show up only after the first fetch ended.
  EXPECT_EQ(m.fetch_count(), 1u);

  m.auto_refresh_check();
  EXPECT_EQ(m.fetch_count(), 2u) << "shown and switched on: the tick fetches";
  TAVOLN_WAIT_UNTIL(!m.loading());

  m.set_shown(false);
  EXPECT_FALSE(m.auto_timer().isActive());
  // Calling the check directly, with the timer already stopped, shows that the check tests
  // visibility itself and does not rely on the timer being off.
  m.auto_refresh_check();
  EXPECT_EQ(m.fetch_count(), 2u) << "hidden: the tick sends nothing";
  EXPECT_FALSE(m.loading());
  m.set_shown(true);
  EXPECT_EQ(m.fetch_count(), 3u) << "coming back to the pane fetches at once";
  TAVOLN_WAIT_UNTIL(!m.loading());
}

TEST_F(ServerModelRedis, AutoOffStopsTheTicksButAtualizarStillFetches) {
  ServerModel& m = *model;
  ASSERT_NO_FATAL_FAILURE(show_and_wait());
  m.toggle_auto_refresh();
  EXPECT_FALSE(m.auto_refresh());
  EXPECT_FALSE(m.auto_timer().isActive());
  // The check also tests the switch itself, so a direct call sends nothing while it is off.
  m.auto_refresh_check();
  EXPECT_EQ(m.fetch_count(), 1u);
  m.refresh_server_info();
  EXPECT_EQ(m.fetch_count(), 2u) << "the manual refresh runs once";
  TAVOLN_WAIT_UNTIL(!m.loading());
  m.toggle_auto_refresh();
  EXPECT_TRUE(m.auto_timer().isActive());
  // Switching on restarts the timer without fetching, unlike showing the pane, which fetches
  // immediately.
  EXPECT_EQ(m.fetch_count(), 2u) << "switching back on waits for the next check";
  m.auto_refresh_check();
  EXPECT_EQ(m.fetch_count(), 3u);
  TAVOLN_WAIT_UNTIL(!m.loading());
}

TEST_F(ServerModelRedis, TheTimerDrivesTheChecksOnlyWhileShownAndOn) {
  ServerModel& m = *model;
  // Set before the pane is shown, so the timer already runs with the short period when it first
  // starts.
  m.set_refresh_period(10ms);
  m.set_shown(true);
  // The first fetch comes from showing the pane; the others can come only from the timer, as
  // nothing else here asks for one. The comparison is "at least" because the count may pass 3
  // between two looks.
  TAVOLN_WAIT_UNTIL(m.fetch_count() >= 3u);
  m.toggle_auto_refresh();
  EXPECT_FALSE(m.auto_timer().isActive());
  // Stopping the timer does not cancel a fetch already running, so its result has to arrive before
  // the error is read.
  TAVOLN_WAIT_UNTIL(!m.loading());
  EXPECT_FALSE(m.error()) << *m.error();
  m.toggle_auto_refresh();
  EXPECT_TRUE(m.auto_timer().isActive());
  m.set_shown(false);
  EXPECT_FALSE(m.auto_timer().isActive());
  TAVOLN_WAIT_UNTIL(!m.loading());
}

TEST_F(ServerModelRedis, CollapsedSectionsOutliveRefreshes) {
  ServerModel& m = *model;
  ASSERT_NO_FATAL_FAILURE(show_and_wait());
  m.toggle_section("Server");
  m.toggle_section("Keyspace");
  // The second toggle undoes the first, leaving Server as the only collapsed name.
  m.toggle_section("Keyspace");
  EXPECT_EQ(m.collapsed_sections(), (SectionNames{"Server"}));
  m.refresh_server_info();
  TAVOLN_WAIT_UNTIL(!m.loading());
  ASSERT_TRUE(has_section(m, "Server"));
  EXPECT_TRUE(m.section_collapsed("Server")) << "the new report's Server stays collapsed";
  EXPECT_FALSE(m.all_sections_collapsed());

  // Collapse all: only sections with lines enter the set.
  SectionNames with_lines;
  // The expected set is built from the report just received instead of a fixed list, since what
  // the server holds decides which sections have lines.
  for (const InfoSection& s : m.sections())
    if (!s.items.empty()) with_lines.insert(s.name);
  m.toggle_all_sections();
  EXPECT_EQ(m.collapsed_sections(), with_lines);
  EXPECT_TRUE(m.all_sections_collapsed());
  for (const InfoSection& s : m.sections()) {
    if (s.items.empty()) {
      EXPECT_FALSE(m.section_collapsed(s.name)) << s.name;
    }
  }
  m.refresh_server_info();
  TAVOLN_WAIT_UNTIL(!m.loading());
  // Other suites' keys on the shared server can give a section lines it lacked before.
  EXPECT_EQ(m.collapsed_sections(), with_lines) << "the collapsed set outlives a refresh";
  SectionNames now_with_lines;
  for (const InfoSection& s : m.sections())
    if (!s.items.empty()) now_with_lines.insert(s.name);
  // True when every section that has lines now is already in the collapsed set. If Errorstats had
  // been empty and gained a line, the expected answer would become false. std::ranges::includes
  // needs both ranges sorted, so this relies on SectionNames iterating in order.
  EXPECT_EQ(m.all_sections_collapsed(), std::ranges::includes(with_lines, now_with_lines))
      << "still all collapsed after a refresh, unless a section gained lines";
  m.toggle_section("Server");
  EXPECT_FALSE(m.all_sections_collapsed());
  m.toggle_all_sections();
  EXPECT_TRUE(m.all_sections_collapsed()) << "one expanded: toggle-all collapses again";
  m.toggle_all_sections();
  EXPECT_TRUE(m.collapsed_sections().empty());
}

TEST_F(ServerModelRedis, AFailureKeepsTheLastReportUnderItsText) {
  ServerModel& m = *model;
  ASSERT_NO_FATAL_FAILURE(show_and_wait());
  // A copy, so that the comparison below is against the report as it was before the failure.
  const InfoSections good = m.sections();
  // Hands the model a failed result directly, which exercises the error path without having to
  // break the connection.
  m.apply_server_info(std::unexpected(std::string("Conexão perdida: o servidor fechou a conexão")));
  EXPECT_EQ(m.error(), "Conexão perdida: o servidor fechou a conexão");
  EXPECT_EQ(m.sections(), good) << "the old report stays visible";
  m.refresh_server_info();
  TAVOLN_WAIT_UNTIL(!m.loading());
  EXPECT_FALSE(m.error()) << "the next good fetch clears it";
  // Success with no sections is not treated like a failure: it replaces the report, where an error
  // would have kept it.
  m.apply_server_info(InfoSections{});
  EXPECT_TRUE(m.sections().empty()) << "an empty report replaces the old one";
  EXPECT_FALSE(m.error());
}

// Needs no running server. The member initializer builds a new model for each test, with a client
// that cannot connect.
class ServerModelUnreachable : public ::testing::Test {
 protected:
  void TearDown() override {
    model.reset();
    platform::wait_for_background();
  }
  std::unique_ptr<ServerModel> model =
      std::make_unique<ServerModel>(tavoln::test::unreachable_redis_client());
};

TAVOLN_TEST_LABELS(ServerModelUnreachable, threads);

TEST_F(ServerModelUnreachable, BothAttemptsFailWithAPortugueseText) {
  ServerModel& m = *model;
  m.set_shown(true);
  TAVOLN_WAIT_UNTIL(!m.loading());
  // Fatal, because the next line reads the text through the optional.
  ASSERT_TRUE(m.error());
  EXPECT_NE(m.error()->find("Não foi possível conectar"), std::string::npos) << *m.error();
  EXPECT_TRUE(m.sections().empty());
  EXPECT_TRUE(m.auto_timer().isActive()) << "a failure does not end the automatic refresh";
  m.auto_refresh_check();
  // Failed fetches count as well, and an earlier error does not keep the next check from trying
  // again.
  EXPECT_EQ(m.fetch_count(), 2u);
  TAVOLN_WAIT_UNTIL(!m.loading());
  EXPECT_TRUE(m.error());
}

}  // namespace
}  // namespace tavoln::ui
