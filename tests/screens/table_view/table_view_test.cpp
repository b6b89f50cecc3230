// The table tab's widgets on a real SQLite file and the PostgreSQL server: the first page in the
// grid and the status bar, the pending-changes bar's Aplicar writing to the database and
// Descartar restoring the loaded values, and a view offering no editing.
#include "screens/table_view/table_view.h"

#include <gtest/gtest.h>

#include <functional>

#include <QTest>

#include "components/data_grid/data_grid.h"
#include "components/filter_bar/filter_bar.h"
#include "components/kit_fixture.h"
#include "components/ui/button.h"
#include "components/ui/file_chooser.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "support/golden.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

using db::CellValue;

// Owns one tab for one test and records the toasts it asks for. The view is a child of the test's
// window but is deleted here: the `Opened` is declared after the window, so it goes first, and a
// deleted child takes itself off its parent's list. Copying is disabled because two copies would
// delete the same view, and because the lambda in `open_in` holds a reference to this very object.
struct Opened {
  Opened() = default;
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  ~Opened() { delete view; }
  TableView* view = nullptr;
  // Texts in order of arrival; a test that waits for a new toast clears the list first.
  std::vector<std::string> toasts;
  // The whole event, not just its text, since the undo tests need the action and its handler.
  std::optional<view_event::Toast> last_toast;
};

// Until no page, count or save is in flight.
bool settle(TableView& v) {
  // `qWaitFor` runs the event loop while it waits, which is what lets the results reach the view.
  // An unfinished load gives false after 60 seconds, so callers wrap the call in `ASSERT_TRUE`.
  // `row_count()` is tested for presence, not for being above zero: an empty table settles too. An
  // error also ends the wait, so a test that needs a clean result checks `error()` itself.
  return QTest::qWaitFor(
      [&] {
        const TableViewModel& m = v.model();
        return !m.loading() && !m.saving() && (m.row_count() || m.error());
      },
      60000);
}

// Builds the tab as the child of `window` and hands it to `o`. The connection is made after
// `show()`, so only events sent from then on are recorded. The lambda uses `o` by reference for as
// long as the view lives, which holds because the destructor deletes the view before the lists are
// destroyed.
void open_in(QWidget* window, Opened& o, db::Connection c, db::QualifiedName table, bool is_view) {
  o.view = new TableView(std::move(c), std::move(table), is_view, {}, window);
  // The whole window, as the workspace gives a tab: every bar lies inside it.
  o.view->resize(window->size());
  o.view->show();
  QObject::connect(o.view, &TabView::view_event, [&o](const ViewEvent& e) {
    if (const auto* t = std::get_if<view_event::Toast>(&e)) {
      o.toasts.push_back(t->text);
      o.last_toast = *t;
    }
  });
  window->show();
}

// What the grid's editor does when the user commits a cell.
void edit_cell(TableView& v, std::size_t row, std::size_t column, CellValue value) {
  // Two steps: the first puts the value in the grid's model, the second announces it to the tab.
  // Tests read the pending bar right after this call without running the event loop, so they count
  // on the event being handled before `post_event` returns.
  v.grid().model().set_pending_edit(RowRef::loaded(row), column, std::move(value));
  v.grid().model().post_event(EditsChanged{});
}

class TableViewTest : public test::KitTest {
 protected:
  // Each test gets a directory named after itself, so no test finds the file of another. Every
  // test starts from the same three rows, where the loaded row index is the id minus one and
  // column 1 is `v`: cell (1, 1) is the 'b' of id 2.
  void SetUp() override {
    KitTest::SetUp();
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    path_ = tavoln::test::fresh_temp_dir("table-view-widget-" + name) / "t.db";
    auto c = db::open_sqlite_file(path_, true, false);
    ASSERT_TRUE(c) << c.error();
    conn_ = db::Connection{std::move(*c)};
    ASSERT_TRUE(db::execute_script(conn_,
                                   "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
                                   "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c');"
                                   "CREATE VIEW vw AS SELECT id, v FROM t"));
  }
  // The value as a fresh session on the file reads it.
  CellValue stored_v(int id) {
    auto other = db::open_sqlite_file(path_, false, false);
    EXPECT_TRUE(other);
    auto r = db::run_script(db::Connection{std::move(*other)},
                            "SELECT v FROM t WHERE id = " + std::to_string(id), 0, 1);
    EXPECT_TRUE(r) << r.error();
    return r->rows.at(0).at(0);
  }
  // Kept for `stored_v`, which opens the file a second time, and for tests that write files beside
  // it.
  std::filesystem::path path_;
  db::Connection conn_;
};

TEST_F(TableViewTest, TheStatusBarShowsTheBidirectionalControlsOfTheNames) {
  ASSERT_TRUE(db::execute_script(conn_,
                                 "CREATE TABLE \"users\u202etxt.exe\" (id INTEGER PRIMARY KEY, "
                                 "\"a\u202eb\" TEXT)"));
  Opened o;
  open_in(window_.get(), o, conn_, {"", "users\u202etxt.exe"}, false);
  ASSERT_TRUE(settle(*o.view));
  // Column 1 is the one with the control character in its name; sorting by it puts that name into
  // the status text.
  o.view->grid().model().post_event(SortRequested{1, SortDirection::Descending});
  ASSERT_TRUE(settle(*o.view));
  const std::string status = o.view->status_left().toStdString();
  // Only the start is compared, so whatever follows the sort is free to change.
  EXPECT_TRUE(status.starts_with("tabela users<U+202E>txt.exe  · ordenado por a<U+202E>b"))
      << status;
  // The first check covers the two names; this one covers the whole text, so the raw character may
  // not turn up further on either.
  EXPECT_EQ(status.find("\u202e"), std::string::npos) << status;
}

// Rows written into the table keep the tab's sort; a table changed in any other way (a
// script, a structure save) resets it: the sort goes and the rows come back in key order.
TEST_F(TableViewTest, AResetReloadDropsTheSortAPlainOneKeepsIt) {
  Opened o;
  open_in(window_.get(), o, conn_, {"", "t"}, false);
  ASSERT_TRUE(settle(*o.view));
  // Descending by `v`, which loads c, b, a.
  o.view->grid().model().post_event(SortRequested{1, SortDirection::Descending});
  ASSERT_TRUE(settle(*o.view));
  ASSERT_TRUE(o.view->model().sort());
  // '0' sorts before the letters, so in descending order the new row comes last and 'c' stays on
  // top. Row 0 therefore tells the two orders apart: 'c' while the sort holds, 'a' in key order.
  ASSERT_TRUE(db::execute_script(conn_, "INSERT INTO t VALUES (4, '0')"));
  o.view->reload_rows(false);
  ASSERT_TRUE(settle(*o.view));
  EXPECT_TRUE(o.view->model().sort());
  EXPECT_EQ(*o.view->grid().model().loaded_cell(0, 1), CellValue::text("c"));
  o.view->reload_rows(true);
  ASSERT_TRUE(settle(*o.view));
  EXPECT_FALSE(o.view->model().sort());
  // Four rows show that the reload really read the table again and did not just reorder the three
  // it had.
  EXPECT_EQ(o.view->grid().model().loaded_row_count(), 4u);
  EXPECT_EQ(*o.view->grid().model().loaded_cell(0, 1), CellValue::text("a"));
}

TEST_F(TableViewTest, OpensTheFirstPageIntoGridAndStatusBar) {
  Opened o;
  open_in(window_.get(), o, conn_, {"", "t"}, false);
  // Nothing has run the event loop since the view was built, so the first page cannot have arrived
  // yet. This pins down that opening a tab does not wait for the database.
  EXPECT_TRUE(o.view->model().loading());
  ASSERT_TRUE(settle(*o.view));
  // All three rows fit in the first page, so the status bar gives the same number for loaded and
  // total.
  EXPECT_EQ(o.view->grid().model().loaded_row_count(), 3u);
  EXPECT_EQ(*o.view->grid().model().loaded_cell(1, 1), CellValue::text("b"));
  EXPECT_EQ(o.view->status_size(), "3 de 3 linhas");
  EXPECT_EQ(o.view->status_left(), "tabela t  · duplo clique ou Enter para editar");
  EXPECT_EQ(o.view->filter_bar().columns().size(), 2u);
  EXPECT_EQ(o.view->tab_kind(), TabKind::Table);
  EXPECT_EQ(o.view->tab_title(), "t");
  EXPECT_EQ(o.view->tab_table_name(), "t");
  EXPECT_EQ(o.view->tab_icon(), Icon::Table);
  EXPECT_FALSE(o.view->tab_is_dirty());
  // `isHidden()` asks whether the widget itself was hidden, whatever the state of its window, so
  // the answer does not depend on the display.
  EXPECT_TRUE(o.view->pending_bar().isHidden());
  EXPECT_TRUE(o.view->error_banner().isHidden());
}

TEST_F(TableViewTest, AplicarWritesTheEditedCellToTheFile) {
  Opened o;
  open_in(window_.get(), o, conn_, {"", "t"}, false);
  ASSERT_TRUE(settle(*o.view));
  // Row 1 is id 2. One change first and then a second, because the bar's text has a singular and a
  // plural form.
  edit_cell(*o.view, 1, 1, CellValue::text("B"));
  EXPECT_TRUE(o.view->tab_is_dirty());
  EXPECT_FALSE(o.view->pending_bar().isHidden());
  EXPECT_EQ(o.view->pending_text(), "1 alteração pendente");
  edit_cell(*o.view, 2, 1, CellValue::text("C"));
  EXPECT_EQ(o.view->pending_text(), "2 alterações pendentes");

  QTest::mouseClick(&o.view->save_button(), Qt::LeftButton);
  // The click is handled before `mouseClick` returns, and the save cannot finish until the event
  // loop runs, so the saving state is certain to be seen here.
  ASSERT_TRUE(o.view->model().saving());
  // Holds as soon as one of the two buttons is disabled; it does not say which.
  EXPECT_FALSE(o.view->save_button().isEnabled() && o.view->discard_button().isEnabled());
  // First the end of the save, then `settle` for the rows the tab reads again after it. The last
  // check, on the loaded cell, needs that second read.
  TAVOLN_WAIT_UNTIL_MS(!o.view->model().saving(), 60000);
  ASSERT_TRUE(settle(*o.view));
  // Read through a separate session, so the edit is shown to have been committed to the file and
  // not just kept in the grid.
  EXPECT_EQ(stored_v(2), CellValue::text("B"));
  EXPECT_EQ(stored_v(3), CellValue::text("C"));
  ASSERT_FALSE(o.toasts.empty());
  EXPECT_EQ(o.toasts.back(), "2 alterações gravadas");
  EXPECT_FALSE(o.view->tab_is_dirty());
  EXPECT_TRUE(o.view->pending_bar().isHidden());
  EXPECT_EQ(*o.view->grid().model().loaded_cell(1, 1), CellValue::text("B"));
}

// A save the database refuses keeps the changes, and the keyboard where the user was: in the
// grid, by Ctrl+S from it or by the Aplicar button.
TEST_F(TableViewTest, ARefusedSaveLeavesTheKeyboardInTheGrid) {
  // The CHECK accepts the two starting values and refuses 'x', so the edit is a legal one for the
  // grid and fails only when the database gets it.
  ASSERT_TRUE(db::execute_script(conn_,
                                 "CREATE TABLE u (id INTEGER PRIMARY KEY, v TEXT CHECK (v <> 'x'));"
                                 "INSERT INTO u VALUES (1, 'a'), (2, 'b')"));
  Opened o;
  open_in(window_.get(), o, conn_, {"", "u"}, false);
  ASSERT_TRUE(settle(*o.view));
  // `QApplication::focusWidget()` is null while no window of the application is active, so without
  // this wait the focus check below would fail for a reason that has nothing to do with the save.
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  struct Case {
    const char* what;
    std::function<void(TableView&)> save;
  };
  const Case cases[] = {
      {"Ctrl+S", [](TableView& v) { QTest::keyClick(&v.grid(), Qt::Key_S, Qt::ControlModifier); }},
      {"Aplicar", [](TableView& v) { QTest::mouseClick(&v.save_button(), Qt::LeftButton); }},
  };
  // Both rounds use the same tab. The first leaves its change pending, and the second sets the
  // same value on the same cell again, so neither starts with more than one change.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The focus is put back on the grid before each save, so the round with the button does not
    // inherit what the one before it left.
    o.view->grid().setFocus();
    edit_cell(*o.view, 1, 1, CellValue::text("x"));
    // Cleared so that the wait below ends on this round's toast and not on the one from the round
    // before.
    o.toasts.clear();
    c.save(*o.view);
    TAVOLN_WAIT_UNTIL_MS(!o.toasts.empty(), 60000);
    ASSERT_TRUE(settle(*o.view));
    // Only the opening words are fixed here; the rest of the message is printed if the check
    // fails.
    EXPECT_TRUE(o.toasts.back().starts_with("Nada foi gravado")) << o.toasts.back();
    EXPECT_TRUE(o.view->tab_is_dirty());
    EXPECT_EQ(QApplication::focusWidget(), &o.view->grid());
  }
}

TEST_F(TableViewTest, DescartarRestoresTheLoadedValues) {
  Opened o;
  open_in(window_.get(), o, conn_, {"", "t"}, false);
  ASSERT_TRUE(settle(*o.view));
  edit_cell(*o.view, 0, 1, CellValue::text("x"));
  // Confirms that the grid shows the pending value first; otherwise the 'a' expected after the
  // discard would prove nothing.
  ASSERT_EQ(o.view->grid().model().effective_cell_value(RowRef::loaded(0), 1),
            CellValue::text("x"));
  QTest::mouseClick(&o.view->discard_button(), Qt::LeftButton);
  EXPECT_FALSE(o.view->tab_is_dirty());
  EXPECT_TRUE(o.view->pending_bar().isHidden());
  EXPECT_EQ(o.view->grid().model().effective_cell_value(RowRef::loaded(0), 1),
            CellValue::text("a"));
  // The file never saw the 'x': discarding is a matter of the grid alone.
  EXPECT_EQ(stored_v(1), CellValue::text("a"));

  // Escape on the grid discards too, with its notice.
  edit_cell(*o.view, 0, 1, CellValue::text("y"));
  o.view->grid().setFocus();
  // The action is run by its registered name with the grid as the target, not by a key event. The
  // true result says that a handler was found from there.
  EXPECT_TRUE(env_.registry.trigger(&o.view->grid(), "table_view::DiscardChanges"));
  EXPECT_FALSE(o.view->tab_is_dirty());
  ASSERT_FALSE(o.toasts.empty());
  EXPECT_EQ(o.toasts.back(), "Alterações descartadas");
}

// Ctrl+Z in the tab is the discard toast's "Desfazer" while that toast shows, and takes it
// down; once the toast has gone, or its button was used, Ctrl+Z does nothing.
TEST_F(TableViewTest, CtrlZUndoesTheDiscardWhileItsToastShows) {
  Opened o;
  open_in(window_.get(), o, conn_, {"", "t"}, false);
  ASSERT_TRUE(settle(*o.view));
  // As the workspace does: the tab's toast requests go to the stack.
  ToastStack stack;
  QObject::connect(o.view, &TabView::view_event, &stack, [&](const ViewEvent& e) {
    if (const auto* t = std::get_if<view_event::Toast>(&e))
      stack.push(t->kind, t->text, t->action, window_.get());
  });
  auto ctrl_z = [&] {
    // Dispatched from the grid, where the user would be typing. The result tells whether the
    // shortcut was taken.
    return env_.registry.dispatch(&o.view->grid(), QKeySequence(Qt::CTRL | Qt::Key_Z));
  };
  auto shown = [&] { return o.view->grid().model().effective_cell_value(RowRef::loaded(0), 1); };
  // Makes one edit, discards it and returns the id of the toast that offers the undo. It expects
  // exactly one toast in the stack, which is why the test waits for the stack to empty between
  // rounds. With no toast it returns 0 instead of calling `back()` on an empty list.
  auto discard = [&](const char* value) {
    edit_cell(*o.view, 0, 1, CellValue::text(value));
    EXPECT_TRUE(env_.registry.trigger(&o.view->grid(), "table_view::DiscardChanges"));
    EXPECT_EQ(shown(), CellValue::text("a"));
    EXPECT_EQ(stack.toasts().size(), 1u);
    return stack.toasts().empty() ? std::uint64_t{0} : stack.toasts().back().id;
  };
  std::uint64_t id = discard("y");
  EXPECT_TRUE(ctrl_z());
  EXPECT_EQ(shown(), CellValue::text("y"));
  EXPECT_TRUE(o.view->tab_is_dirty());
  ASSERT_NE(stack.find(id), nullptr);
  // A toast taken down stays in the stack for a while, marked as leaving, so it can still be found
  // by its id here; the wait below is for its actual removal.
  EXPECT_TRUE(stack.find(id)->leaving);
  TAVOLN_WAIT_UNTIL_MS(stack.toasts().empty(), 5000);
  // The toast gone: the discard stands.
  id = discard("z");
  stack.dismiss(id);
  // Sent right after the dismissal, without waiting for the toast to be removed: the undo has to
  // end with the dismissal and not with the toast's last trace. The result is ignored, because
  // only the cell matters.
  ctrl_z();
  EXPECT_EQ(shown(), CellValue::text("a"));
  TAVOLN_WAIT_UNTIL_MS(stack.toasts().empty(), 5000);
  // Its button used: Ctrl+Z has nothing left to bring back.
  id = discard("w");
  // The same path as a click on the toast's button: the handler brings 'w' back and the undo is
  // spent.
  stack.run_action(id, stack.find(id)->action->handler, window_.get());
  EXPECT_EQ(shown(), CellValue::text("w"));
  // A new edit over the restored one. If Ctrl+Z still held the old undo, the cell would go back to
  // 'w' or lose its change; it has to stay at 'v'.
  edit_cell(*o.view, 0, 1, CellValue::text("v"));
  ctrl_z();
  EXPECT_EQ(shown(), CellValue::text("v"));
}

// A thousand pending changes or more: the bar, the saved toast and the status bar group the
// digits.
TEST_F(TableViewTest, CountsOfThousandsAreGrouped) {
  // The recursive query counts from 1 to 1234, the smallest convenient table whose row count needs
  // a thousands separator.
  ASSERT_TRUE(db::execute_script(conn_,
                                 "CREATE TABLE big (id INTEGER PRIMARY KEY, v TEXT);"
                                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                 "WHERE i < 1234) INSERT INTO big SELECT i, 'x' FROM n"));
  Opened o;
  open_in(window_.get(), o, conn_, {"", "big"}, false);
  ASSERT_TRUE(settle(*o.view));
  // A page of 2000 rows takes in all 1234 at once, so every row can be marked below. The first
  // page was read before this was set, hence the refresh.
  o.view->model().set_page_rows_source([] { return std::uint64_t{2000}; });
  o.view->model().refresh();
  ASSERT_TRUE(settle(*o.view));
  EXPECT_EQ(o.view->status_size().toStdString(), "1.234 de 1.234 linhas");
  DataGridModel& g = o.view->grid().model();
  // Each deletion counts as one pending change. The tab is told once, after the loop, instead of
  // 1234 times.
  for (std::size_t i = 0; i < g.loaded_row_count(); ++i) g.set_row_deleted(i, true);
  g.post_event(EditsChanged{});
  EXPECT_EQ(o.view->pending_text().toStdString(), "1.234 alterações pendentes");
  QTest::mouseClick(&o.view->save_button(), Qt::LeftButton);
  TAVOLN_WAIT_UNTIL_MS(!o.view->model().saving(), 60000);
  ASSERT_TRUE(settle(*o.view));
  // Searched for in the whole list, since the test does not claim that it is the last toast to
  // arrive.
  EXPECT_NE(std::ranges::find(o.toasts, "1.234 alterações gravadas"), o.toasts.end());
  EXPECT_EQ(o.view->status_size().toStdString(), "0 de 0 linhas");
}

// A zoom change reaches the grid of a table tab already open, shown or behind another tab, and
// Recarregar keeps the width that follows it.
TEST_F(TableViewTest, ColumnWidthsOfOpenTabsFollowTheZoom) {
  // A long value in `v`, so the width of the column being measured comes from a sizeable text.
  ASSERT_TRUE(db::execute_script(
      conn_, "UPDATE t SET v = 'fulano.de.tal.exemplo@empresa-grande.com' WHERE id = 1"));
  // Two tabs on the same table in the same window: one stays visible, the other is hidden below
  // once it has loaded.
  Opened shown, behind;
  open_in(window_.get(), shown, conn_, {"", "t"}, false);
  open_in(window_.get(), behind, conn_, {"", "t"}, false);
  ASSERT_TRUE(settle(*shown.view));
  ASSERT_TRUE(settle(*behind.view));
  // A repaint draws only in a window the display has exposed.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  behind.view->hide();
  // The width at the starting zoom, taken before the change so that there is something to compare
  // with.
  const float before = shown.view->grid().model().columns()[1].width;
  env_.zoom = 5;
  // The zoom is only a setting until the grid draws. `repaint()` draws at once, where `update()`
  // would leave it to the event loop, so the new width can be read on the next line.
  shown.view->grid().viewport()->repaint();
  const float after = shown.view->grid().model().columns()[1].width;
  // The factor asks for real growth and not a rounding difference: a column 200 wide has to pass
  // 300.
  EXPECT_GT(after, before * 1.5f);
  shown.view->model().refresh();
  ASSERT_TRUE(settle(*shown.view));
  shown.view->grid().viewport()->repaint();
  // Exactly equal, because a reload at the same zoom has to arrive at the same width and not scale
  // it a second time.
  EXPECT_EQ(shown.view->grid().model().columns()[1].width, after);
  // This tab was hidden when the zoom changed, so it has to catch up on its first drawing after
  // being shown again.
  behind.view->show();
  behind.view->grid().viewport()->repaint();
  EXPECT_EQ(behind.view->grid().model().columns()[1].width, after);
  env_.zoom = 0;
}

// Esc drops every pending change at once; the toast's Desfazer puts each back on its cell,
// still pending, and Aplicar then writes them all.
TEST_F(TableViewTest, DesfazerOnTheDiscardToastBringsEveryChangeBack) {
  Opened o;
  open_in(window_.get(), o, conn_, {"", "t"}, false);
  ASSERT_TRUE(settle(*o.view));
  DataGridModel& g = o.view->grid().model();
  // The four kinds of change: a new text, a null, a deleted row and an added one. They have to
  // come back as four, which is more than a single saved cell could do.
  edit_cell(*o.view, 0, 1, CellValue::text("x"));
  edit_cell(*o.view, 1, 1, CellValue::null());
  g.set_row_deleted(2, true);
  ASSERT_TRUE(g.add_row());
  // The new row gets no id; as `id` is an INTEGER PRIMARY KEY, SQLite assigns one on insertion.
  g.set_pending_edit(RowRef::new_row(0), 1, CellValue::text("nova"));
  g.post_event(EditsChanged{});
  ASSERT_EQ(o.view->pending_text(), "4 alterações pendentes");
  o.view->grid().setFocus();
  EXPECT_TRUE(env_.registry.trigger(&o.view->grid(), "table_view::DiscardChanges"));
  EXPECT_FALSE(o.view->tab_is_dirty());
  EXPECT_TRUE(o.view->pending_bar().isHidden());
  ASSERT_TRUE(o.last_toast);
  EXPECT_EQ(o.last_toast->text, "Alterações descartadas");
  ASSERT_TRUE(o.last_toast->action);
  EXPECT_EQ(o.last_toast->action->label, "Desfazer");

  // Runs the handler directly, as there is no toast stack in this test to press the button in.
  o.last_toast->action->handler(window_.get());
  EXPECT_TRUE(o.view->tab_is_dirty());
  EXPECT_FALSE(o.view->pending_bar().isHidden());
  EXPECT_EQ(o.view->pending_text(), "4 alterações pendentes");
  ASSERT_EQ(g.new_row_count(), 1u);
  EXPECT_EQ(g.effective_cell_value(RowRef::new_row(0), 1), CellValue::text("nova"));
  EXPECT_EQ(g.effective_cell_value(RowRef::loaded(0), 1), CellValue::text("x"));
  EXPECT_EQ(g.effective_cell_value(RowRef::loaded(1), 1), CellValue::null());
  // Deleted rows are kept by handle and not by position, so the index has to be translated before
  // the lookup.
  EXPECT_TRUE(g.deleted_rows().contains(g.handle_at(2)));
  EXPECT_EQ(stored_v(1), CellValue::text("a"));  // pending, not written

  QTest::mouseClick(&o.view->save_button(), Qt::LeftButton);
  TAVOLN_WAIT_UNTIL_MS(!o.view->model().saving(), 60000);
  ASSERT_TRUE(settle(*o.view));
  // `settle` also ends on an error, so a refused save would get this far; the message is printed
  // instead of leaving the checks below to fail without a cause.
  ASSERT_FALSE(o.view->model().error()) << *o.view->model().error();
  EXPECT_EQ(stored_v(1), CellValue::text("x"));
  EXPECT_EQ(stored_v(2), CellValue::null());
  // The new row is counted by its value because its id depends on the order of the save: 3 if the
  // deletion ran first, 4 if the insertion did.
  auto added = db::run_script(
      conn_,
      "SELECT (SELECT count(*) FROM t WHERE v = 'nova'), (SELECT count(*) FROM t WHERE v = 'c')", 0,
      1);
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(added->rows.at(0).at(0), CellValue::integer(1));  // the new row went in
  EXPECT_EQ(added->rows.at(0).at(1), CellValue::integer(0));  // ... and the deleted one out
  // Three rows, less the deleted one, plus the new one.
  EXPECT_EQ(o.view->status_size(), "3 de 3 linhas");
}

// Once the rows were read again the discarded changes name rows that are gone: Desfazer says
// so and brings nothing back.
TEST_F(TableViewTest, DesfazerAfterAReloadRestoresNothing) {
  Opened o;
  open_in(window_.get(), o, conn_, {"", "t"}, false);
  ASSERT_TRUE(settle(*o.view));
  edit_cell(*o.view, 0, 1, CellValue::text("x"));
  EXPECT_TRUE(env_.registry.trigger(&o.view->grid(), "table_view::DiscardChanges"));
  ASSERT_TRUE(o.last_toast && o.last_toast->action);
  // A copy, because `last_toast` is overwritten when the handler sends its own toast.
  const ToastAction undo = *o.last_toast->action;
  o.view->model().refresh();
  ASSERT_TRUE(settle(*o.view));
  undo.handler(window_.get());
  EXPECT_FALSE(o.view->tab_is_dirty());
  EXPECT_EQ(o.toasts.back(), "Não dá mais para desfazer: as linhas foram lidas de novo");
  EXPECT_EQ(o.view->grid().model().effective_cell_value(RowRef::loaded(0), 1),
            CellValue::text("a"));
}

// A value the grid knows only by its size: the tab proposes a clean name, reads the content
// again and writes it where the user chose.
TEST_F(TableViewTest, CellKnownBySizeIsSavedWhereTheDialogSays) {
  // The dot and the slash in the table's name would be troublesome in a file name, and the second
  // blob is the bytes of "ABC", which the file can be compared with at the end.
  ASSERT_TRUE(db::execute_script(conn_,
                                 "CREATE TABLE \"a.b/c\" (id INTEGER PRIMARY KEY, f BLOB);"
                                 "INSERT INTO \"a.b/c\" VALUES (1, x'0102'), (2, x'414243')"));
  // A window of its own, so that `findChild` can meet no dialog but this one. It is declared
  // before `o` so that the view is deleted first.
  QWidget window;
  Opened o;
  open_in(&window, o, conn_, {"", "a.b/c"}, false);
  ASSERT_TRUE(settle(*o.view));
  // The request carries the column's name and the row's index: index 1 is the second row, the one
  // with id 2.
  o.view->grid().model().post_event(SaveCellRequested{"f", 1});
  FileChooser* dialog = nullptr;
  // The assignment inside the condition is intended: the dialog is looked for until it exists, and
  // the pointer is kept for the lines below.
  TAVOLN_WAIT_UNTIL_MS((dialog = window.findChild<FileChooser*>()), 5000);
  ASSERT_FALSE(dialog->selected_path().empty());
  // "a.b/c" becomes "a_b_c", followed by the column and a 2 for the row. Only the end is compared,
  // as the folder proposed depends on the machine.
  EXPECT_TRUE(QString::fromStdString(dialog->selected_path().string()).endsWith("/a_b_c-f-2.bin"))
      << dialog->selected_path().string();
  const auto target = path_.parent_path() / "saida.bin";
  dialog->select_file(QString::fromStdString(target.string()));
  // Called by name through Qt's meta-object system, which reaches the slot whatever its access in
  // C++. It stands for the user confirming the dialog.
  QMetaObject::invokeMethod(dialog, "accept");
  TAVOLN_WAIT_UNTIL_MS(!o.toasts.empty(), 60000);
  // Three bytes, 41 42 43 in hexadecimal: the size is that of the content written.
  EXPECT_EQ(o.toasts.back(), "Salvo em " + target.string() + " (3 B)");
  EXPECT_EQ(tavoln::test::read_file(target), "ABC");
}

TEST_F(TableViewTest, AViewShowsItsKindAndNoEditHint) {
  Opened o;
  // The last argument is what makes the tab treat the relation as a view; the caller says so.
  open_in(window_.get(), o, conn_, {"", "vw"}, true);
  ASSERT_TRUE(settle(*o.view));
  EXPECT_EQ(o.view->tab_icon(), Icon::View);
  EXPECT_EQ(o.view->status_left(), "view (somente leitura) vw");
  EXPECT_EQ(o.view->status_size(), "3 de 3 linhas");
  EXPECT_FALSE(o.view->model().editable());
}

TEST_F(TableViewTest, WorkspaceNamesBecomeRelations) {
  // Only PostgreSQL splits at the dot into schema and table. For SQLite and MySQL the dot belongs
  // to the name, so "a.b" stays whole with an empty schema.
  EXPECT_EQ(table_name_for(db::DbKind::Postgres, "s.t"), (db::QualifiedName{"s", "t"}));
  EXPECT_EQ(table_name_for(db::DbKind::Postgres, "t"), (db::QualifiedName{"", "t"}));
  EXPECT_EQ(table_name_for(db::DbKind::Sqlite, "a.b"), (db::QualifiedName{"", "a.b"}));
  EXPECT_EQ(table_name_for(db::DbKind::Mysql, "a.b"), (db::QualifiedName{"", "a.b"}));
}

// The same widgets on a schema of the PostgreSQL server. The base class is the database's and not
// `KitTest`, so the widget environment and the window are set up by hand. In the tests `schema_`
// goes where a plain name is wanted and `q_` into SQL text.
class TableViewPg : public tavoln::test::PgSchemaTest {
 protected:
  TableViewPg() : PgSchemaTest("tvw ") {}
  void SetUp() override {
    PgSchemaTest::SetUp();
    // A skip or a fatal failure in the base `SetUp` returns only from that function, so it has to
    // be looked at here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    install_kit_env(&env_);
    window_ = std::make_unique<QWidget>();
    window_->resize(900, 600);
  }
  void TearDown() override {
    // The window goes while the environment is still installed, because widgets may use it until
    // they are destroyed.
    window_.reset();
    install_kit_env(nullptr);
    PgSchemaTest::TearDown();
  }
  test::TestKitEnv env_;
  std::unique_ptr<QWidget> window_;
};

TAVOLN_TEST_LABELS(TableViewPg, pg);

TEST_F(TableViewPg, KeylessTableSaysReadOnlyAndKeyedTableSaves) {
  ASSERT_TRUE(db::execute_script(*conn_, "CREATE TABLE " + q_ +
                                             ".k (id int PRIMARY KEY, v text);"
                                             "CREATE TABLE " +
                                             q_ +
                                             ".nk (n int);"
                                             "INSERT INTO " +
                                             q_ + ".k VALUES (1, 'a'), (2, 'b')"));
  // A table without a primary key gives no way to name a row in an UPDATE, so the tab says why it
  // cannot be edited.
  Opened keyless;
  open_in(window_.get(), keyless, *conn_, {schema_, "nk"}, false);
  ASSERT_TRUE(settle(*keyless.view));
  EXPECT_EQ(keyless.view->tab_title(), schema_ + ".nk");
  EXPECT_EQ(keyless.view->status_left().toStdString(),
            "tabela " + schema_ + ".nk  · sem chave primária: somente leitura");
  // Zero rows are still a finished count, distinct from one that has not arrived.
  EXPECT_EQ(keyless.view->status_size(), "0 de 0 linhas");

  Opened keyed;
  open_in(window_.get(), keyed, *conn_, {schema_, "k"}, false);
  ASSERT_TRUE(settle(*keyed.view));
  ASSERT_EQ(keyed.view->grid().model().loaded_row_count(), 2u);
  // Looks for the row with id 1 instead of assuming its place, so the check does not rest on the
  // order in which the server returned the two rows.
  const std::size_t row =
      *keyed.view->grid().model().loaded_cell(0, 0) == CellValue::integer(1) ? 0 : 1;
  edit_cell(*keyed.view, row, 1, CellValue::text("A"));
  QTest::mouseClick(&keyed.view->save_button(), Qt::LeftButton);
  TAVOLN_WAIT_UNTIL_MS(!keyed.view->model().saving(), 60000);
  ASSERT_TRUE(settle(*keyed.view));
  ASSERT_FALSE(keyed.view->model().error()) << *keyed.view->model().error();
  auto v = db::run_script(*conn_, "SELECT v FROM " + q_ + ".k WHERE id = 1", 0, 1);
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->rows[0][0], CellValue::text("A"));
}

// A first page held up by another session's lock: until it arrives the grid and the status bar
// say the rows are on their way, never that the table is empty.
TEST_F(TableViewPg, ASlowFirstPageShowsLoadingNotAnEmptyTable) {
  ASSERT_TRUE(db::execute_script(*conn_, "CREATE TABLE " + q_ +
                                             ".t (id int PRIMARY KEY, v text);"
                                             "INSERT INTO " +
                                             q_ + ".t VALUES (1, 'a'), (2, 'b'), (3, 'c')"));
  // The session that holds the lock. It has to be a separate one from the view's, since a session
  // is never blocked by its own locks.
  db::Connection holder = tavoln::test::open_pg();
  // The transaction is left open on purpose, as the lock lasts only as long as it does. ACCESS
  // EXCLUSIVE is the one mode that also blocks a plain SELECT.
  ASSERT_TRUE(
      db::execute_script(holder, "BEGIN; LOCK TABLE " + q_ + ".t IN ACCESS EXCLUSIVE MODE"));
  Opened o;
  open_in(window_.get(), o, tavoln::test::open_pg(), {schema_, "t"}, false);
  // Counts the lock requests on this table that are still waiting. The schema is part of the
  // condition because other schemas may have a table `t` too.
  const std::string waiting =
      "SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation JOIN pg_namespace n "
      "ON n.oid = c.relnamespace WHERE NOT l.granted AND c.relname = 't' AND n.nspname = '" +
      schema_ + "'";
  // A query that fails or returns nothing counts as not blocked, so the wait goes on instead of
  // ending on a false sign.
  const auto blocked = [&] {
    auto r = db::run_script(holder, waiting, 0, 1);
    return r && !r->rows.empty() && r->rows[0][0] != CellValue::integer(0);
  };
  // Only once the server reports the wait is the page known to be held up; checking earlier could
  // catch the view before it had asked for anything.
  TAVOLN_WAIT_UNTIL_MS(blocked(), 60000);
  QTest::qWait(50);  // what a redraw meanwhile shows
  EXPECT_TRUE(o.view->model().loading());
  EXPECT_EQ(o.view->grid().model().total_rows(), 0u);
  EXPECT_EQ(o.view->grid().model().settings().empty_text.view(), "Carregando…");
  EXPECT_EQ(o.view->status_size().toStdString(), "Carregando…");
  EXPECT_TRUE(o.view->shows_loading());

  // Ends the transaction and with it the lock, so the view's waiting query can go through.
  ASSERT_TRUE(db::execute_script(holder, "ROLLBACK"));
  ASSERT_TRUE(settle(*o.view));
  EXPECT_EQ(o.view->grid().model().total_rows(), 3u);
  EXPECT_EQ(o.view->status_size(), "3 de 3 linhas");
  EXPECT_FALSE(o.view->shows_loading());
  // The text for an empty table is back in place after the load, although with three rows the grid
  // has no cause to show it.
  EXPECT_EQ(o.view->grid().model().settings().empty_text.view(), "Tabela vazia");
}

}  // namespace
}  // namespace tavoln::ui
