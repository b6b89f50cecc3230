// The query view offscreen on a real SQLite file: runs from the editor, result grids, the step
// list, errors, the confirmation, the parameter prompt and a plan.
#include "screens/query_view/query_view.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include <QApplication>
#include <QTest>

#include <fmt/format.h>

#include "components/data_grid/data_grid.h"
#include "components/kit_fixture.h"
#include "components/menu/menu.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/button.h"
#include "components/ui/file_chooser.h"
#include "components/ui/key_scope.h"
#include "components/ui/modal.h"
#include "components/ui/tooltip.h"
#include "db/base/utf8.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "platform/background.h"
#include "screens/query_view/find_bar.h"
#include "screens/query_view/plan_view.h"
#include "screens/query_view/query_view_fixture.h"
#include "screens/query_view/result_export.h"
#include "screens/query_view/result_panel.h"
#include "store/history.h"
#include "store/settings_values.h"
#include "support/kit_tooltip.h"
#include "support/read_file.h"
#include "support/scoped_env.h"

namespace tavoln::ui {
namespace {

// Each test starts from table t with two rows, a = 1 'um' and a = 2 'dois'. Many checks below lean
// on exactly that: counts of 2 mean nothing was deleted, and 'um' on row 1 means an update was
// undone.
class QueryViewSqlite : public test::SqliteQueryViewTest {
 protected:
  void SetUp() override {
    SqliteQueryViewTest::SetUp();
    open_database("tavoln_qview",
                  "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT);"
                  "INSERT INTO t VALUES (1, 'um'), (2, 'dois')");
  }
};

// Each result set gets a grid of its own, and all of them stay alive while one is shown. After a
// run the last step is selected, index 1 of 2 here, so grid 1 is visible until select_step(0)
// swaps them.
TEST_F(QueryViewSqlite, TwoResultSetsShowTheStepListAndTheGrid) {
  ResultPanel* panel = view_->results();
  EXPECT_TRUE(panel->notice()->isVisible());
  EXPECT_EQ(panel->notice()->text(), "O resultado da consulta aparece aqui.");
  // The state is read straight after run() with no settle() in between, so these tests depend on
  // run() coming back only when the results are in place.
  run("SELECT a, b FROM t ORDER BY a; SELECT 42 AS x");
  const QueryTabState& s = view_->state();
  ASSERT_TRUE(s.statement_runs);
  ASSERT_EQ(s.statement_runs->size(), 2u);
  ASSERT_EQ(panel->grids().size(), 2u);
  // Grid 0 is the hidden one at this point, yet its model already holds both rows: a step is
  // filled whether or not it is on screen.
  EXPECT_EQ(panel->grids()[0]->model().loaded_row_count(), 2u);
  EXPECT_EQ(s.selected_run, 1u);
  EXPECT_TRUE(panel->step_list()->isVisible());
  EXPECT_TRUE(panel->grids()[1]->isVisible());
  EXPECT_FALSE(panel->grids()[0]->isVisible());
  view_->select_step(0);
  EXPECT_TRUE(panel->grids()[0]->isVisible());
  // The run is in the history under the file's key.
  ASSERT_EQ(history_.size(), 1u);
  EXPECT_EQ(history_.items().front().sql, "SELECT a, b FROM t ORDER BY a; SELECT 42 AS x");
  // A later run with one result set keeps one grid.
  run("SELECT b FROM t");
  EXPECT_EQ(panel->grids().size(), 1u);
  EXPECT_FALSE(panel->step_list()->isVisible());
  snapshot(view_, "query_view_rows", [&](const QImage& image) {
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(panel->grids()[0]->isVisible());
  });
}

// The step list by keys: the arrows choose the step as a click does, the focus stays on the
// list, and the chosen step shows the kit's ring.
TEST_F(QueryViewSqlite, StepListByKeys) {
  run("SELECT a FROM t; SELECT 42 AS x; SELECT 'z'");
  ResultPanel* panel = view_->results();
  StepList* steps = panel->step_list();
  ASSERT_TRUE(steps->isVisible());
  steps->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(steps->hasFocus());
  struct Case {
    Qt::Key key;
    std::size_t selected;
  };
  // The cases form a chain, each starting where the one before stopped. Three statements leave
  // step 2 selected, so Up gives 1, Home 0, Up stays at 0, Down 1, End 2 and Down stays at 2.
  // Reordering them changes the expected values.
  for (const Case c : {Case{Qt::Key_Up, 1}, Case{Qt::Key_Home, 0}, Case{Qt::Key_Up, 0},
                       Case{Qt::Key_Down, 1}, Case{Qt::Key_End, 2}, Case{Qt::Key_Down, 2}}) {
    SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
    QTest::keyClick(steps, c.key);
    EXPECT_EQ(view_->state().selected_run, c.selected);
    EXPECT_TRUE(panel->grids()[c.selected]->isVisible());
    EXPECT_TRUE(steps->hasFocus());
  }
  std::vector<QRectF> rings;
  // The watcher writes into the local vector by reference, so it is taken off again before the
  // test ends. grab() paints at once, which means the rings are recorded by the time it returns.
  watch_focus_rings([&](const QWidget*, const QRectF& box) { rings.push_back(box); });
  steps->viewport()->grab();
  watch_focus_rings(nullptr);
  ASSERT_EQ(rings.size(), 1u);
  // Step 2 is selected after the last key, so the ring starts two row heights down the viewport
  // and covers one row.
  EXPECT_EQ(rings[0].top(), 2 * StepList::kRowHeight);
  EXPECT_EQ(rings[0].height(), StepList::kRowHeight);
}

// The script stops at the first failure. Of three statements, the one that worked and the one that
// failed each have an entry in statement_runs, and the third appears only in not_run_count: 2 + 1
// = 3.
TEST_F(QueryViewSqlite, AnErrorShowsItsMessageAndTheStepsNotRun) {
  run("SELECT 1; SELECT * FROM nowhere; SELECT 3");
  const QueryTabState& s = view_->state();
  ASSERT_EQ(s.statement_runs->size(), 2u);
  EXPECT_EQ(s.not_run_count, 1u);
  ErrorBox* box = view_->results()->error_box();
  EXPECT_TRUE(box->isVisible());
  EXPECT_TRUE(box->message().contains("nowhere")) << box->message().toStdString();
  // SQLite words this error in lower case ("no such table: ..."), so an upper-case first letter
  // shows that the text was adapted for display.
  EXPECT_TRUE(box->message().at(0).isUpper());
  EXPECT_EQ(s.outcome_summary()->text, "Erro no comando 2 de 3");
  EXPECT_EQ(history_.items().back().outcome, HistoryOutcome::Error);
}

// Blank text is ignored without a word, while text made only of comments gets a toast. Neither
// leaves a run behind. The toast count of 1 after the second run relies on the first having added
// none.
TEST_F(QueryViewSqlite, BlankAndCommentOnlyTexts) {
  run("  \n ");
  EXPECT_FALSE(view_->state().statement_runs);
  EXPECT_TRUE(toasts().empty());
  run("-- só um comentário");
  EXPECT_FALSE(view_->state().statement_runs);
  ASSERT_EQ(toasts().size(), 1u);
  EXPECT_EQ(toasts()[0], "Nada para executar: só há comentários");
}

TEST_F(QueryViewSqlite, DestructiveStatementsWaitForConfirmation) {
  view_->editor()->set_text("DELETE FROM t; DROP TABLE t");
  view_->run_from_editor(false);
  ASSERT_TRUE(view_->open_modal());
  EXPECT_EQ(view_->pending_warnings().size(), 2u);
  view_->run_from_editor(false);  // refused while the confirmation is open
  EXPECT_FALSE(view_->state().running);
  view_->cancel_confirmation();
  // Events are allowed to settle before the table is counted, so a run wrongly started by the
  // cancel would have had its effect by then.
  settle();
  EXPECT_FALSE(view_->state().statement_runs);
  // The count goes straight to the connection, not through the view, so it tells what the database
  // holds whatever the view shows.
  auto count = db::run_script(*conn_, "SELECT count(*) FROM t", 0, 1);
  ASSERT_TRUE(count);
  EXPECT_EQ(std::get<std::int64_t>(count->rows[0][0].v), 2);
  // The cancel left the editor text as it was, so the same two statements raise the question
  // again. Once confirmed, both run, and the count at the end fails because the table no longer
  // exists.
  view_->run_from_editor(false);
  view_->confirm_destructive_run();
  settle();
  ASSERT_TRUE(view_->state().statement_runs);
  EXPECT_EQ(view_->state().statement_runs->size(), 2u);
  EXPECT_FALSE(db::run_script(*conn_, "SELECT count(*) FROM t", 0, 1));
}

// By keys only, through the keymap as the app installs it: the focus opens on "Cancelar";
// Enter never runs destructive statements (it leaves the question open), Escape cancels, leaves
// the table as it was and gives the editor the focus back; Tab reaches "Executar mesmo assim"
// and Space on it runs.
// The SQL editor keeps its Tab for indenting, so it is no Tab stop: Tab walks the toolbar, and
// the keys reach the editor through the tab's own focus and the run buttons.
TEST_F(QueryViewSqlite, TheEditorIsNoTabStopAndTheTabsFocusReachesIt) {
  qApp->installEventFilter(&env_.registry);
  // A shared_ptr calls its deleter even when it holds a null pointer (a unique_ptr would not), so
  // this serves as a scope guard. The filter is removed at the end of the test and also when an
  // ASSERT returns early; otherwise it would stay on qApp for the tests that follow.
  const std::shared_ptr<void> uninstall(nullptr,
                                        [&](void*) { qApp->removeEventFilter(&env_.registry); });
  auto focused = [] { return QApplication::focusWidget(); };
  QWidget* editor = view_->editor()->view();
  auto* run_button = view_->findChild<QWidget*>(QStringLiteral("run-query"));
  ASSERT_NE(run_button, nullptr);
  run_button->setFocus(Qt::TabFocusReason);
  std::vector<std::string> met;
  // Focus starts on the run button, so the check for an empty list is what lets the first Tab
  // happen. The walk ends when focus returns to that button, or after 40 steps if it does not,
  // which the check after the loop then reports.
  for (int i = 0; i < 40 && (met.empty() || focused() != run_button); ++i) {
    QTest::keyClick(focused(), Qt::Key_Tab);
    ASSERT_NE(focused(), nullptr);
    EXPECT_NE(focused(), editor) << "Tab entered the editor";
    met.push_back(focused()->objectName().toStdString());
  }
  EXPECT_EQ(focused(), run_button) << "Tab never came back";
  // Only membership is tested, not order: each of these toolbar controls must have been met
  // somewhere on the way round.
  for (const char* id : {"run-statement", "explain-query", "tx-mode", "save-query", "format-sql",
                         "save-snippet", "export-query", "toggle-history"}) {
    EXPECT_NE(std::find(met.begin(), met.end(), id), met.end()) << id;
  }
  view_->setFocus(Qt::OtherFocusReason);  // the tab as a whole
  EXPECT_EQ(focused(), editor);
  // "Executar" pressed by its key runs and leaves the caret in the editor.
  view_->editor()->set_text("SELECT 1");
  run_button->setFocus(Qt::TabFocusReason);
  // The focus is on the button when Space is pressed, so finding it in the editor afterwards shows
  // that running moves it there.
  QTest::keyClick(run_button, Qt::Key_Space);
  settle();
  EXPECT_EQ(focused(), editor);
  EXPECT_TRUE(view_->state().statement_runs.has_value());
}

TEST_F(QueryViewSqlite, DestructiveConfirmationByKeysOnly) {
  qApp->installEventFilter(&env_.registry);
  const std::shared_ptr<void> uninstall(nullptr,
                                        [&](void*) { qApp->removeEventFilter(&env_.registry); });
  view_->editor()->set_text("DROP TABLE t");
  auto focused = [] { return QApplication::focusWidget(); };
  // Returns -1 when the query fails, which here means that t is gone. That keeps a dropped table
  // apart from an emptied one, which would give 0.
  auto rows_left = [&] {
    auto count = db::run_script(*conn_, "SELECT count(*) FROM t", 0, 1);
    return count ? std::get<std::int64_t>(count->rows[0][0].v) : -1;
  };
  view_->run_from_editor(false);
  ASSERT_TRUE(view_->open_modal());
  ASSERT_NE(focused(), nullptr);
  EXPECT_EQ(focused()->objectName(), QStringLiteral("danger-cancel"));
  // Qt reports the main Enter key as Key_Return and the keypad one as Key_Enter, so each needs its
  // own check.
  for (Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
    QTest::keyClick(focused(), enter);
    settle();
    EXPECT_TRUE(view_->open_modal());
    EXPECT_FALSE(view_->state().statement_runs);
    EXPECT_EQ(rows_left(), 2);
  }
  QTest::keyClick(focused(), Qt::Key_Escape);
  settle();
  EXPECT_FALSE(view_->open_modal());
  EXPECT_FALSE(view_->state().statement_runs);
  EXPECT_EQ(rows_left(), 2);
  // Focus may rest on the editor widget itself or on a child inside it, and either counts as the
  // editor having it back.
  EXPECT_TRUE(view_->editor()->isAncestorOf(focused()) || focused() == view_->editor());
  EXPECT_EQ(view_->editor()->text(), "DROP TABLE t");

  view_->run_from_editor(false);
  ASSERT_TRUE(view_->open_modal());
  // Reopening puts the focus on "danger-cancel" again, so a single Tab is enough to reach the
  // confirm button.
  QTest::keyClick(focused(), Qt::Key_Tab);
  ASSERT_NE(focused(), nullptr);
  EXPECT_EQ(focused()->objectName(), QStringLiteral("danger-confirm"));
  QTest::keyClick(focused(), Qt::Key_Return);  // not even on the confirm control
  settle();
  EXPECT_EQ(rows_left(), 2);
  QTest::keyClick(focused(), Qt::Key_Space);
  settle();
  EXPECT_FALSE(view_->open_modal());
  ASSERT_TRUE(view_->state().statement_runs);
  EXPECT_EQ(rows_left(), -1);
  EXPECT_TRUE(view_->editor()->isAncestorOf(focused()) || focused() == view_->editor());
}

// The question is raised from the statement's text before anything is sent, so it appears even
// when the connection could not carry out the DROP.
TEST_F(QueryViewSqlite, ReadOnlyFileStillAsksBeforeDestructiveStatements) {
  auto ro = db::open_sqlite_file(dir_ / "a.db", false, true);
  ASSERT_TRUE(ro) << ro.error();
  QueryView view(db::Connection(*ro), "Consulta 2", "DROP TABLE t", window_.get());
  view.run_from_editor(false);
  EXPECT_TRUE(view.open_modal());
  EXPECT_EQ(view.pending_warnings().size(), 1u);
  view.cancel_confirmation();
}

// Names that differ only in case are one parameter, so :id and :ID share one input. Its value 2
// goes into both places and the query matches the single row a = 2. The substitution works on what
// is sent and leaves the editor text with its placeholders.
TEST_F(QueryViewSqlite, ParametersAreAskedAndSubstituted) {
  view_->editor()->set_text("SELECT b FROM t WHERE a = :id OR a = :ID");
  view_->run_from_editor(false);
  ASSERT_TRUE(view_->parameter_prompt_open());
  ASSERT_EQ(view_->parameter_inputs().size(), 1u);
  view_->parameter_inputs()[0]->set_text("2");
  view_->run_with_parameters();
  settle();
  ASSERT_TRUE(view_->state().statement_runs);
  const StatementRun& r = view_->state().statement_runs->front();
  EXPECT_EQ(r.outcome, RunKind::Rows);
  EXPECT_EQ(r.rows_loaded, 1u);
  EXPECT_EQ(view_->editor_text(), "SELECT b FROM t WHERE a = :id OR a = :ID");
  // The value is offered again next time.
  view_->run_from_editor(false);
  ASSERT_TRUE(view_->parameter_prompt_open());
  EXPECT_EQ(view_->parameter_inputs()[0]->text(), "2");
  view_->close_parameter_prompt();
  EXPECT_FALSE(view_->parameter_prompt_open());
}

// After Desfazer the results area and the status say the transaction was undone, not the
// success of statements whose changes are gone; a COMMIT keeps what the run showed.
TEST_F(QueryViewSqlite, RollbackReplacesTheResultsOfTheUndoneTransaction) {
  // The mode is only switched when it is off, since a plain toggle would turn it off if the view
  // already started in manual mode. Without it the UPDATE would commit by itself and the state
  // would not be Open.
  if (!view_->state().manual_transaction) view_->toggle_manual_tx();
  ResultPanel* panel = view_->results();
  struct Case {
    const char* sql;
    bool grid;  // the run showed rows
  };
  // The two cases leave different things on screen: a lone UPDATE shows only the notice, while one
  // followed by a SELECT shows a step list and a grid. The rollback has to replace both with the
  // same notice.
  for (const Case& c : {Case{"UPDATE t SET b = 'x' WHERE a = 1", false},
                        Case{"UPDATE t SET b = 'x' WHERE a = 1; SELECT * FROM t", true}}) {
    SCOPED_TRACE(c.sql);
    run(c.sql);
    ASSERT_EQ(view_->state().transaction_state, db::TransactionState::Open);
    if (c.grid) {
      ASSERT_FALSE(panel->grids().empty());
    } else {
      EXPECT_EQ(panel->notice()->text(), "Executado com sucesso · 1 linha afetada");
    }
    view_->finish_transaction(false);
    settle();
    EXPECT_EQ(view_->state().transaction_state, db::TransactionState::None);
    EXPECT_TRUE(panel->notice()->isVisible());
    EXPECT_EQ(panel->notice()->text(), "Transação desfeita (ROLLBACK)");
    EXPECT_TRUE(panel->grids().empty());
    EXPECT_FALSE(panel->step_list()->isVisible());
    EXPECT_EQ(view_->status_text_shown(), "Transação desfeita (ROLLBACK)");
    // Reading 'um' back proves the rollback reached the database, and it also means the second
    // case starts from the same data as the first.
    auto b = db::run_script(*conn_, "SELECT b FROM t WHERE a = 1", 0, 1);
    ASSERT_TRUE(b);
    EXPECT_EQ(db::value_to_string(b->rows[0][0]), "um");
  }
  run("UPDATE t SET b = 'y' WHERE a = 2");
  view_->finish_transaction(true);
  settle();
  EXPECT_EQ(panel->notice()->text(), "Executado com sucesso · 1 linha afetada");
}

// A change of "Linhas por resultado" reaches every query tab already open at its next run.
TEST_F(QueryViewSqlite, PageRowsSettingReachesOpenTabsAtTheirNextRun) {
  const Settings before = settings_values().current();
  // Both views exist before the setting changes and neither is reopened, so each can only learn
  // the new value when it runs.
  QueryView second(*conn_, "Consulta 2", "", window_.get());
  // The recursive query yields 1200 rows, a number chosen to fall between the two page sizes: 1000
  // cuts the result short and reports more, 5000 takes in all 1200 and reports none.
  const std::string sql =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
      "SELECT i FROM n";
  struct Case {
    std::uint64_t setting;
    std::uint64_t loaded;
    bool more;
  };
  // Going back to 1000 in the last case checks that a smaller value takes hold as well as a larger
  // one.
  for (const Case& c : {Case{1000, 1000, true}, Case{5000, 1200, false}, Case{1000, 1000, true}}) {
    SCOPED_TRACE(c.setting);
    // The current settings are copied and one field is changed, so applying them leaves the other
    // values as they were.
    Settings next = settings_values().current();
    next.result_page_rows = c.setting;
    apply_settings(next);
    for (QueryView* v : {view_, &second}) {
      v->editor()->set_text(sql);
      v->run_from_editor(false);
      // Each round lets background work finish and then handles the events that bring its result
      // to the UI thread. The flag checked belongs to the view in hand, and the limit of 50 rounds
      // keeps a stuck run from hanging the test.
      for (int i = 0; i < 50 && v->state().running; ++i) {
        platform::wait_for_background();
        QApplication::processEvents();
      }
      ASSERT_TRUE(v->state().statement_runs);
      const StatementRun& r = v->state().statement_runs->front();
      EXPECT_EQ(r.rows_loaded, c.loaded);
      EXPECT_EQ(r.more, c.more);
      EXPECT_EQ(v->state().page_rows, c.setting);
    }
  }
  apply_settings(before);
}

// However long the script, the confirmation shows five statements and counts the rest, so its
// panel keeps one height.
TEST_F(QueryViewSqlite, ConfirmationShowsFiveStatementsAndCountsTheRest) {
  struct Case {
    std::size_t warnings;
    std::size_t blocks;
    const char* more;  // nullptr: no such line
  };
  // Up to five statements are shown whole. Beyond that the line counts what is left: 6 - 5 = 1
  // takes the singular "outro", 8 - 5 = 3 the plural, and 400 - 5 = 395 checks a long script.
  const Case cases[] = {{1, 1, nullptr},
                        {3, 3, nullptr},
                        {6, 5, "+ 1 outro"},
                        {8, 5, "+ 3 outros"},
                        {400, 5, "+ 395 outros"}};
  std::optional<int> height_with_rest;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warnings);
    std::string sql;
    // A DELETE with no WHERE is what raises a warning. The statements are identical on purpose or
    // not, and each still counts: n copies give n warnings, with no merging of duplicates.
    for (std::size_t i = 0; i < c.warnings; ++i) sql += "DELETE FROM t;\n";
    view_->editor()->set_text(sql);
    view_->run_from_editor(false);
    ModalFrame* modal = view_->open_modal();
    ASSERT_TRUE(modal);
    // The layout has to be carried out before the panel's height is read further down.
    QApplication::processEvents();
    EXPECT_EQ(view_->pending_warnings().size(), c.warnings);
    // Blocks are numbered from 0 by object name, so the count goes up until the first name that is
    // not found.
    std::size_t blocks = 0;
    while (modal->findChild<QWidget*>(QString("danger-block-%1").arg(blocks))) ++blocks;
    EXPECT_EQ(blocks, c.blocks);
    auto* more = modal->findChild<QLabel*>("danger-more");
    EXPECT_EQ(more ? more->text().toStdString() : std::string(), c.more ? c.more : "");
    auto* lead = modal->findChild<QLabel*>("danger-lead");
    ASSERT_TRUE(lead);
    EXPECT_EQ(lead->text(), "Depois de executar não dá para desfazer. Confira antes de continuar:");
    auto* confirm = modal->findChild<Button*>("danger-confirm");
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->icon_kind(), Icon::Play);
    EXPECT_EQ(confirm->label(), "Executar mesmo assim");
    EXPECT_TRUE(modal->findChild<QWidget*>("danger-badge"));
    const int height = modal->panel()->height();
    EXPECT_LE(height, window_->height());
    if (c.more) {
      // The first case with a rest line (6 statements) sets the height, and the cases with 8 and
      // 400 must match it.
      if (!height_with_rest) height_with_rest = height;
      EXPECT_EQ(height, *height_with_rest);
    }
    view_->cancel_confirmation();
    EXPECT_FALSE(view_->open_modal());
  }
}

// Inside a manual transaction the confirmation says ROLLBACK can undo the change, and it can.
TEST_F(QueryViewSqlite, ConfirmationInAManualTransactionSaysItCanBeUndone) {
  if (!view_->state().manual_transaction) view_->toggle_manual_tx();
  view_->editor()->set_text("DELETE FROM t");
  view_->run_from_editor(false);
  ASSERT_TRUE(view_->open_modal());
  auto* lead = view_->open_modal()->findChild<QLabel*>("danger-lead");
  ASSERT_TRUE(lead);
  EXPECT_FALSE(lead->text().contains("não dá para desfazer")) << lead->text().toStdString();
  EXPECT_TRUE(lead->text().contains("Desfazer (ROLLBACK)")) << lead->text().toStdString();
  // The DELETE really runs here, inside the open transaction. The rollback that follows must bring
  // both rows back, which holds the dialog to what its text promises.
  view_->confirm_destructive_run();
  settle();
  EXPECT_EQ(view_->state().transaction_state, db::TransactionState::Open);
  view_->finish_transaction(false);
  settle();
  auto count = db::run_script(*conn_, "SELECT count(*) FROM t", 0, 1);
  ASSERT_TRUE(count);
  EXPECT_EQ(std::get<std::int64_t>(count->rows[0][0].v), 2);
}

TEST_F(QueryViewSqlite, ParameterPromptShowsTheHintAndHowOftenANameIsUsed) {
  const std::string long_name = ":um_nome_de_parametro_muito_comprido_que_nao_cabe_na_coluna";
  // Three spellings of :id make up parameter 0, hence "usado 3 vezes". The long name is parameter
  // 1 and appears once, so it gets no such label.
  view_->editor()->set_text("SELECT b FROM t WHERE a = :id OR a = :ID OR a = :Id OR b = " +
                            long_name);
  view_->run_from_editor(false);
  ASSERT_TRUE(view_->parameter_prompt_open());
  ModalFrame* modal = view_->open_modal();
  ASSERT_TRUE(modal);
  QApplication::processEvents();
  auto* hint = modal->findChild<QLabel*>("params-hint");
  ASSERT_TRUE(hint);
  EXPECT_EQ(hint->text(),
            "Números entram como número, NULL como nulo e o resto como texto. Para mandar um "
            "número como texto, escreva entre aspas simples ('007').");
  EXPECT_TRUE(hint->isVisible());
  auto* uses = modal->findChild<QLabel*>("param-uses-0");
  ASSERT_TRUE(uses);
  EXPECT_EQ(uses->text(), "usado 3 vezes");
  EXPECT_FALSE(modal->findChild<QLabel*>("param-uses-1"));  // written once
  // The long name stays in its column; the value field keeps the rest of the row.
  ASSERT_EQ(view_->parameter_inputs().size(), 2u);
  auto* name = modal->findChild<QWidget*>("param-name-1");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->width(), 140);
  TextField* field = view_->parameter_inputs()[1];
  // Both positions are mapped into the panel's coordinates, because widget-local ones cannot be
  // compared when the widgets may have different parents.
  const QPoint name_right = name->mapTo(modal->panel(), QPoint(name->width(), 0));
  const QPoint field_left = field->mapTo(modal->panel(), QPoint(0, 0));
  EXPECT_GE(field_left.x(), name_right.x());
  // The lower bound comes to 286 pixels, after the 140 of the name column checked above is taken
  // off.
  EXPECT_GE(field->width(), 480 - 40 - 140 - 10 - 4);
  EXPECT_LE(field_left.x() + field->width(), modal->panel()->width());
  view_->close_parameter_prompt();
}

TEST_F(QueryViewSqlite, ExplainShowsThePlanAndRefusesSeveralStatements) {
  view_->editor()->set_text("SELECT * FROM t WHERE b = 'x'");
  view_->explain_statement(false);
  settle();
  ASSERT_TRUE(view_->state().statement_runs);
  const StatementRun& r = view_->state().statement_runs->front();
  ASSERT_EQ(r.outcome, RunKind::Plan);
  EXPECT_TRUE(view_->results()->plan_view()->isVisible());
  EXPECT_FALSE(view_->results()->plan_view()->rows().empty());
  EXPECT_EQ(view_->state().outcome_summary()->text, "Plano estimado");
  // A selection of two statements never reaches the server.
  view_->editor()->set_text("SELECT 1; DELETE FROM t");
  // Selecting the whole text puts both statements in the selection. The second is a DELETE so that
  // the final count would give it away: if it had run, the table would hold 0 rows, not 2.
  view_->editor()->view()->model().select_range(0, view_->editor_text().size());
  view_->explain_statement(false);
  settle();
  EXPECT_EQ(toasts().back(), "Selecione um comando só para explicar");
  auto count = db::run_script(*conn_, "SELECT count(*) FROM t", 0, 1);
  ASSERT_TRUE(count);
  EXPECT_EQ(std::get<std::int64_t>(count->rows[0][0].v), 2);
}

// However the run starts (F5, Ctrl+Enter, the Run button), the completion list open over the
// editor closes with it.
TEST_F(QueryViewSqlite, RunningClosesTheCompletionList) {
  // The table is added after the view was opened, so the schema is loaded again to give the typed
  // "cli" a name to complete.
  ASSERT_TRUE(db::execute_script(*conn_, "CREATE TABLE clientes(id INTEGER)"));
  view_->load_completion_schema();
  settle();  // the table names for the completion
  TextInputView* editor = view_->editor()->view();
  Button* run_button = view_->toolbar()->findChild<Button*>("run-query");
  ASSERT_TRUE(run_button);
  struct Way {
    const char* name;
    std::function<void()> start;
  };
  const std::vector<Way> ways = {
      {"F5", [&] { QTest::keyClick(editor, Qt::Key_F5); }},
      {"Ctrl+Enter", [&] { QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier); }},
      {"Run button", [&] { QTest::mouseClick(run_button, Qt::LeftButton); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    // Clearing the text makes each round type its prefix from nothing. Otherwise the second way
    // would append to the first one's statement.
    view_->editor()->set_text("");
    view_->editor()->focus();
    QApplication::processEvents();
    QTest::keyClicks(editor, "SELECT * FROM cli");
    // repaint() paints immediately where update() would only queue it, so the popup is checked
    // against an editor that has been drawn with the new text.
    editor->viewport()->repaint();
    QApplication::processEvents();
    ASSERT_TRUE(editor->model().completion_popup);
    ASSERT_TRUE(editor->completion_popup_view());
    ASSERT_TRUE(editor->completion_popup_view()->isVisible());
    // The counter is compared, not the result, because no table is called "cli" and the statement
    // ends in an error. Starting the run is what matters here.
    const std::uint64_t runs = view_->state().run_counter;
    way.start();
    settle();
    EXPECT_GT(view_->state().run_counter, runs);  // it ran
    // Unchanged text shows that the key ran the statement and did not accept the suggestion
    // "clientes", which matters most for Ctrl+Enter.
    EXPECT_EQ(view_->editor_text(), "SELECT * FROM cli");
    EXPECT_FALSE(editor->model().completion_popup);
    EXPECT_FALSE(editor->completion_popup_view() && editor->completion_popup_view()->isVisible());
  }
}

TEST_F(QueryViewSqlite, ManualTransactionBarCommitsAndCloseAsks) {
  // Manual mode is forced off first, so the toggle that follows is known to switch it on.
  if (view_->state().manual_transaction) view_->toggle_manual_tx();
  view_->toggle_manual_tx();
  ASSERT_TRUE(view_->state().manual_transaction);
  // In manual mode a SELECT by itself opens no transaction and keeps the bar hidden. The UPDATE
  // does open one, and from then on the tab counts as dirty.
  run("SELECT * FROM t");
  EXPECT_EQ(view_->state().transaction_state, db::TransactionState::None);
  EXPECT_FALSE(view_->transaction_bar()->isVisible());
  run("UPDATE t SET b = 'três' WHERE a = 1");
  EXPECT_EQ(view_->state().transaction_state, db::TransactionState::Open);
  EXPECT_TRUE(view_->transaction_bar()->isVisible());
  EXPECT_TRUE(view_->tab_is_dirty());
  // Both flags start at the opposite of the expected result, so the checks pass only if the
  // callback was called and was given false.
  bool answered = false, may_close = true;
  view_->confirm_close([&](bool ok) {
    answered = true;
    may_close = ok;
  });
  ASSERT_TRUE(view_->open_modal());
  view_->open_modal()->findChild<Button*>("close-cancel")->click();
  EXPECT_TRUE(answered);
  EXPECT_FALSE(may_close);
  view_->finish_transaction(true);
  settle();
  EXPECT_EQ(view_->state().transaction_state, db::TransactionState::None);
  EXPECT_FALSE(view_->transaction_bar()->isVisible());
  EXPECT_EQ(toasts().back(), "Transação confirmada (COMMIT)");
  auto b = db::run_script(*conn_, "SELECT b FROM t WHERE a = 1", 0, 1);
  ASSERT_TRUE(b);
  EXPECT_EQ(db::value_to_string(b->rows[0][0]), "três");
  EXPECT_FALSE(view_->tab_is_dirty());
}

TEST_F(QueryViewSqlite, LoadsMoreRowsFromTheGrid) {
  ASSERT_TRUE(db::execute_script(*conn_,
                                 "CREATE TABLE n(i INTEGER);"
                                 "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                 "WHERE x < 250) INSERT INTO n SELECT x FROM c"));
  // A separate view is used, starting with its query already in the editor, so its page size of
  // 100 does not touch the fixture's view.
  QueryView view(*conn_, "Consulta 3", "SELECT i FROM n ORDER BY i", window_.get());
  view.set_history(nullptr);
  view.resize(1000, 700);
  view.show();
  view.set_page_rows(100);
  view.run_from_editor(false);
  auto wait = [&] {
    // Loading a further page has its own flag, so waiting on running alone would let the checks
    // start while rows were still arriving.
    for (int i = 0; i < 50 && (view.state().running || view.state().loading_more); ++i) {
      platform::wait_for_background();
      QApplication::processEvents();
    }
  };
  wait();
  ASSERT_TRUE(view.state().statement_runs);
  EXPECT_TRUE(view.results()->more_bar()->isVisible());
  EXPECT_EQ(view.results()->more_text().toStdString(),
            "Mostrando as primeiras 100 linhas: o resultado tem mais. Ordenar pelo cabeçalho só "
            "ordena as já carregadas.");
  // With pages of 100, the first call goes from 100 rows to 200. The second finds only 50 left and
  // ends at 250, which clears the "more" flag and hides the bar.
  view.load_more_rows(0);
  wait();
  view.load_more_rows(0);
  wait();
  const StatementRun& r = view.state().statement_runs->front();
  EXPECT_EQ(r.rows_loaded, 250u);
  EXPECT_FALSE(r.more);
  EXPECT_EQ(view.results()->grids()[0]->model().loaded_row_count(), 250u);
  EXPECT_FALSE(view.results()->more_bar()->isVisible());
}

TEST_F(QueryViewSqlite, FindBarStepsAndReplacesAll) {
  // The current match is counted from 0 but shown from 1, so 1 of 7 reads "2 de 7". With no
  // current match only the total is given, and the last argument decides whether zero matches
  // shows nothing or "Nada encontrado".
  EXPECT_EQ(find_counter_text(0, std::nullopt, true), "");
  EXPECT_EQ(find_counter_text(0, std::nullopt, false), "Nada encontrado");
  EXPECT_EQ(find_counter_text(7, 1, false), "2 de 7");
  EXPECT_EQ(find_counter_text(1, std::nullopt, false), "1 ocorrência");
  view_->editor()->set_text("select a; SELECT b; Select c");
  FindBar* bar = view_->find_bar();
  bar->open(true);
  EXPECT_TRUE(bar->isVisible());
  bar->find_input()->view()->model().type_text("select");
  bar->find_input()->view()->refresh();
  EXPECT_EQ(bar->counter_text(), "1 de 3");
  bar->select_match(1);
  EXPECT_EQ(bar->counter_text(), "2 de 3");
  // With case respected, only the lower-case "select a" matches, giving "1 de 1". It is switched
  // off again before the replacement so that all three spellings are replaced.
  bar->toggle_case();
  EXPECT_EQ(bar->counter_text(), "1 de 1");
  bar->toggle_case();
  bar->replace_input()->set_text("VALUES");
  bar->replace_all();
  EXPECT_EQ(view_->editor_text(), "VALUES a; VALUES b; VALUES c");
  EXPECT_EQ(toasts().back(), "3 ocorrências substituídas (Ctrl+Z desfaz)");
  bar->close_bar();
  EXPECT_FALSE(bar->isVisible());
}

// Also into a folder and a file whose names are no UTF-8: the chosen path's bytes are kept.
TEST_F(QueryViewSqlite, ExportsTheShownRowsInTheirOrder) {
  run("SELECT a, b FROM t ORDER BY a");
  DataGrid* grid = view_->results()->grids()[0];
  // The grid is sorted against the query's own ORDER BY. The file must follow the grid, so row 2
  // comes before row 1 in the expected text.
  grid->model().sort_in_memory(0, SortDirection::Descending);
  // The literal is split because a hex escape takes in as many hex digits as follow: in "\xfedir"
  // the d would become part of the escape. The file name further down needs no split, since a full
  // stop is not a hex digit.
  const std::filesystem::path odd = dir_ /
                                    "exp\xff\xfe"
                                    "dir";
  std::filesystem::create_directories(odd);
  for (const std::filesystem::path& path : {dir_ / "Consulta 1.csv", odd / "bad\xff\xfe.csv"}) {
    SCOPED_TRACE(db::utf8_lossy(path.string()));
    view_->export_result_to(export_choices()[0].options, path);
    // The export is still under way when the call returns, so the file is read only after this
    // flag has dropped.
    EXPECT_TRUE(view_->exporting());
    settle();
    for (int i = 0; i < 50 && view_->exporting(); ++i) {
      platform::wait_for_background();
      QApplication::processEvents();
    }
    EXPECT_FALSE(view_->exporting());
    EXPECT_EQ(tavoln::test::read_file(path), "a,b\r\n2,dois\r\n1,um\r\n");
    // The message shows a readable form of the path, while the file itself is opened by its raw
    // bytes just above. Both have to hold at once for the odd name.
    EXPECT_EQ(toasts().back(), "2 linhas exportadas para " + db::utf8_lossy(path.string()));
  }
}

TEST_F(QueryViewSqlite, TheExportChooserStartsInAnExistingFolderWithTheFormatsFilter) {
  // A home without Downloads or Documents.
  const std::filesystem::path home = dir_ / "casa";
  std::filesystem::create_directories(home);
  tavoln::test::ScopedEnv env_home("HOME", home.string());
  // Desktop folders such as Downloads can be set in user-dirs.dirs under this directory. Pointing
  // it into the empty home keeps the machine's own setup out of the test.
  tavoln::test::ScopedEnv env_config("XDG_CONFIG_HOME", (home / ".config").string());
  run("SELECT a, b FROM t ORDER BY a");
  // Goes the way a user would: click the export button, pick the menu entry by position, then look
  // for the chooser. Failures come back as nullptr because ASSERT macros cannot be used in a
  // function that returns a value.
  auto chooser_for = [&](std::size_t choice) -> FileChooser* {
    auto* button = view_->findChild<Button*>(QStringLiteral("export-result"));
    if (!button) return nullptr;
    QTest::mouseClick(button, Qt::LeftButton);
    auto* menu = window_->findChild<ContextMenu*>();
    if (!menu) return nullptr;
    menu->activate(static_cast<int>(choice));
    QApplication::processEvents();
    // processEvents() may leave deleteLater() requests pending, so they are delivered explicitly.
    // A used menu left alive could be what findChild returns the next time round.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window_->findChild<FileChooser*>();
  };
  struct Case {
    std::size_t choice;
    const char* filter;
  } cases[] = {{0, "Arquivos CSV (*.csv)"},
               {2, "Arquivos JSON (*.json)"},
               {3, "Arquivos JSON Lines (*.jsonl)"},
               {4, "Scripts SQL (*.sql)"}};
  // The cases address the choices by position, so this catches an added or removed format before
  // the indexes point at the wrong one.
  ASSERT_EQ(export_choices().size(), 5u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    FileChooser* d = chooser_for(c.choice);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->folder(), home);
    ASSERT_EQ(d->name_filters().size(), 2);
    EXPECT_EQ(d->name_filters().front().toStdString(), c.filter);
    EXPECT_EQ(d->selected_name_filter().toStdString(), c.filter);
    EXPECT_EQ(d->name_filters().back().toStdString(), "Todos os arquivos (*)");
    // The chooser is deleted here so that the next round's findChild cannot return this one with
    // its old filter.
    delete d;
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The suffixes after "__" are taken off the column name and turned into settings: id__goto__t__a
// becomes "id" with a link to t.a, and ok__format__check becomes "ok" with a format in slot 1.
TEST_F(QueryViewSqlite, ColumnMagicsReachTheGrid) {
  run("SELECT a AS id__goto__t__a, 1 AS ok__format__check, b FROM t");
  const DataGridModel& m = view_->results()->grids()[0]->model();
  ASSERT_EQ(m.columns().size(), 3u);
  EXPECT_EQ(m.columns()[0].name.view(), "id");
  EXPECT_EQ(m.columns()[1].name.view(), "ok");
  ASSERT_EQ(m.settings().formats.size(), 3u);
  EXPECT_TRUE(m.settings().formats[1]);
  ASSERT_TRUE(m.settings().column_meta[0].goto_target);
  EXPECT_EQ(m.settings().column_meta[0].goto_target->table, "t");
  EXPECT_EQ(m.settings().column_meta[0].goto_target->column, "a");
  // A query without suffixes leaves the formats list empty, where the earlier one had an entry for
  // each of its 3 columns. Nothing carries over from one run to the next.
  run("SELECT b FROM t");
  EXPECT_TRUE(view_->results()->grids()[0]->model().settings().formats.empty());
}

TEST_F(QueryViewSqlite, ChartOfTheShownResult) {
  window_->resize(1280, 720);
  view_->resize(1280, 720);
  run("SELECT b, a FROM t ORDER BY a");
  view_->toggle_result_chart();
  ChartView* chart = view_->chart();
  ASSERT_TRUE(chart);
  EXPECT_TRUE(chart->isVisible());
  EXPECT_FALSE(view_->results()->grids()[0]->isVisible());
  const ChartFrame f = chart->frame();
  EXPECT_EQ(f.labels, (std::vector<std::string>{"um", "dois"}));
  EXPECT_EQ(f.totals, (std::vector<double>{1, 2}));  // the sum of a
  snapshot(view_, "query_view_chart", [&](const QImage& image) {
    QWidget* plot = chart->findChild<QWidget*>("chart-plot");
    ASSERT_TRUE(plot);
    // The taller bar (a = 2) reaches higher than the first one, in the accent colour.
    int accent = 0;
    // Coordinates run over the whole plot and are local to it; pixel() is given both the view and
    // the plot to find them in the image.
    for (int y = 0; y < plot->height(); ++y)
      for (int x = 0; x < plot->width(); ++x)
        if (same_colour(pixel(image, view_, plot, {x, y}), role(ThemeRole::Accent))) ++accent;
    EXPECT_GT(accent, 100);
    // Every toolbar button has room for its whole label.
    for (Button* b : view_->toolbar()->findChildren<Button*>())
      if (b->isVisible()) {
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString();
      }
  });
  // Switching the chart off leaves chart() null, so the pointer taken earlier must not be used
  // from here on.
  view_->toggle_result_chart();
  EXPECT_FALSE(view_->chart());
  EXPECT_TRUE(view_->results()->grids()[0]->isVisible());
  view_->toggle_result_chart();
  ASSERT_TRUE(view_->chart());
  run("SELECT 1");  // a new run drops the chart
  EXPECT_FALSE(view_->chart());
}

// A bar tells its label and total in the kit's tooltip and takes the accent hover colour under
// the pointer; with a negative total the zero line shows; a chart of no rows says so.
TEST_F(QueryViewSqlite, ChartBarsTellTheirTotalsAndShowTheZeroLine) {
  install_tooltips();
  window_->resize(1280, 720);
  view_->resize(1280, 720);
  run("SELECT 'queda' AS x, -30 AS v UNION ALL SELECT 'alta', 50");
  view_->toggle_result_chart();
  ChartView* chart = view_->chart();
  ASSERT_TRUE(chart);
  auto* plot = chart->findChild<QWidget*>("chart-plot");
  ASSERT_TRUE(plot);
  QApplication::processEvents();
  const ChartFrame f = chart->frame();
  // This is an ASSERT because bar_rect is dereferenced below for bars 0 and 1, which must both
  // exist.
  ASSERT_EQ(f.totals, (std::vector<double>{-30, 50}));
  // The axis ends are rounded outward past the data: -30 goes to -40 and 50 goes to 60.
  EXPECT_EQ(f.axis_min, -40);
  EXPECT_EQ(f.axis_max, 60);
  const QRectF down = *chart->bar_rect(0), up = *chart->bar_rect(1);
  EXPECT_EQ(::tavoln::test::kit_tooltip_at(plot, down.center().toPoint()), "queda: -30");
  EXPECT_EQ(::tavoln::test::kit_tooltip_at(plot, up.center().toPoint()), "alta: 50");
  // Above the short bar, in its column, the tooltip still names it.
  EXPECT_EQ(::tavoln::test::kit_tooltip_at(
                plot, QPoint(down.center().toPoint().x(), static_cast<int>(up.top()) + 2)),
            "queda: -30");
  // The positive bar stands on the zero line the negative one hangs from.
  EXPECT_NEAR(up.bottom(), down.top(), 0.5);
  // The move is sent to the plot directly, so the hover does not depend on where the real pointer
  // is. It stays in force for the snapshot, where bar 1 must have the hover colour and bar 0 the
  // normal one.
  QMouseEvent move(QEvent::MouseMove, up.center(), plot->mapToGlobal(up.center()), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(plot, &move);
  EXPECT_EQ(chart->hovered_bar(), 1u);
  snapshot(view_, "query_view_chart_negative", [&](const QImage& image) {
    EXPECT_TRUE(same_colour(pixel(image, view_, plot, up.center().toPoint()),
                            role(ThemeRole::AccentVariant)));
    EXPECT_TRUE(
        same_colour(pixel(image, view_, plot, down.center().toPoint()), role(ThemeRole::Accent)));
    const int zero_y = static_cast<int>(std::floor(down.top()));
    // The zero line is sampled halfway between the right edge of the first bar and the left edge
    // of the second, where no bar covers it.
    const int gap_x = static_cast<int>(std::round((down.right() + up.left()) / 2));
    EXPECT_TRUE(
        same_colour(pixel(image, view_, plot, {gap_x, zero_y}), role(ThemeRole::MutedText)));
  });
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(plot, &leave);
  EXPECT_EQ(chart->hovered_bar(), std::nullopt);

  // No rows: no groups, the message in the faint colour at the middle of the plot.
  run("SELECT b, a FROM t WHERE a > 100");
  view_->toggle_result_chart();
  // Both pointers are fetched again, since the new run dropped the chart they came from.
  chart = view_->chart();
  ASSERT_TRUE(chart);
  plot = chart->findChild<QWidget*>("chart-plot");
  QApplication::processEvents();
  EXPECT_EQ(chart->frame().total_groups, 0u);
  EXPECT_STREQ(kChartEmptyText,
               "Nada para desenhar: a coluna de valores não tem números nas linhas carregadas");
  EXPECT_EQ(::tavoln::test::kit_tooltip_at(plot, plot->rect().center()), "");
  snapshot(view_, "query_view_chart_empty", [&](const QImage& image) {
    int faint = 0;
    const QPoint c = plot->rect().center();
    // The scan covers 21 rows by 401 columns around the centre. Finding more than 20 matching
    // points shows that text is drawn there without tying the test to exact glyph shapes.
    for (int y = c.y() - 10; y <= c.y() + 10; ++y)
      for (int x = c.x() - 200; x <= c.x() + 200; ++x)
        if (same_colour(pixel(image, view_, plot, {x, y}), role(ThemeRole::MutedText), 40)) ++faint;
    EXPECT_GT(faint, 20);
  });
}

}  // namespace
}  // namespace tavoln::ui
