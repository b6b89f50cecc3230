// A query tab on the real PostgreSQL whose manual transaction the server ends: once the
// workspace's watchdog finds the session re-established, or "Confirmar" does, the tab's status
// and result pane say the transaction is gone, with no wait for the next run.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <QApplication>

#include "app/window/window_fixture.h"
#include "components/text_field/text_field.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "platform/background.h"
#include "screens/query_view/query_view.h"
#include "screens/query_view/result_panel.h"
#include "screens/query_view/run.h"
#include "screens/workspace/workspace_screen.h"
#include "support/labels.h"
#include "support/poll.h"

namespace tavoln::ui {
namespace {

class QueryLostTransactionPg : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    TAVOLN_REQUIRE_PG();
    globals_->tabs.add<tab_open::Query>(
        [](const db::Connection& c, const tab_open::Query& init) -> TabView* {
          return new QueryView(c, init.title, init.sql);
        });
  }
  static void settle() {
    for (int i = 0; i < 8; ++i) {
      platform::wait_for_background();
      QApplication::processEvents();
    }
  }
  static std::int64_t first_int(const db::Connection& c, const std::string& sql) {
    auto r = db::run_script(c, sql, 0, 1);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    if (!r || r->rows.empty()) return -1;
    return std::stoll(db::value_to_string(r->rows[0][0]));
  }
  static void run(QueryView* tab, const std::string& sql) {
    tab->editor()->set_text(sql);
    tab->run_from_editor(false);
    settle();
  }
  // A workspace with a query tab whose manual transaction ran an INSERT, then the server
  // ended the tab's session from a second client.
  QueryView* tab_whose_session_the_server_ended() {
    db::Connection c = tavoln::test::open_pg();
    auto* ws = new WorkspaceScreen(c, std::nullopt);
    root()->set_screen(ws);
    ws->model().tabs().open_query_tab_with_sql("");
    auto* tab = qobject_cast<QueryView*>(ws->tab_view(0));
    if (!tab) return nullptr;
    settle();
    tab->toggle_manual_tx();
    EXPECT_TRUE(tab->state().manual_transaction);
    // A temporary table: private to the session, so parallel tests never meet it.
    run(tab, "CREATE TEMP TABLE lost_tx(a int)");
    run(tab, "INSERT INTO lost_tx VALUES (1)");
    EXPECT_TRUE(tab->transaction_open());
    EXPECT_TRUE(tab->results()->notice()->isVisible());
    EXPECT_EQ(tab->results()->notice()->text(), "Executado com sucesso · 1 linha afetada");

    const std::int64_t pid = first_int(*tab->state().own_connection, "SELECT pg_backend_pid()");
    db::Connection killer = tavoln::test::open_pg();
    EXPECT_TRUE(
        db::execute_script(killer, "SELECT pg_terminate_backend(" + std::to_string(pid) + ")"));
    const std::string alive =
        "SELECT count(*) FROM pg_stat_activity WHERE pid = " + std::to_string(pid);
    tavoln::test::poll_until([&] { return first_int(killer, alive) == 0; },
                             std::chrono::seconds(5));
    EXPECT_EQ(first_int(killer, alive), 0);
    return tab;
  }
};

TAVOLN_TEST_LABELS(QueryLostTransactionPg, pg);

TEST_F(QueryLostTransactionPg, TheWatchdogsFindingReplacesTheResultAtOnce) {
  QueryView* tab = tab_whose_session_the_server_ended();
  ASSERT_TRUE(tab);
  ASSERT_FALSE(HasFailure());
  auto* ws = dynamic_cast<WorkspaceScreen*>(root()->screen());
  ASSERT_TRUE(ws);
  ws->model().run_watchdog_probe();
  settle();
  EXPECT_FALSE(tab->transaction_open());
  EXPECT_FALSE(tab->transaction_bar()->isVisible());
  // The pane: the old count is gone, the message of the finding in its place.
  ResultPanel* pane = tab->results();
  EXPECT_FALSE(pane->notice()->isVisible());
  EXPECT_TRUE(pane->error_box()->isVisible());
  EXPECT_EQ(pane->error_box()->message().toStdString(), kTransactionLost);
  // The toolbar's status says it too.
  auto summary = tab->state().outcome_summary();
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->text, "Transação desfeita pelo servidor");
  EXPECT_FALSE(tab->state().elapsed_last);
  save_shot(window_, "query_lost_transaction.png");

  // The next run goes on the new session, in a transaction of its own.
  run(tab, "SELECT 1");
  EXPECT_FALSE(tab->results()->error_box()->isVisible());
  EXPECT_EQ(tab->state().statement_runs->front().outcome, RunKind::Rows);
}

TEST_F(QueryLostTransactionPg, ConfirmingOnAnEndedSessionReplacesTheSuccess) {
  QueryView* tab = tab_whose_session_the_server_ended();
  ASSERT_TRUE(tab);
  ASSERT_FALSE(HasFailure());
  tab->finish_transaction(true);
  settle();
  EXPECT_FALSE(tab->transaction_open());
  // No count of a change the server threw away.
  ResultPanel* pane = tab->results();
  EXPECT_FALSE(pane->notice()->isVisible());
  EXPECT_TRUE(pane->error_box()->isVisible());
  EXPECT_EQ(pane->error_box()->message().toStdString(), kTransactionLost);
  auto summary = tab->state().outcome_summary();
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->text, "Transação desfeita pelo servidor");
}

}  // namespace
}  // namespace tavoln::ui
