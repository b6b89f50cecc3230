// GridHost: what the grid's menus and its details panel need of the painted grid, so they
// are built and tested without depending on the view's own file: its model, a redraw, the
// details panel and the grid operations that other parts of the grid supply (GridMenuHooks;
// an entry whose hook is empty is shown disabled). DataGrid implements it. UI thread only.
#pragma once

#include <cstddef>
#include <functional>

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
};

class GridHost {
 public:
  virtual ~GridHost() = default;
  virtual DataGridModel& grid_model() = 0;
  // The grid's widget: menus open in its window, and handlers check it still exists.
  virtual QWidget* grid_widget() = 0;
  // After a command changed the model.
  virtual void redraw_grid() = 0;
  virtual void open_details() = 0;
  virtual GridMenuHooks& menu_hooks() = 0;
};

}  // namespace tavoln::ui
