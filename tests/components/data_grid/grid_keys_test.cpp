// The rules of the grid actions that decide something: Escape, the copy targets and cloning.
#include "components/data_grid/grid_keys.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "store/keymap.h"

namespace tavoln::ui {
namespace {

using db::CellValue;

// Each test on this fixture starts from a fresh model with three text columns, a to c, and five
// identical rows, and with nothing selected yet.
class GridKeyRules : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<db::ResultColumn> cols;
    for (const char* name : {"a", "b", "c"})
      cols.push_back({db::SharedText(name), db::SharedText("text"), std::nullopt});
    std::vector<db::Row> rows(
        5, db::Row{CellValue::text("x"), CellValue::text("y"), CellValue::text("z")});
    model_.set_result(std::move(cols), std::move(rows), false);
  }
  DataGridModel model_;
};

// cancel_step only names the step that is due and leaves the model alone, so the test closes the
// menu and the chooser itself before the next step can show.
TEST_F(GridKeyRules, EscapeClosesTheMenuThenTheChooserThenCollapsesThenPassesOn) {
  EXPECT_EQ(cancel_step(model_), CancelStep::PassOn);
  model_.select_target(CellTarget{RowRef::loaded(1), 1});
  EXPECT_EQ(cancel_step(model_), CancelStep::PassOn);
  // Extending by two rows and one column from (1, 1) puts the active cell at (3, 2), the one cell
  // left after the collapse below.
  model_.extend_selection(2, 1, false);
  EXPECT_EQ(cancel_step(model_), CancelStep::Collapse);
  model_.open_column_chooser();
  EXPECT_EQ(cancel_step(model_), CancelStep::CloseChooser);
  // The pressed cell (2, 2) lies within the selected rows 1 to 3 and columns 1 to 2, so opening
  // the menu keeps that selection.
  model_.select_for_menu(0, 0, CellTarget{RowRef::loaded(2), 2}, CellTarget{RowRef::loaded(2), 2});
  EXPECT_EQ(cancel_step(model_), CancelStep::CloseMenu);
  model_.close_menu();
  EXPECT_EQ(cancel_step(model_), CancelStep::CloseChooser);
  model_.close_column_chooser();
  collapse_selection(model_);
  ASSERT_TRUE(model_.selection());
  EXPECT_EQ(model_.selection()->blocks, (std::vector<SelectionBlock>{{Range{3, 3}, Range{2, 2}}}));
  EXPECT_EQ(model_.selection()->active, (GridCell{3, 2}));
  EXPECT_EQ(cancel_step(model_), CancelStep::PassOn);

  // Whole rows collapse too; an active cell outside the grid leaves nothing selected.
  model_.select_target(RowTarget{RowRef::loaded(4)});
  EXPECT_EQ(cancel_step(model_), CancelStep::Collapse);
  // With no rows or columns even "everything" has no cell to collapse to, so the selection ends up
  // unset.
  model_.set_result({}, {}, false);
  model_.select_target(AllTarget{});
  collapse_selection(model_);
  EXPECT_FALSE(model_.selection());
}

TEST_F(GridKeyRules, CopyAndCloneTargets) {
  // With nothing selected the copy targets are empty, while cloning gives an error that carries
  // the message.
  EXPECT_FALSE(copy_cell_target(model_));
  EXPECT_FALSE(copy_row_target(model_));
  EXPECT_EQ(clone_row_target(model_).error(), kCloneNeedsRow);

  model_.select_target(CellTarget{RowRef::loaded(1), 2});
  EXPECT_TRUE(std::holds_alternative<CellTarget>(*copy_cell_target(model_)));
  EXPECT_EQ(copy_row_target(model_)->row, RowRef::loaded(1));
  EXPECT_EQ(*clone_row_target(model_), RowRef::loaded(1));

  // Several rows: Ctrl+C copies the selection, Ctrl+Shift+C the active row only.
  model_.extend_selection(2, 0, false);
  EXPECT_TRUE(std::holds_alternative<SelectionTarget>(*copy_cell_target(model_)));
  EXPECT_EQ(copy_row_target(model_)->row, RowRef::loaded(3));

  // One whole column, or everything: no row to copy or clone.
  for (const GridTarget& whole : {GridTarget{ColumnTarget{1}}, GridTarget{AllTarget{}}}) {
    model_.select_target(whole);
    EXPECT_FALSE(copy_row_target(model_));
    EXPECT_EQ(clone_row_target(model_).error(), kCloneNeedsRow);
    EXPECT_EQ(copy_cell_target(model_)->index(), whole.index());
  }
  // A range of whole columns clones the active cell's row.
  model_.select_target(ColumnTarget{0});
  // Shift extends from column 0 to column 2, and the active cell stays in row 0, so that row is
  // cloned. The single column above has no such row.
  model_.select_with_modifiers(ColumnTarget{2}, {.shift = true});
  EXPECT_EQ(*clone_row_target(model_), RowRef::loaded(0));
}

// Grid bindings whose action is in shortcut_table are skipped; the remaining ones need a name in
// grid_action_names, or the key would be listed without a handler.
TEST(GridActions, EveryFixedGridBindingHasAHandler) {
  const auto& names = grid_action_names();
  const auto rebindable = [](const std::string& action) {
    return std::ranges::any_of(shortcut_table(),
                               [&](const ShortcutCommand& c) { return c.action == action; });
  };
  for (const KeyBinding& b : all_key_bindings({})) {
    if (b.context != kGridKeyContext || rebindable(b.action)) continue;
    EXPECT_NE(std::find(names.begin(), names.end(), b.action), names.end()) << b.action;
  }
}

}  // namespace
}  // namespace tavoln::ui
