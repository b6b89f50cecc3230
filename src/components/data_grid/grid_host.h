// GridHost: what the grid's editor and its key actions need of the painted grid, so that they
// live in modules of their own below the DataGrid view. DataGrid implements it. UI thread only.
#pragma once

#include <cstddef>
#include <optional>

#include <QRectF>

#include "components/data_grid/grid_model.h"

class QWidget;

namespace tavoln::ui {

class GridHost {
 public:
  virtual DataGridModel& grid_model() = 0;
  // The grid widget: keyboard focus, key context and action handlers.
  virtual QWidget* grid_widget() = 0;
  // The widget cells are drawn on (the inline editor is its child).
  virtual QWidget* cell_layer() = 0;
  // Where a cell is drawn now, in cell layer coordinates; none when hidden or unknown.
  virtual std::optional<QRectF> cell_box(std::size_t display_row, std::size_t column) const = 0;
  // Where the column's cells can be seen: below the header, and clear of the frozen columns
  // when the column scrolls beneath them.
  virtual QRectF cell_area(std::size_t column) const = 0;
  // After the model changed: scrolls what it asks into view and redraws.
  virtual void grid_changed() = 0;

 protected:
  ~GridHost() = default;
};

}  // namespace tavoln::ui
