// Editing in the painted grid offscreen: typing and input-method commits start an inline edit,
// Enter, Tab and Escape end it, an edit left unchanged keeps NULL, the long value editor
// round trip, and the movement keys.
#include "components/data_grid/grid_editor.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "components/data_grid/data_grid.h"
#include "components/data_grid/grid_fixture.h"
#include "components/data_grid/grid_keys.h"
#include "components/kit_fixture.h"
#include "components/text_field/long_value_editor.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"

namespace tavoln::ui {
namespace {

using db::CellValue;

// Rows: 0 "Ana", 1 NULL, 2 "a\rb", 3 "um\ndois", 4 {"a":1}, then plain rows up to 60.
// Columns: id int4 (integer input), nome text, obs text, gerada (not editable), then more.
class GridEditorTest : public test::GridViewTest, protected test::GridEventLog {
 protected:
  // Returns a filled grid that is shown, laid out and focused, so a test can send keys to it at
  // once. Events are recorded from here on.
  DataGrid& make_grid(bool editable = true, QWidget* parent = nullptr) {
    // The parent widget owns the grid, so the fixture keeps a plain pointer and does not delete
    // it.
    grid_ = new DataGrid(parent ? parent : window_.get());
    grid_->setGeometry(0, 0, 800, 400);
    std::vector<db::ResultColumn> cols;
    for (const char* name : {"id", "nome", "obs", "gerada", "e1", "e2", "e3", "e4", "e5", "e6"})
      cols.push_back({db::SharedText(name),
                      db::SharedText(std::string_view(name) == "id" ? "int4" : "text"),
                      std::nullopt});
    std::vector<db::Row> rows;
    const CellValue names[] = {CellValue::text("Ana"), CellValue::null(), CellValue::text("a\rb"),
                               CellValue::text("um\ndois"), CellValue::text("{\"a\":1}")};
    for (std::size_t r = 0; r < 60; ++r) {
      db::Row row{CellValue::integer(static_cast<std::int64_t>(r)),
                  r < 5 ? names[r] : CellValue::text("n" + std::to_string(r))};
      for (std::size_t c = 2; c < cols.size(); ++c) row.push_back(CellValue::text("o"));
      rows.push_back(std::move(row));
    }
    DataGridModel& m = grid_->model();
    m.set_result(std::move(cols), std::move(rows), false);
    // Ten columns of 150 make 1500 pixels in a grid 800 wide, so there is room to scroll sideways
    // and the last column starts out of view.
    for (std::size_t ci = 0; ci < m.columns().size(); ++ci) m.set_column_width(ci, 150);
    // Editing depends on two switches: this one for the whole grid and the per-column flag set
    // below.
    m.set_editable(editable);
    std::vector<ColumnMeta> metas;
    for (std::size_t c = 0; c < m.columns().size(); ++c) {
      ColumnMeta meta;
      meta.editable = c != 3;
      meta.input_kind = c == 0 ? db::TypeAffinity::Integer : db::TypeAffinity::Text;
      metas.push_back(meta);
    }
    m.set_column_meta(std::move(metas));
    // Recording starts after the model is filled, so tests can expect exact event counts without
    // allowing for the setup.
    record_events(m);
    window_->show();
    window_->activateWindow();
    // A widget has the keyboard focus only while its window is active. This is an EXPECT because a
    // fatal assertion cannot be used in a function that returns a value.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    grid_->refresh();
    grid_->setFocus();
    QApplication::processEvents();
    return *grid_;
  }

  // The rectangle is in viewport coordinates, so the click goes to the viewport and not to the
  // grid. The cell must have a rectangle, as it is dereferenced unchecked.
  void click_cell(std::size_t row, std::size_t column) {
    QTest::mouseClick(grid_->viewport(), Qt::LeftButton, {},
                      grid_->cell_rect(row, column)->center().toPoint());
  }
  // Null when no inline editor is open. Ask again for each edit, because a view kept from an
  // earlier edit belongs to an editor that has closed.
  TextInputView* inline_view() const {
    TextField* f = grid_->editor().inline_field();
    return f ? f->view() : nullptr;
  }
  // This is the value with pending edits applied, so it shows a commit at once.
  std::optional<CellValue> value(std::size_t row, std::size_t column) const {
    return grid_->model().effective_cell_value(RowRef::loaded(row), column);
  }
  // Needs a selection to exist.
  GridCell active() const { return grid_->model().selection()->active; }
  template <class T>
  std::size_t count_of() const {
    return events_of<T>().size();
  }
  std::vector<Notice> notices() const { return events_of<Notice>(); }
};

TEST_F(GridEditorTest, TypingStartsAnInlineEditAndEnterCommitsAndMovesDown) {
  DataGrid& grid = make_grid();
  click_cell(0, 1);
  // The key goes to the grid, which opens the editor with that letter already in it. Later keys
  // must be sent to the editor's view.
  QTest::keyClick(&grid, 'B', Qt::ShiftModifier);
  ASSERT_TRUE(grid.editor().inline_open());
  TextInputView* view = inline_view();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->model().text, "B");
  EXPECT_TRUE(view->hasFocus());
  // The editor lies over its cell and keeps there while the grid scrolls.
  EXPECT_EQ(grid.editor().inline_field()->geometry(), grid.cell_rect(0, 1)->toAlignedRect());
  // Column 0 is 150 wide, so scrolling by 60 moves the edited cell while leaving it in view.
  grid.horizontalScrollBar()->setValue(60);
  QApplication::processEvents();
  EXPECT_EQ(grid.editor().inline_field()->geometry(), grid.cell_rect(0, 1)->toAlignedRect());
  grid.horizontalScrollBar()->setValue(0);
  // Scrolled partly under the header it shows only below it; scrolled away it keeps the focus.
  grid.verticalScrollBar()->setValue(10);
  QApplication::processEvents();
  const QRect moved = grid.cell_rect(0, 1)->toAlignedRect();
  EXPECT_EQ(grid.editor().inline_field()->geometry(), moved);
  // The mask is in the field's own coordinates. The header's bottom minus the field's top gives
  // the first line that may show: with a header of 30 and a top of 20, the mask would start at 10.
  EXPECT_EQ(grid.editor().inline_field()->mask().boundingRect().top(), kHeaderHeight - moved.top());
  grid.verticalScrollBar()->setValue(400);
  QApplication::processEvents();
  EXPECT_TRUE(grid.editor().inline_open());
  EXPECT_TRUE(view->hasFocus());
  // The field is moved out of the viewport and not hidden. A hidden widget loses the focus, and
  // losing the focus commits the edit.
  EXPECT_FALSE(grid.viewport()->rect().intersects(grid.editor().inline_field()->geometry()));
  grid.verticalScrollBar()->setValue(0);
  QApplication::processEvents();
  EXPECT_EQ(grid.editor().inline_field()->geometry(), grid.cell_rect(0, 1)->toAlignedRect());
  // Once the cell is wholly clear of the header no mask may remain, or part of the field would
  // stay cut off.
  EXPECT_TRUE(grid.editor().inline_field()->mask().isEmpty());

  QTest::keyClicks(view, "ia");
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_FALSE(grid.editor().is_open());
  EXPECT_EQ(value(0, 1), CellValue::text("Bia"));
  // Opening, scrolling and typing announce nothing; the single event comes from the commit.
  EXPECT_EQ(count_of<EditsChanged>(), 1u);
  // Enter commits first, then moves the active cell one row down and gives the focus back to the
  // grid, so typing can go on there.
  EXPECT_EQ(active(), (GridCell{1, 1}));
  EXPECT_TRUE(grid.hasFocus());

  // Typed digits in an integer column are recorded as a number.
  click_cell(5, 0);
  QTest::keyClick(&grid, '4');
  // The first digit opened the editor with "4" and this one is added after it, giving "42", which
  // the integer column stores as a number.
  QTest::keyClick(inline_view(), '2');
  QTest::keyClick(inline_view(), Qt::Key_Return);
  EXPECT_EQ(value(5, 0), CellValue::integer(42));
}

TEST_F(GridEditorTest, InlineEditorIsDrawnInTheCellInTheKitsLook) {
  DataGrid& grid = make_grid();
  click_cell(2, 1);
  QTest::keyClick(&grid, 'W');
  ASSERT_TRUE(grid.editor().inline_open());
  const QRect cell = grid.cell_rect(2, 1)->toAlignedRect();
  snapshot(&grid, "data-grid-inline-editor", [&](const QImage& image) {
    // Takes a point in viewport coordinates, like the cell rectangle, and reads that pixel from
    // the picture of the whole grid.
    const auto at = [&](QPoint p) { return pixel(image, &grid, grid.viewport(), p); };
    // The accent frame on the cell's edges, the input surface inside, the text in front.
    EXPECT_TRUE(same_colour(at({cell.left(), cell.center().y()}), role(ThemeRole::Accent)));
    EXPECT_TRUE(same_colour(at({cell.right(), cell.center().y()}), role(ThemeRole::Accent)));
    // Eight pixels in from the right edge is inside the frame and far from the single letter at
    // the left, so the plain surface shows.
    EXPECT_TRUE(
        same_colour(at({cell.right() - 8, cell.center().y()}), role(ThemeRole::SunkenSurface)));
    int text_pixels = 0;
    // The scan stays clear of the frame, which would otherwise count as text. The tolerance of 40
    // ignores slight shades, and a handful of differing pixels is enough to prove a letter was
    // drawn, whatever the font.
    for (int x = cell.left() + 2; x < cell.left() + 30; ++x) {
      for (int y = cell.top() + 2; y < cell.bottom() - 1; ++y) {
        if (!same_colour(at({x, y}), role(ThemeRole::SunkenSurface), 40)) ++text_pixels;
      }
    }
    EXPECT_GT(text_pixels, 5);
  });
}

TEST_F(GridEditorTest, KeysThatTypeNothingStartNoEdit) {
  DataGrid& grid = make_grid();
  QTest::keyClick(&grid, Qt::Key_A);  // nothing selected
  EXPECT_FALSE(grid.editor().is_open());
  click_cell(0, 1);
  QTest::keyClick(&grid, Qt::Key_A, Qt::ControlModifier);  // Ctrl+A selects everything
  EXPECT_FALSE(grid.editor().is_open());
  QTest::keyClick(&grid, Qt::Key_A);  // everything selected: no cell to type into
  EXPECT_FALSE(grid.editor().is_open());
  // An x of 20 falls in the strip left of the first column, where a click selects the row.
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                    QPoint(20, static_cast<int>(grid.cell_rect(2, 1)->center().y())));
  QTest::keyClick(&grid, Qt::Key_A);  // one whole row
  EXPECT_FALSE(grid.editor().is_open());
  // Checks that no edit was opened and committed in passing, which the checks for an open editor
  // would miss.
  EXPECT_TRUE(grid.model().edits().empty());
}

TEST_F(GridEditorTest, InputMethodCommitsStartAnEdit) {
  DataGrid& grid = make_grid();
  click_cell(1, 1);
  // A dead key then a letter reach the grid as one committed "ã".
  QInputMethodEvent commit;
  // Text from an input method arrives in this event and not as a key press, so the grid has to
  // handle it as a second way to start typing.
  commit.setCommitString(QStringLiteral("ã"));
  QApplication::sendEvent(&grid, &commit);
  ASSERT_TRUE(grid.editor().inline_open());
  EXPECT_EQ(inline_view()->model().text, "ã");
  // Tab commits like Enter but moves one column to the right.
  QTest::keyClick(inline_view(), Qt::Key_Tab);
  EXPECT_EQ(value(1, 1), CellValue::text("ã"));
  EXPECT_EQ(active(), (GridCell{1, 2}));
  EXPECT_TRUE(grid.hasFocus());

  // A composition under way moves into a new empty editor and finishes there.
  QInputMethodEvent compose(QStringLiteral("´"), {});
  QApplication::sendEvent(&grid, &compose);
  ASSERT_TRUE(grid.editor().inline_open());
  EXPECT_TRUE(inline_view()->model().marked_range.has_value());
  QInputMethodEvent done;
  done.setCommitString(QStringLiteral("é"));
  // The end of the composition goes to the editor's view, which has taken over the input. The
  // cell's old "o" is not kept: the text is just "é".
  QApplication::sendEvent(inline_view(), &done);
  EXPECT_EQ(inline_view()->model().text, "é");
  // Qt reports Shift+Tab as Backtab, and here it commits and moves one column to the left.
  QTest::keyClick(inline_view(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(value(1, 2), CellValue::text("é"));
  EXPECT_EQ(active(), (GridCell{1, 1}));
}

TEST_F(GridEditorTest, EscapeCancelsWithoutRecording) {
  DataGrid& grid = make_grid();
  click_cell(0, 1);
  QTest::keyClick(&grid, Qt::Key_X);
  QTest::keyClick(inline_view(), Qt::Key_Escape);
  EXPECT_FALSE(grid.editor().is_open());
  EXPECT_EQ(value(0, 1), CellValue::text("Ana"));
  // Enter opens the cell with its whole text selected; Escape still cancels at once.
  QTest::keyClick(&grid, Qt::Key_Return);
  ASSERT_TRUE(grid.editor().inline_open());
  // All three characters of "Ana" are selected, so typing would replace them.
  EXPECT_EQ(inline_view()->model().selection.size(), 3u);
  QTest::keyClick(inline_view(), Qt::Key_Escape);
  EXPECT_FALSE(grid.editor().is_open());
  EXPECT_TRUE(grid.hasFocus());
  EXPECT_TRUE(grid.model().edits().empty());
  // Neither cancelled edit may announce a change, even though the first one held a typed "x".
  EXPECT_EQ(count_of<EditsChanged>(), 0u);
}

TEST_F(GridEditorTest, DoublePressedCellLeftUnchangedKeepsItsValue) {
  DataGrid& grid = make_grid();
  // This widget is a child of the window but lives on the stack. It is destroyed before the
  // fixture's window and takes itself off the parent's list, so it is not deleted twice.
  QWidget other(window_.get());
  other.setFocusPolicy(Qt::StrongFocus);
  // It lies below the grid, which ends at 400, so it covers no cell.
  other.setGeometry(0, 450, 50, 20);
  other.show();
  // Rows 1 and 2 hold NULL and "a\rb", whose editor texts "" and "a b" differ from the stored
  // values. A commit that did not compare with the opened text would alter both.
  for (const std::size_t row : {1u, 2u}) {
    SCOPED_TRACE(row);
    const CellValue before = *value(row, 1);
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {},
                       grid.cell_rect(row, 1)->center().toPoint());
    ASSERT_TRUE(grid.editor().inline_open());
    other.setFocus();  // the focus leaves: the edit commits
    // Checked with no event processing in between: the commit has to happen during the focus
    // change itself.
    EXPECT_FALSE(grid.editor().is_open());
    EXPECT_EQ(value(row, 1), before);
    EXPECT_TRUE(grid.model().edits().empty());
  }
  // A press on another cell commits too, and a changed text is recorded.
  QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, grid.cell_rect(1, 1)->center().toPoint());
  QTest::keyClicks(inline_view(), "z");
  // The press ends the edit and then selects the pressed cell, so the active cell is (6, 2) and
  // not the one below the edit, as after Enter.
  click_cell(6, 2);
  EXPECT_FALSE(grid.editor().is_open());
  EXPECT_EQ(value(1, 1), CellValue::text("z"));
  EXPECT_EQ(active(), (GridCell{6, 2}));
}

TEST_F(GridEditorTest, LongValueEditorRoundTrip) {
  DataGrid& grid = make_grid();
  // A multi-line value opens in the window with Enter.
  click_cell(3, 1);
  QTest::keyClick(&grid, Qt::Key_Return);
  ASSERT_TRUE(grid.editor().window_open());
  LongValueEditor* editor = grid.editor().long_editor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), "um\ndois");
  editor->input()->replace_all("um\ntrês");
  // The action is triggered from the view inside the editor, where the focus would be, and has to
  // find its handler from there.
  EXPECT_TRUE(env_.actions().trigger(editor->input()->view(), kCommitLongEditAction));
  EXPECT_FALSE(grid.editor().is_open());
  EXPECT_EQ(value(3, 1), CellValue::text("um\ntrês"));
  EXPECT_EQ(count_of<EditsChanged>(), 1u);
  // The focus comes back to the grid while pending events run after the window closes, so they are
  // processed before the check.
  QApplication::processEvents();
  EXPECT_TRUE(grid.hasFocus());

  // JSON opens laid out; applying it unchanged records nothing.
  click_cell(4, 1);
  QTest::keyClick(&grid, Qt::Key_Return, Qt::ShiftModifier);
  ASSERT_TRUE(grid.editor().window_open());
  // The window shows the JSON spread over lines while the cell holds it on one. Unchanged is
  // therefore judged against the laid-out text; compared with the cell, applying would record
  // nothing but added whitespace.
  EXPECT_EQ(grid.editor().long_editor()->text(), "{\n  \"a\": 1\n}");
  grid.editor().long_editor()->apply();
  EXPECT_FALSE(grid.editor().is_open());
  EXPECT_EQ(value(4, 1), CellValue::text("{\"a\":1}"));

  // A short value asked for in the window, changed, then cancelled: nothing.
  click_cell(0, 1);
  // Shift+Enter asks for the window even though "Ana" would fit inline.
  QTest::keyClick(&grid, Qt::Key_Return, Qt::ShiftModifier);
  ASSERT_TRUE(grid.editor().window_open());
  grid.editor().long_editor()->input()->replace_all("outro");
  grid.editor().long_editor()->cancel();
  EXPECT_FALSE(grid.editor().is_open());
  EXPECT_EQ(value(0, 1), CellValue::text("Ana"));

  // Typing on a long cell opens the window with the typed text only.
  click_cell(3, 1);
  // The cell now holds the pending "um\ntrês", which still has a line feed, so typing goes to the
  // window and not to an inline field.
  QTest::keyClick(&grid, Qt::Key_Q);
  ASSERT_TRUE(grid.editor().window_open());
  EXPECT_EQ(grid.editor().long_editor()->text(), "q");
  grid.editor().long_editor()->apply();
  EXPECT_EQ(value(3, 1), CellValue::text("q"));
  // The two events are for "um\ntrês" and "q"; the unchanged JSON and the cancelled text added
  // none.
  EXPECT_EQ(count_of<EditsChanged>(), 2u);
}

TEST_F(GridEditorTest, RefusalsAreNoticesAndAReadOnlyGridSaysNothing) {
  DataGrid& grid = make_grid();
  click_cell(0, 3);
  QTest::keyClick(&grid, Qt::Key_Return);
  EXPECT_FALSE(grid.editor().is_open());
  // The message is the one the planning step gives for a column that is not editable, passed on as
  // an error notice.
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices()[0].text, kEditRefusedColumn);
  EXPECT_TRUE(notices()[0].error);

  // Typing, Enter and a double press are all tried on an editable column, so the grid's own switch
  // is what stops them. The count stays at the one notice from before.
  grid.model().set_editable(false);
  click_cell(0, 1);
  QTest::keyClick(&grid, Qt::Key_A);
  QTest::keyClick(&grid, Qt::Key_Return);
  QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, grid.cell_rect(0, 1)->center().toPoint());
  EXPECT_FALSE(grid.editor().is_open());
  EXPECT_EQ(notices().size(), 1u);
}

TEST_F(GridEditorTest, MovementKeysMoveAndExtendTheSelection) {
  DataGrid& grid = make_grid();
  // With column 2 hidden, moving right from column 1 has to land on column 3.
  grid.model().set_column_hidden(2, true);
  grid.refresh();
  struct Step {
    const char* what;
    int key;
    Qt::KeyboardModifiers modifiers;
    // Each block gives a row range and then a column range, with both ends included. An empty
    // optional stands for the whole axis, as after Ctrl+A.
    std::vector<SelectionBlock> blocks;
    GridCell active;
  };
  // The steps run on one grid and each starts where the last one ended, so their order matters.
  // For example, page down goes from row 0 to 20, shift-down keeps 20 as the fixed end and gives
  // rows 20 to 21, and ctrl-shift-left then widens the columns from 3 to 0 to 3 with the rows
  // unchanged.
  const Step steps[] = {
      {"down from nothing selects the first cell",
       Qt::Key_Down,
       {},
       {{Range{0, 0}, Range{0, 0}}},
       {0, 0}},
      {"right", Qt::Key_Right, {}, {{Range{0, 0}, Range{1, 1}}}, {0, 1}},
      {"right skips a hidden column", Qt::Key_Right, {}, {{Range{0, 0}, Range{3, 3}}}, {0, 3}},
      {"page down", Qt::Key_PageDown, {}, {{Range{20, 20}, Range{3, 3}}}, {20, 3}},
      {"shift-down extends",
       Qt::Key_Down,
       Qt::ShiftModifier,
       {{Range{20, 21}, Range{3, 3}}},
       {21, 3}},
      {"ctrl-shift-left extends to the left edge",
       Qt::Key_Left,
       Qt::ControlModifier | Qt::ShiftModifier,
       {{Range{20, 21}, Range{0, 3}}},
       {21, 0}},
      {"escape collapses to the active cell",
       Qt::Key_Escape,
       {},
       {{Range{21, 21}, Range{0, 0}}},
       {21, 0}},
      {"ctrl-end goes to the last row",
       Qt::Key_End,
       Qt::ControlModifier,
       {{Range{59, 59}, Range{0, 0}}},
       {59, 0}},
      {"ctrl-right goes to the last column",
       Qt::Key_Right,
       Qt::ControlModifier,
       {{Range{59, 59}, Range{9, 9}}},
       {59, 9}},
      {"tab without an edit does nothing here",
       Qt::Key_Tab,
       {},
       {{Range{59, 59}, Range{9, 9}}},
       {59, 9}},
      {"ctrl-a selects everything",
       Qt::Key_A,
       Qt::ControlModifier,
       {{std::nullopt, std::nullopt}},
       {0, 0}},
      {"then a movement selects the first cell",
       Qt::Key_Up,
       {},
       {{Range{0, 0}, Range{0, 0}}},
       {0, 0}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    QTest::keyClick(&grid, static_cast<Qt::Key>(s.key), s.modifiers);
    ASSERT_TRUE(grid.model().selection());
    EXPECT_EQ(grid.model().selection()->blocks, s.blocks);
    EXPECT_EQ(active(), s.active);
    // Row 59 and column 9 start outside the view, so these steps show that a movement also
    // scrolls. The rectangle must lie wholly inside the viewport on the sides checked.
    if (s.active.row == 59) {
      // The active cell is scrolled into view.
      const QRectF cell = *grid.cell_rect(59, s.active.column);
      EXPECT_LE(cell.bottom(), grid.viewport()->height());
      EXPECT_GE(cell.left(), 0);
      EXPECT_LE(cell.right(), grid.viewport()->width());
    }
  }
  EXPECT_FALSE(grid.editor().is_open());
}

TEST_F(GridEditorTest, EscapeAndTabPassOnToTheEnclosingView) {
  auto* outer = new QWidget(window_.get());
  outer->setGeometry(0, 0, 900, 500);
  set_key_context(outer, "Outer");
  // Setting the bindings replaces the list, so the current ones are copied and extended to keep
  // the grid's own keys working.
  auto bindings = env_.registry.bindings();
  bindings.push_back({QKeySequence(Qt::Key_Escape), "outer::Escape", "Outer"});
  env_.registry.set_bindings(bindings);
  int escapes = 0, tabs = 0;
  // The handlers sit on the enclosing widget and count the keys that the grid leaves to it.
  env_.registry.register_on(outer, "outer::Escape", [&] { ++escapes; });
  env_.registry.register_on(outer, "text_input::Tab", [&] { ++tabs; });
  DataGrid& grid = make_grid(true, outer);

  QTest::keyClick(&grid, Qt::Key_Escape);  // nothing selected
  EXPECT_EQ(escapes, 1);
  click_cell(5, 1);
  QTest::keyClick(&grid, Qt::Key_Escape);  // one cell
  EXPECT_EQ(escapes, 2);
  QTest::keyClick(&grid, Qt::Key_Down, Qt::ShiftModifier);
  // The range covers rows 5 and 6 with row 6 active. Escape uses itself up on the collapse to (6,
  // 1), so the outer count stays at 2.
  QTest::keyClick(&grid, Qt::Key_Escape);  // a range collapses first
  EXPECT_EQ(escapes, 2);
  EXPECT_EQ(grid.model().selection()->blocks,
            (std::vector<SelectionBlock>{{Range{6, 6}, Range{1, 1}}}));
  QTest::keyClick(&grid, Qt::Key_Tab);  // no edit: the enclosing view's Tab
  EXPECT_EQ(tabs, 1);
  EXPECT_EQ(active(), (GridCell{6, 1}));
  QTest::keyClick(&grid, Qt::Key_F2);
  ASSERT_TRUE(grid.editor().inline_open());
  // The same key now belongs to the grid: it commits and moves to column 2, and the outer count
  // does not change.
  QTest::keyClick(inline_view(), Qt::Key_Tab);  // an inline edit: the grid's own
  EXPECT_EQ(tabs, 1);
  EXPECT_EQ(active(), (GridCell{6, 2}));
}

// With no edit open and nothing around the grid taking Tab, the keys leave the grid as they
// leave any control: no Tab trap.
TEST_F(GridEditorTest, TabThatNothingAroundTakesMovesTheFocusOn) {
  // Keys go through the bindings first, as in the program.
  qApp->installEventFilter(&env_.registry);
  // A shared_ptr runs its deleter even for a null pointer, so the filter is removed at the end of
  // the scope, also when an ASSERT returns early. Left installed, it would act on later tests.
  const std::shared_ptr<void> uninstall(nullptr,
                                        [&](void*) { qApp->removeEventFilter(&env_.registry); });
  DataGrid& grid = make_grid();
  auto* after = new QPushButton(QStringLiteral("depois"), window_.get());
  after->move(0, 660);
  after->show();
  for (const Qt::KeyboardModifiers mods :
       {Qt::KeyboardModifiers{}, Qt::KeyboardModifiers{Qt::ShiftModifier}}) {
    // The previous round moved the focus to the button, so the grid takes it back before the next
    // key.
    grid.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(grid.hasFocus());
    QTest::keyClick(&grid, mods ? Qt::Key_Backtab : Qt::Key_Tab, mods);
    // The button is reached in both directions because the window's focus chain is a ring.
    EXPECT_EQ(QApplication::focusWidget(), after) << (mods ? "Shift+Tab" : "Tab");
  }
}

// The clipboard and row actions run the grid's copy, paste and row operations.
TEST_F(GridEditorTest, ClipboardAndRowActionsReachTheirOperations) {
  DataGrid& grid = make_grid();
  // Runs an action by name with the grid as its starting point and returns whether something
  // handled it.
  const auto run = [&](const char* action) { return env_.actions().trigger(&grid, action); };
  QClipboard* clipboard = QGuiApplication::clipboard();

  // Clears what the setup may have logged, so the single notice below can come from the clone
  // alone.
  events_.clear();
  // With no row selected the action still counts as handled; the failure shows in the error
  // notice.
  EXPECT_TRUE(run("data_grid::CloneRow"));
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_EQ(notices()[0].text, kCloneNeedsRow);
  EXPECT_TRUE(notices()[0].error);

  click_cell(0, 1);
  EXPECT_TRUE(run("data_grid::CopyCell"));
  EXPECT_EQ(clipboard->text().toStdString(), "Ana");
  EXPECT_TRUE(run("data_grid::CopyRow"));
  // A row is copied as tab-separated text beginning with its id and name.
  EXPECT_TRUE(clipboard->text().startsWith(QStringLiteral("0\tAna\t")));

  clipboard->setText(QStringLiteral("Zé"));
  click_cell(5, 1);
  // Paste starts at the selected cell, so one value on the clipboard changes (5, 1).
  EXPECT_TRUE(run("data_grid::PasteCells"));
  EXPECT_EQ(value(5, 1), CellValue::text("Zé"));

  EXPECT_TRUE(run("data_grid::DeleteRow"));
  // The delete action takes the row of the selected cell and marks it for deletion.
  EXPECT_TRUE(grid.model().deleted_rows().contains(5));

  // Selects row 0, so the clone is made from a row that is not marked as deleted.
  click_cell(0, 1);
  EXPECT_TRUE(run("data_grid::CloneRow"));
  ASSERT_EQ(grid.model().new_rows().size(), 1u);

  EXPECT_TRUE(run("data_grid::AddRow"));
  // The two new rows are the clone and the added one. Adding also opens an inline editor, so the
  // user can type straight away.
  EXPECT_EQ(grid.model().new_rows().size(), 2u);
  EXPECT_TRUE(grid.editor().inline_open());
}

}  // namespace
}  // namespace tavoln::ui
