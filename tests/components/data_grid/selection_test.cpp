// Selection shapes, pointer presses with modifiers and the movement and extension keys.
#include "components/data_grid/selection.h"

#include <gtest/gtest.h>

namespace tavoln::ui {
namespace {

// 2 new rows + 8 loaded rows, 5 columns with column 2 hidden.
GridShape shape() { return GridShape{2, 8, 5, {0, 1, 3, 4}}; }

// A block with both ranges is a rectangle. Leaving the columns empty means whole rows, leaving the
// rows empty means whole columns, and an empty block {} covers the grid.
SelectionBlock cells(Range rows, Range columns) { return {rows, columns}; }
// Nothing here ties the anchor or the active cell to the block, so cases can start from states
// such as an active row 50 in a ten-row grid.
std::optional<GridSelection> one(SelectionBlock b, GridCell anchor, GridCell active) {
  return GridSelection{{b}, anchor, active};
}
// Pointer targets carry a row reference, while GridCell and Range hold display positions 0 to 9,
// new rows included. The conversion goes through shape(), so a test using this helper has to run
// against that same shape.
CellTarget cell_at(std::size_t display, std::size_t column) {
  return {shape().row_ref(display), column};
}

TEST(MoveActive, FromEachSelectionShape) {
  const auto s = shape();
  struct Case {
    const char* what;
    std::optional<GridSelection> start;
    // Signed steps for rows and columns. A column step counts visible columns: from column 1, a
    // step of 1 lands on 3 because 2 is hidden.
    std::ptrdiff_t dr, dc;
    SelectionBlock block;
    GridCell active;
  };
  // The starting shape decides what a step means. With no selection, an active cell outside the
  // grid or everything selected, the step is not applied and the result is cell {0, 0}. A whole
  // row moves as a row under vertical steps but collapses to a cell under sideways ones, and whole
  // columns mirror that. A rectangle moves from its active cell, not its anchor: {3, 1} goes down
  // to {4, 1} although the anchor is {1, 0}.
  const std::vector<Case> cases = {
      {"no selection: Down selects the first cell",
       std::nullopt,
       1,
       0,
       cells({0, 0}, {0, 0}),
       {0, 0}},
      {"cell down", one(cells({3, 3}, {1, 1}), {3, 1}, {3, 1}), 1, 0, cells({4, 4}, {1, 1}), {4, 1}},
      {"page up clamps at 0",
       one(cells({3, 3}, {1, 1}), {3, 1}, {3, 1}),
       -20,
       0,
       cells({0, 0}, {1, 1}),
       {0, 1}},
      {"page down clamps at the last row",
       one(cells({3, 3}, {1, 1}), {3, 1}, {3, 1}),
       20,
       0,
       cells({9, 9}, {1, 1}),
       {9, 1}},
      {"right skips the hidden column",
       one(cells({0, 0}, {1, 1}), {0, 1}, {0, 1}),
       0,
       1,
       cells({0, 0}, {3, 3}),
       {0, 3}},
      {"right at the last visible stays",
       one(cells({0, 0}, {4, 4}), {0, 4}, {0, 4}),
       0,
       1,
       cells({0, 0}, {4, 4}),
       {0, 4}},
      {"active outside the grid restarts",
       one(cells({50, 50}, {1, 1}), {50, 1}, {50, 1}),
       1,
       0,
       cells({0, 0}, {0, 0}),
       {0, 0}},
      {"whole row: left selects its first cell",
       one({Range{4, 4}, std::nullopt}, {4, 0}, {4, 0}),
       0,
       -1,
       cells({4, 4}, {0, 0}),
       {4, 0}},
      {"whole row: down moves the row",
       one({Range{4, 4}, std::nullopt}, {4, 0}, {4, 0}),
       1,
       0,
       {Range{5, 5}, std::nullopt},
       {5, 0}},
      {"whole column: up selects its top cell",
       one({std::nullopt, Range{3, 3}}, {0, 3}, {0, 3}),
       -1,
       0,
       cells({0, 0}, {3, 3}),
       {0, 3}},
      {"whole column: left moves a visible column",
       one({std::nullopt, Range{3, 3}}, {0, 3}, {0, 3}),
       0,
       -1,
       {std::nullopt, Range{1, 1}},
       {0, 1}},
      {"everything: first cell", one({}, {0, 0}, {0, 0}), 1, 1, cells({0, 0}, {0, 0}), {0, 0}},
      {"multi-cell block moves from active",
       one(cells({1, 3}, {0, 1}), {1, 0}, {3, 1}),
       1,
       0,
       cells({4, 4}, {1, 1}),
       {4, 1}},
  };
  for (const auto& c : cases) {
    // move_active rewrites the selection in place, so each case works on a copy.
    auto sel = c.start;
    // The result is true even when clamping leaves the selection where it was, as at the last
    // visible column.
    ASSERT_TRUE(move_active(sel, c.dr, c.dc, s)) << c.what;
    ASSERT_TRUE(sel) << c.what;
    // Comparing the whole vector also proves that a move leaves exactly one block.
    EXPECT_EQ(sel->blocks, std::vector<SelectionBlock>{c.block}) << c.what;
    EXPECT_EQ(sel->active, c.active) << c.what;
    // A plain move brings the anchor along, so a later Shift extension starts from the new cell.
    EXPECT_EQ(sel->anchor, c.active) << c.what;
  }
  std::optional<GridSelection> none;
  // A grid without rows, or with rows but no visible column, has no cell to select: the call
  // returns false and leaves the selection empty.
  EXPECT_FALSE(move_active(none, 1, 0, GridShape{0, 0, 3, {0, 1, 2}}));
  EXPECT_FALSE(move_active(none, 1, 0, GridShape{0, 4, 3, {}}));
  EXPECT_FALSE(none);
}

TEST(ExtendSelection, AroundTheAnchor) {
  const auto s = shape();
  struct Case {
    const char* what;
    std::optional<GridSelection> start;
    std::ptrdiff_t dr, dc;
    // When set, the step gives just the direction and the active cell runs to the end of the grid:
    // from row 5 a step of -1 reaches row 0, and from column 1 a step of 1 reaches column 4.
    bool to_edge;
    SelectionBlock block;
    GridCell active;
  };
  // The block is rebuilt between the fixed anchor and the moved active cell, so it can flip sides:
  // anchor row 4 and active row 2, moved by 3, give active row 5 and rows 4 to 5. Unlike a plain
  // move, extending from no selection starts at {0, 0} and does apply the step. Ranges may run
  // across hidden columns, as 1 to 4 does here.
  const std::vector<Case> cases = {
      {"no selection: Shift-Down spans rows 0 and 1",
       std::nullopt,
       1,
       0,
       false,
       cells({0, 1}, {0, 0}),
       {1, 0}},
      {"to the right edge from the middle",
       one(cells({2, 2}, {1, 1}), {2, 1}, {2, 1}),
       0,
       1,
       true,
       cells({2, 2}, {1, 4}),
       {2, 4}},
      {"to the top",
       one(cells({5, 5}, {3, 3}), {5, 3}, {5, 3}),
       -1,
       0,
       true,
       cells({0, 5}, {3, 3}),
       {0, 3}},
      {"back over the anchor",
       one(cells({2, 4}, {0, 0}), {4, 0}, {2, 0}),
       3,
       0,
       false,
       cells({4, 5}, {0, 0}),
       {5, 0}},
      {"whole rows sideways change nothing",
       one({Range{1, 2}, std::nullopt}, {1, 0}, {2, 0}),
       0,
       1,
       false,
       {Range{1, 2}, std::nullopt},
       {2, 0}},
      {"whole columns extend sideways",
       one({std::nullopt, Range{0, 0}}, {0, 0}, {0, 0}),
       0,
       1,
       false,
       {std::nullopt, Range{0, 1}},
       {0, 1}},
      {"a hidden active column moves to a visible one",
       one(cells({0, 0}, {2, 2}), {0, 2}, {0, 2}),
       1,
       0,
       false,
       cells({0, 1}, {0, 2}),
       {1, 0}},
  };
  for (const auto& c : cases) {
    auto sel = c.start;
    // Extending whole rows sideways still returns true, although neither the block nor the active
    // cell changes.
    ASSERT_TRUE(extend_selection(sel, c.dr, c.dc, c.to_edge, s)) << c.what;
    EXPECT_EQ(sel->blocks.back(), c.block) << c.what;
    EXPECT_EQ(sel->active, c.active) << c.what;
  }
}

TEST(SelectWithModifiers, ShiftSpansAndCtrlToggles) {
  const auto s = shape();
  std::optional<GridSelection> sel;
  // Shift-click on a header after another header: the columns between, as whole columns.
  select_with_modifiers(sel, ColumnTarget{1}, {}, s);
  // The plain press before this set the anchor at column 1, and Shift spans from there.
  select_with_modifiers(sel, ColumnTarget{4}, {.shift = true}, s);
  EXPECT_EQ(sel->blocks, (std::vector<SelectionBlock>{{std::nullopt, Range{1, 4}}}));
  // Shift-click on a cell after a header spans rows from the header's anchor row 0.
  select_with_modifiers(sel, cell_at(6, 3), {.shift = true}, s);
  // The anchor {0, 1} left by the header press gives the near corner and the pressed cell {6, 3}
  // the far one, which turns whole columns into a rectangle.
  EXPECT_EQ(sel->blocks, (std::vector<SelectionBlock>{cells({0, 6}, {1, 3})}));
  // Shift presses leave the anchor alone, so repeated ones pivot around the same cell.
  EXPECT_EQ(sel->anchor, (GridCell{0, 1}));

  // Ctrl on the only cell keeps it; on another adds it; again removes it.
  select_with_modifiers(sel, cell_at(2, 0), {}, s);
  // Toggling off the last block would leave nothing selected, so this press changes nothing.
  select_with_modifiers(sel, cell_at(2, 0), {.ctrl = true}, s);
  EXPECT_EQ(sel->blocks.size(), 1u);
  select_with_modifiers(sel, cell_at(5, 3), {.ctrl = true}, s);
  EXPECT_EQ(sel->blocks.size(), 2u);
  // The block added last takes over the active cell.
  EXPECT_EQ(sel->active, (GridCell{5, 3}));
  // The same row pressed twice is added and then removed, which leaves the two cell blocks as they
  // were.
  select_with_modifiers(sel, RowTarget{s.row_ref(7)}, {.ctrl = true}, s);
  select_with_modifiers(sel, RowTarget{s.row_ref(7)}, {.ctrl = true}, s);
  select_with_modifiers(sel, cell_at(5, 3), {.ctrl = true}, s);
  EXPECT_EQ(sel->blocks, (std::vector<SelectionBlock>{cells({2, 2}, {0, 0})}));
  // Once the block holding the active cell is removed, both active and anchor fall back to the
  // remaining block, so the Shift press below spans from {2, 0}.
  EXPECT_EQ(sel->active, (GridCell{2, 0}));
  EXPECT_EQ(sel->anchor, (GridCell{2, 0}));
  // Shift wins over Ctrl.
  select_with_modifiers(sel, cell_at(3, 1), {.shift = true, .ctrl = true}, s);
  EXPECT_EQ(sel->blocks, (std::vector<SelectionBlock>{cells({2, 3}, {0, 1})}));
}

// A menu opened on a covered target acts on the selection as it stands. Two cases need more than
// coverage: a cell inside a single selected row does not keep that row, while one inside several
// selected rows does, and a row target needs a whole-row block, so columns 0 to 4 are not enough
// even though they span the grid.
TEST(SelectForMenu, KeepsCoveringSelectionsOnly) {
  const auto s = shape();
  struct Case {
    const char* what;
    std::optional<GridSelection> start;
    GridTarget target;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"inside a multi-cell block", one(cells({1, 4}, {0, 3}), {1, 0}, {4, 3}), cell_at(2, 1),
       true},
      {"outside it", one(cells({1, 4}, {0, 3}), {1, 0}, {4, 3}), cell_at(6, 1), false},
      {"another cell of the one selected row", one({Range{3, 3}, std::nullopt}, {3, 0}, {3, 0}),
       cell_at(3, 4), false},
      {"a cell of several selected rows", one({Range{3, 5}, std::nullopt}, {3, 0}, {5, 0}),
       cell_at(4, 4), true},
      {"a row is not covered by a column range", one(cells({1, 4}, {0, 4}), {1, 0}, {4, 4}),
       RowTarget{s.row_ref(2)}, false},
      {"any block of several covers",
       GridSelection{{cells({0, 0}, {0, 0}), cells({5, 6}, {1, 3})}, {5, 1}, {6, 3}}, cell_at(6, 3),
       true},
      {"no selection", std::nullopt, cell_at(0, 0), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(menu_keeps_selection(c.start, c.target, s), c.kept) << c.what;
}

TEST(SelectedRows, UnionClampedToTheRows) {
  const GridShape s{0, 8, 3, {0, 1, 2}};
  // Rows 5 to 7 and 6 to 9 overlap and run past the last row, 7. Each row is listed once, in
  // ascending order, and 8 and 9 are dropped.
  EXPECT_EQ(selected_rows(GridSelection{{cells({5, 7}, {0, 0}), cells({6, 9}, {1, 1})}, {}, {}}, s),
            (std::vector<std::size_t>{5, 6, 7}));
  EXPECT_EQ(selected_rows(GridSelection{{cells({9, 12}, {0, 0})}, {}, {}}, s),
            std::vector<std::size_t>{});
  // A whole-column block has no row range and so counts as all eight rows. Row 1, also covered by
  // the first block, is not counted twice.
  EXPECT_EQ(
      selected_rows(GridSelection{{cells({1, 1}, {0, 0}), {std::nullopt, Range{2, 2}}}, {}, {}}, s)
          .size(),
      8u);
  EXPECT_TRUE(selected_rows(std::nullopt, s).empty());
}

TEST(RefreshVisibleColumns, DropsHiddenBlocksAndMovesTheActiveCell) {
  // Column 2 just got hidden.
  const auto s = shape();
  // The second block lies entirely in the hidden column, and the anchor and active cell sit there
  // too.
  std::optional<GridSelection> sel =
      GridSelection{{cells({0, 1}, {0, 0}), cells({4, 4}, {2, 2})}, {4, 2}, {4, 2}};
  refresh_visible_columns(sel, s);
  EXPECT_EQ(sel->blocks, (std::vector<SelectionBlock>{cells({0, 1}, {0, 0})}));
  // The active cell keeps its row and goes to the first visible column, even though the surviving
  // block covers rows 0 and 1 only.
  EXPECT_EQ(sel->active, (GridCell{4, 0}));
  EXPECT_EQ(sel->anchor, (GridCell{4, 0}));
  sel = one(cells({4, 4}, {2, 2}), {4, 2}, {4, 2});
  refresh_visible_columns(sel, s);
  // When the hidden block was the only one, the selection is not lost: it becomes the single cell
  // where the active cell ended up.
  EXPECT_EQ(sel->blocks, (std::vector<SelectionBlock>{cells({4, 4}, {0, 0})}));
  // With no visible column there is nowhere to move to, so the selection is reset.
  refresh_visible_columns(sel, GridShape{0, 8, 5, {}});
  EXPECT_FALSE(sel);
}

}  // namespace
}  // namespace tavoln::ui
