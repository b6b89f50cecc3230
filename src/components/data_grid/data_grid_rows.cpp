// DataGrid's row operations: the model's, with the open edit, focus, scrolling and redraw.
#include "components/data_grid/data_grid.h"
#include "components/data_grid/grid_editor.h"

namespace tavoln::ui {

void DataGrid::add_row() {
  if (!model_.settings().editable) return;
  // Committed before the model gains a row, so the open text goes to the cell it was typed for.
  if (editor_->is_open()) editor_->commit_edit();
  const auto column = model_.add_row();
  refresh();
  if (!column) return;
  // The model scrolls first and the view then takes over its position, so the editor opens on a
  // cell in view.
  model_.scroll_to_column(*column);
  sync_scroll_from_model();
  viewport()->update();
  editor_->begin_edit(RowRef::new_row(0), *column, std::nullopt, false);
}

void DataGrid::clone_row(RowRef row) {
  if (!model_.settings().editable) return;
  if (editor_->is_open()) editor_->commit_edit();
  model_.clone_row(row);
  setFocus(Qt::OtherFocusReason);
  refresh();
}

void DataGrid::toggle_delete_selected() {
  // The open text is discarded here, not committed as in add_row and clone_row.
  if (editor_->is_open()) editor_->drop_edit();
  if (!model_.toggle_delete_selected()) return;
  refresh();
}

void DataGrid::open_foreign_key(RowRef row, std::size_t column) {
  model_.open_foreign_key(row, column);
}

}  // namespace tavoln::ui
