// GridHost: what the grid's editor, key actions, menus and details panel need of the painted
// grid, so that they live in modules of their own below the DataGrid view: its model, its
// widgets and cell boxes, redraws, the details panel and the grid operations that other parts
// of the grid supply (GridMenuHooks; an entry whose hook is empty is shown disabled).
// DataGrid implements it. UI thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

#include <QRectF>

#include "components/data_grid/copy_formats.h"
#include "components/data_grid/grid_model.h"

class QWidget;

namespace tavoln::ui {

struct GridMenuHooks {
  std::function<void(RowRef, std::size_t column, bool in_window)> begin_edit;
  std::function<void(RowRef, std::size_t column)> load_cell_from_file;
  std::function<void(RowRef, std::size_t column)> save_cell_to_file;
  std::function<void()> add_row;
  std::function<void(RowRef)> clone_row;
  std::function<void()> toggle_delete_selected;
  std::function<void()> restore_layout;
  std::function<void()> open_column_chooser;
  // The header filter popup of a column, anchored at a viewport point.
  std::function<void(std::size_t column, float x, float y)> open_column_filter;
};

class GridHost {
 public:
  virtual DataGridModel& grid_model() = 0;
  // The grid widget: keyboard focus, key context, action handlers; menus open in its window.
  virtual QWidget* grid_widget() = 0;
  // The widget cells are drawn on (the inline editor is its child).
  virtual QWidget* cell_layer() = 0;
  // Where a cell is drawn now, in cell layer coordinates; none when hidden or unknown.
  virtual std::optional<QRectF> cell_box(std::size_t display_row, std::size_t column) const = 0;
  // Where the column's cells can be seen: below the header, and clear of the frozen columns
  // when the column scrolls beneath them.
  virtual QRectF cell_area(std::size_t column) const = 0;
  // After the selection or the active cell moved: scrolls what it asks into view and redraws.
  virtual void grid_changed() = 0;
  // After a command changed the model's rows or columns: rebuilds the layout and redraws.
  virtual void redraw_grid() = 0;
  virtual void open_details() = 0;
  virtual GridMenuHooks& menu_hooks() = 0;
  // Puts the target's cells on the clipboard in `format`; a large target is built on the pool
  // while the grid shows its progress.
  virtual void copy_cells(CopyFormat format, const GridTarget& target) = 0;
  // Stops a copy under way, leaving the clipboard as it was; false when none runs.
  virtual bool cancel_copy() = 0;
  // Tab or Shift+Tab that nothing around the grid took: the focus moves on to the next or
  // previous Tab stop, as from any control.
  virtual void pass_focus(bool forward) = 0;

 protected:
  ~GridHost() = default;
};

}  // namespace tavoln::ui
