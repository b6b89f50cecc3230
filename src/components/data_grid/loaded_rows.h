// LoadedRows: every row the owner handed the grid, in load order, owned once. The grid's shown
// order, its filters and its sort are lists of handles into it, so no cell is ever copied.
// Cells are read only through cell() and width(). UI thread, like the grid that owns it.
#pragma once

#include <cstddef>
#include <vector>

#include "components/data_grid/grid_types.h"
#include "db/results.h"

namespace tavoln::ui {

class LoadedRows {
 public:
  // Takes the rows over (moved, cells untouched); returns the handle of the first one.
  RowHandle append(std::vector<db::Row>&& rows);
  void clear() { rows_.clear(); }

  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  // Cells in the row (one per column in a well-formed result).
  std::size_t width(RowHandle h) const { return rows_[h].size(); }
  // REQUIRES: h < size(), column < width(h).
  const db::CellValue& cell(RowHandle h, std::size_t column) const { return rows_[h][column]; }
  // Null when the row lacks the column.
  const db::CellValue* find(RowHandle h, std::size_t column) const {
    return h < rows_.size() && column < rows_[h].size() ? &rows_[h][column] : nullptr;
  }

 private:
  std::vector<db::Row> rows_;
};

}  // namespace tavoln::ui
