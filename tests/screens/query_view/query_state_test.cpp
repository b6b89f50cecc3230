// The query tab's state rules without widgets: applying runs, staleness, loading more rows,
// the connection slot and the transaction mode.
#include "screens/query_view/query_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include <fmt/format.h>

#include "db/sqlite/connection.h"

namespace tavoln::ui {
namespace {

// The state takes the outcomes of runs as plain values, so the tests build them by hand with the
// helpers below and need neither jobs nor an event loop. The SQLite file is there to give the
// state a real connection to hold; the scripts in the tests are not executed on it.
class QueryState : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           fmt::format("tavoln_qstate_{}_{}", getpid(),
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    auto c = db::open_sqlite_file(dir_ / "a.db", true, false);
    ASSERT_TRUE(c) << c.error();
    conn_ = db::Connection(*c);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // start and end are the statement's offsets in the script, with end exclusive; apply_run cuts
  // each run's SQL out with them. The n rows are those loaded so far, and more says that the
  // result goes on after them.
  static db::StatementResult rows(std::uint64_t start, std::uint64_t end, std::size_t n,
                                  bool more = false) {
    db::QueryRows r;
    r.columns.push_back({db::SharedText("a"), db::SharedText("INTEGER"), std::nullopt});
    for (std::size_t i = 0; i < n; ++i) r.rows.push_back({db::CellValue::integer(std::int64_t(i))});
    r.more = more;
    return {r, std::chrono::milliseconds(3), start, end};
  }
  // n is the number of affected rows, which the summary reports.
  static db::StatementResult done(std::uint64_t start, std::uint64_t end, std::uint64_t n) {
    return {db::StatementDone{n}, std::chrono::milliseconds(1), start, end};
  }
  static db::StatementResult error(std::uint64_t start, std::uint64_t end, std::string m) {
    return {db::StatementError{std::move(m)}, std::chrono::milliseconds(1), start, end};
  }
  // count is how many statements the script has, apart from how many results came back. The two
  // differ when a script stops at an error or when one statement gives several results.
  static RunOutcome outcome(std::string sql, std::vector<db::StatementResult> results,
                            std::size_t count) {
    return {std::move(sql),
            db::ScriptResults{std::move(results), count},
            std::chrono::milliseconds(5),
            db::TransactionState::None,
            false,
            std::nullopt};
  }

  std::filesystem::path dir_;
  db::Connection conn_;
};

TEST_F(QueryState, ThreeStatementsSecondFails) {
  QueryTabState s(conn_);
  s.begin_run();
  const std::string sql = "SELECT 1; SELEC 2; SELECT 3";
  const std::string message(400, 'x');
  // The offsets cut out "SELECT 1" (0 to 8) and "SELEC 2" (10 to 17). Two results for three
  // statements mean that the third was not run, so not_run_count is 3 - 2 = 1.
  Effects fx = s.apply_run(outcome(sql, {rows(0, 8, 1), error(10, 17, "erro " + message)}, 3),
                           false, "db-key", 100);
  EXPECT_FALSE(s.running);
  ASSERT_TRUE(s.statement_runs);
  ASSERT_EQ(s.statement_runs->size(), 2u);
  EXPECT_EQ((*s.statement_runs)[0].sql, "SELECT 1");
  EXPECT_EQ((*s.statement_runs)[1].sql, "SELEC 2");
  // The database's message is shown with its first letter in upper case.
  EXPECT_EQ((*s.statement_runs)[1].message.substr(0, 5), "Erro ");
  EXPECT_EQ(s.not_run_count, 1u);
  // The failed statement is selected, so its error is what the user sees first. The index counts
  // from 0, while the summary's "comando 2" counts from 1.
  EXPECT_EQ(s.selected_run, 1u);
  EXPECT_EQ(s.outcome_summary()->text, "Erro no comando 2 de 3");
  ASSERT_TRUE(fx.history);
  EXPECT_EQ(fx.history->outcome, HistoryOutcome::Error);
  // The message has 405 characters, "erro " and 400 more, and the history keeps 300 of them.
  EXPECT_EQ(fx.history->summary.size(), 300u);
  EXPECT_EQ(fx.history->db, "db-key");
  EXPECT_EQ(fx.history->sql, sql);
  EXPECT_EQ(fx.grid_count, 1u);
}

TEST_F(QueryState, CancelledFailureAndWholeRunError) {
  QueryTabState s(conn_);
  s.begin_run();
  // The request is what turns the coming error into a cancelled run: a database reports a
  // cancelled statement as an error like others.
  s.cancel_requested = true;
  Effects fx =
      s.apply_run(outcome("SELECT 1", {error(0, 8, "canceling statement")}, 1), false, "k", 1);
  EXPECT_EQ((*s.statement_runs)[0].outcome, RunKind::Cancelled);
  EXPECT_EQ(fx.history->outcome, HistoryOutcome::Cancelled);
  EXPECT_EQ(fx.history->summary, "Cancelada");

  s.begin_run();
  // The run failed as a whole and has no results to split the script by. One entry with the full
  // text stands for it, and the history gets that text trimmed.
  RunOutcome o{"  SELECT 9  ",
               std::unexpected(std::string("a conexão caiu")),
               std::chrono::milliseconds(1),
               db::TransactionState::None,
               false,
               std::nullopt};
  fx = s.apply_run(std::move(o), false, "k", 1);
  ASSERT_EQ(s.statement_runs->size(), 1u);
  EXPECT_EQ((*s.statement_runs)[0].message, "A conexão caiu");
  EXPECT_EQ((*s.statement_runs)[0].sql, "  SELECT 9  ");
  EXPECT_EQ(fx.history->sql, "SELECT 9");
  EXPECT_FALSE(fx.grid_count);  // the grids stay as they were
}

TEST_F(QueryState, MoreResultSetsThanStatementsNeverUnderflow) {
  QueryTabState s(conn_);
  s.begin_run();
  // One CALL returns three results. Taking 3 from 1 in unsigned numbers would wrap to a huge count
  // of statements not run, so the difference stops at 0.
  Effects fx = s.apply_run(outcome("CALL p()", {rows(0, 8, 1), rows(0, 8, 2), done(0, 8, 0)}, 1),
                           false, "k", 1);
  EXPECT_EQ(s.not_run_count, 0u);
  EXPECT_EQ(fx.grid_count, 2u);
  EXPECT_EQ(s.selected_run, 1u);  // the last rows result
  // The summary counts results here, not the statements of the script.
  EXPECT_EQ(s.outcome_summary()->text, "3 comandos executados");
}

TEST_F(QueryState, LoadMoreFlagOnlyForReadOnlyStatements) {
  QueryTabState s(conn_);
  s.begin_run();
  const std::string sql = "SELECT * FROM t; INSERT INTO t SELECT 1 RETURNING *";
  // Both results claim more rows. Offsets 0 to 15 are the SELECT, and 17 to the end the INSERT
  // with RETURNING, which gives rows but also writes.
  Effects fx = s.apply_run(
      outcome(sql, {rows(0, 15, 10000, true), rows(17, sql.size(), 3, true)}, 2), false, "k", 1);
  ASSERT_EQ(fx.fills.size(), 2u);
  EXPECT_TRUE(fx.fills[0].load_more);
  EXPECT_FALSE(fx.fills[1].load_more);
  EXPECT_TRUE((*s.statement_runs)[0].re_runnable);
  EXPECT_FALSE((*s.statement_runs)[1].re_runnable);
  EXPECT_FALSE(s.begin_load_more(1));  // would run the INSERT again
  auto req = s.begin_load_more(0);
  ASSERT_TRUE(req);
  // The next page starts after the rows already loaded, so the skip equals the first page's 10000.
  EXPECT_EQ(req->skip, 10000u);
  EXPECT_FALSE(s.begin_load_more(0));  // one load at a time
  // A load in progress also keeps a new run from starting.
  EXPECT_FALSE(s.can_start());
}

TEST_F(QueryState, LoadMoreRefusedForWritingCteAndWhileRunning) {
  QueryTabState s(conn_);
  s.begin_run();
  // The text begins like a query and ends in a SELECT, but the DELETE inside the WITH would happen
  // again on a second run.
  const std::string sql = "WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d";
  s.apply_run(outcome(sql, {rows(0, sql.size(), 5, true)}, 1), false, "k", 1);
  EXPECT_FALSE((*s.statement_runs)[0].re_runnable);
  EXPECT_FALSE(s.begin_load_more(0));
  (*s.statement_runs)[0].re_runnable = true;  // even a stale flag does not re-run it
  // The flag alone does not decide: begin_load_more also looks at the statement's text.
  EXPECT_FALSE(s.begin_load_more(0));

  s.begin_run();
  s.apply_run(outcome("SELECT 1", {rows(0, 8, 5, true)}, 1), false, "k", 1);
  // The first result does offer more rows; the refusal comes from the run in progress.
  s.running = true;
  EXPECT_FALSE(s.begin_load_more(0));
}

TEST_F(QueryState, StaleLoadResultLeavesTheNewRunAlone) {
  QueryTabState s(conn_);
  s.begin_run();
  s.apply_run(outcome("SELECT 1", {rows(0, 8, 100, true)}, 1), false, "k", 1);
  auto req = s.begin_load_more(0);
  ASSERT_TRUE(req);
  s.loading_more.reset();  // pretend a run replaced it meanwhile
  s.begin_run();
  s.apply_run(outcome("SELECT 2", {rows(0, 8, 7)}, 1), false, "k", 1);
  db::QueryRows page;
  for (int i = 0; i < 50; ++i) page.rows.push_back(db::Row{});
  // The request still belongs to the replaced run. Its 50 rows must not join the new result, whose
  // count stays at 7 and does not become 57.
  Effects fx = s.apply_more_rows(*req, page, conn_, ConnectionOrigin::Opened);
  EXPECT_TRUE(fx.fills.empty());
  EXPECT_EQ((*s.statement_runs)[0].rows_loaded, 7u);
  // The connection the load opened is still kept as the tab's own.
  EXPECT_TRUE(s.own_connection);
  EXPECT_FALSE(s.connection_fallback);
}

TEST_F(QueryState, LoadedPagesAndFailures) {
  QueryTabState s(conn_);
  s.begin_run();
  s.apply_run(outcome("SELECT 1", {rows(0, 8, 10000, true)}, 1), false, "k", 1);
  auto req = s.begin_load_more(0);
  db::QueryRows page;
  for (int i = 0; i < 10000; ++i) page.rows.push_back(db::Row{});
  page.more = true;
  Effects fx = s.apply_more_rows(*req, page, std::nullopt, ConnectionOrigin::Shared);
  ASSERT_EQ(fx.fills.size(), 1u);
  // The page is added after the rows in the grid: 10000 and 10000 make 20000, which is also where
  // the next request starts.
  EXPECT_FALSE(fx.fills[0].replace);
  EXPECT_EQ((*s.statement_runs)[0].rows_loaded, 20000u);
  req = s.begin_load_more(0);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->skip, 20000u);
  s.cancel_requested = true;
  // A failed load leaves the rows already shown in place. The fill tells the grid to stop offering
  // more.
  fx = s.apply_more_rows(*req, std::unexpected(std::string("cancelado")), std::nullopt,
                         ConnectionOrigin::Slot);
  EXPECT_TRUE((*s.statement_runs)[0].more_failed);
  EXPECT_TRUE(fx.events.empty());  // no toast after a cancel
  ASSERT_EQ(fx.fills.size(), 1u);
  EXPECT_FALSE(fx.fills[0].load_more);
  // A failed load can be asked for again. The earlier cancel no longer counts by then, so this
  // second failure does give a toast.
  req = s.begin_load_more(0);
  fx = s.apply_more_rows(*req, std::unexpected(std::string("falhou")), std::nullopt,
                         ConnectionOrigin::Slot);
  ASSERT_EQ(fx.events.size(), 1u);
  EXPECT_EQ(std::get<view_event::Toast>(fx.events[0]).text,
            "Não foi possível carregar mais linhas: Falhou");
}

TEST_F(QueryState, TransactionChangeEmitsOneEvent) {
  QueryTabState s(conn_);
  s.transaction_state = db::TransactionState::Open;
  s.begin_run();
  // The transaction was open and the outcome reports none, so the state changes once and announces
  // it once, however many places notice it.
  Effects fx = s.apply_run(outcome("COMMIT", {done(0, 6, 0)}, 1), true, "k", 1);
  int changes = 0, schema = 0;
  for (const ViewEvent& e : fx.events) {
    changes += std::holds_alternative<view_event::TransactionChanged>(e);
    schema += std::holds_alternative<view_event::SchemaChanged>(e);
  }
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(schema, 1);
  EXPECT_TRUE(fx.reload_completion);
}

TEST_F(QueryState, HistoryTrimsAndCutsLongScripts) {
  QueryTabState s(conn_);
  s.begin_run();
  // A script of white space leaves no history item.
  Effects fx = s.apply_run(outcome(" \n ", {}, 0), false, "k", 1);
  EXPECT_FALSE(fx.history);
  s.begin_run();
  std::string accents;
  for (int i = 0; i < 25000; ++i) accents += "é";
  const std::string big = "SELECT '" + accents + "'";
  fx = s.apply_run(outcome(big, {rows(0, big.size(), 1)}, 1), false, "k", 1);
  ASSERT_TRUE(fx.history);
  // The limit counts characters, not bytes. The eight of "SELECT '" leave room for 19992 accented
  // letters of two bytes in UTF-8, so the kept text has 39992 bytes. A cut by bytes could split a
  // letter.
  EXPECT_EQ(fx.history->sql.size(), 8 + 19992 * 2);  // 20000 characters
  EXPECT_EQ(fx.history->summary, "1 linha");
}

TEST_F(QueryState, BeginOnlyBeforeWritesInManualMode) {
  QueryTabState s(conn_, true);
  // Manual mode works on the tab's own connection, so the state needs one before it can ask for a
  // BEGIN.
  s.own_connection = conn_;
  // A read alone opens no transaction, so looking at data in manual mode leaves nothing to
  // confirm.
  EXPECT_FALSE(s.prepare_run("SELECT 1").request.begin_first);
  EXPECT_TRUE(s.prepare_run("UPDATE t SET a = 1").request.begin_first);
  // The script opens its transaction itself; a BEGIN in front of it would be the second one.
  EXPECT_FALSE(s.prepare_run("BEGIN; UPDATE t SET a = 1").request.begin_first);
  s.transaction_state = db::TransactionState::Open;
  auto p = s.prepare_run("UPDATE t SET a = 1");
  EXPECT_FALSE(p.request.begin_first);
  EXPECT_TRUE(p.request.transaction_open);
  QueryTabState autocommit(conn_, false);
  EXPECT_FALSE(autocommit.prepare_run("UPDATE t SET a = 1").request.begin_first);
  EXPECT_FALSE(autocommit.stateful_session);
  autocommit.prepare_run("PRAGMA foreign_keys = ON");
  EXPECT_TRUE(autocommit.stateful_session);
}

TEST_F(QueryState, ManualModeNeedsTheTabsOwnConnection) {
  QueryTabState s(conn_, true);
  Effects fx;
  s.begin_run();
  // No connection of its own could be opened, so the run goes on over the shared one and manual
  // mode is switched off. A BEGIN there would draw other users of that connection into the
  // transaction.
  ASSERT_TRUE(s.connection_opened(std::nullopt, "UPDATE t SET a = 1", fx));
  EXPECT_TRUE(s.connection_fallback);
  EXPECT_FALSE(s.manual_transaction);
  EXPECT_FALSE(s.prepare_run("UPDATE t SET a = 1").request.begin_first);
  // Later attempts are refused too, with a toast that says why.
  fx = s.toggle_manual_transaction();
  EXPECT_FALSE(s.manual_transaction);
  ASSERT_EQ(fx.events.size(), 1u);
  EXPECT_EQ(std::get<view_event::Toast>(fx.events[0]).text, kManualOnSharedRefused);

  // This state has not tried to open a connection yet, so nothing speaks against manual mode.
  QueryTabState own(conn_);
  fx = own.toggle_manual_transaction();
  EXPECT_TRUE(own.manual_transaction);
  EXPECT_EQ(std::get<view_event::Toast>(fx.events[0]).text,
            "Transação manual: as alterações só valem depois de \"Confirmar\"");
}

TEST_F(QueryState, CancelWhileOpeningEndsTheRunAsCancelled) {
  QueryTabState s(conn_);
  s.begin_run();
  s.opening_connection = true;
  EXPECT_FALSE(s.cancel());  // nothing to send yet
  // The request is kept until the connection arrives, and takes effect there.
  EXPECT_TRUE(s.cancel_requested);
  Effects fx;
  // False tells the caller not to send the statement. The run is closed as cancelled, and the new
  // connection stays with the tab for the next run.
  EXPECT_FALSE(s.connection_opened(conn_, "SELECT 1", fx));
  EXPECT_FALSE(s.running);
  ASSERT_EQ(s.statement_runs->size(), 1u);
  EXPECT_EQ((*s.statement_runs)[0].outcome, RunKind::Cancelled);
  EXPECT_TRUE(s.own_connection);
  QueryTabState idle(conn_);
  EXPECT_FALSE(idle.cancel());
  // With nothing running the request is not recorded; left behind, it could mark a later run's
  // error as a cancel.
  EXPECT_FALSE(idle.cancel_requested);
}

TEST_F(QueryState, FinishTransaction) {
  QueryTabState s(conn_);
  EXPECT_FALSE(s.begin_finish_transaction());  // no connection yet
  s.own_connection = conn_;
  // An aborted transaction still has to be ended, so finishing is allowed from this state as well
  // as from an open one.
  s.transaction_state = db::TransactionState::Aborted;
  ASSERT_TRUE(s.begin_finish_transaction());
  // While the first finish is under way a second one is refused.
  EXPECT_FALSE(s.begin_finish_transaction());
  Effects fx = s.apply_finish_transaction(false, QueryTabState::FinishResult{});
  EXPECT_EQ(s.transaction_state, db::TransactionState::None);
  EXPECT_EQ(std::get<view_event::Toast>(fx.events[1]).text, "Transação desfeita (ROLLBACK)");
  s.transaction_state = db::TransactionState::Open;
  ASSERT_TRUE(s.begin_finish_transaction());
  // An empty result means that the transaction was no longer there to finish. The state goes to
  // none as after a commit, but the toast reports the loss, not a success.
  fx = s.apply_finish_transaction(true, std::nullopt);
  EXPECT_EQ(s.transaction_state, db::TransactionState::None);
  EXPECT_EQ(std::get<view_event::Toast>(fx.events[1]).text, kTransactionLost);
}

TEST_F(QueryState, SummaryTexts) {
  QueryTabState s(conn_);
  EXPECT_FALSE(s.outcome_summary());
  s.begin_run();
  s.apply_run(outcome("SELECT 1", {rows(0, 8, 1)}, 1), false, "k", 1);
  EXPECT_EQ(s.outcome_summary()->text, "1 linha");
  s.begin_run();
  s.apply_run(outcome("SELECT 1", {rows(0, 8, 1234, true)}, 1), false, "k", 1);
  // The count is grouped with a point, as in Portuguese, and the note in brackets comes from the
  // result's more flag.
  EXPECT_EQ(s.outcome_summary()->text, "1.234 linhas (há mais)");
  s.begin_run();
  s.apply_run(outcome("DELETE FROM t", {done(0, 13, 1)}, 1), false, "k", 1);
  EXPECT_EQ(s.outcome_summary()->text, "1 linha afetada");
  s.begin_run();
  // One result for two statements: the total in the text comes from the script, so the statement
  // that was not run is counted.
  s.apply_run(outcome("X; Y", {error(0, 1, "e")}, 2), false, "k", 1);
  EXPECT_EQ(s.outcome_summary()->text, "Erro no comando 1 de 2");
}

}  // namespace
}  // namespace tavoln::ui
