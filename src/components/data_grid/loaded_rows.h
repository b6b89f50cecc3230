// LoadedRows: every row the owner handed the grid, in load order, owned once in one compact
// batch. The grid's shown order, its filters and its sort are lists of handles into it, so no
// cell is ever copied. Cells are read only through cell(), find(), tag() and text(). UI
// thread, like the grid that owns it; snapshot() hands a pool job the batch as it is now, which
// stays unchanged however the grid changes meanwhile (a change then writes a copy of its own).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "components/data_grid/grid_types.h"
#include "db/base/results.h"

namespace tavoln::ui {

class LoadedRows {
 public:
  LoadedRows() : rows_(std::make_shared<db::RowBatch>()) {}

  // Takes the rows over (moved, texts untouched); returns the handle of the first one.
  RowHandle append(db::RowBatch&& rows);
  void clear() { rows_ = std::make_shared<db::RowBatch>(); }

  std::size_t size() const { return rows_->size(); }
  bool empty() const { return rows_->empty(); }
  // Cells in a row (one per column in a well-formed result).
  std::size_t width(RowHandle /*h*/) const { return rows_->width(); }
  // REQUIRES: h < size(), column < width(h).
  db::CellValue cell(RowHandle h, std::size_t column) const { return rows_->cell(h, column); }
  // The cell's kind (CellValue::tag()) and, for Numeric and Text, its text in place: the
  // sort and the filters read these without building a value.
  std::size_t tag(RowHandle h, std::size_t column) const { return rows_->tag(h, column); }
  std::string_view text(RowHandle h, std::size_t column) const { return rows_->text(h, column); }
  bool has(RowHandle h, std::size_t column) const {
    return h < rows_->size() && column < rows_->width();
  }
  // None when the row lacks the column.
  std::optional<db::CellValue> find(RowHandle h, std::size_t column) const {
    if (!has(h, column)) return std::nullopt;
    return rows_->cell(h, column);
  }
  // Puts `value` in place of the stored cell (a cut text read whole). REQUIRES: has(h, column).
  void replace_cell(RowHandle h, std::size_t column, const db::CellValue& value) {
    db::Row row = (*rows_)[h].to_row();
    row[column] = value;
    writable().replace(h, row);
  }

  // The rows as they are now, for reading on another thread; a later change of this object
  // leaves them alone.
  std::shared_ptr<const db::RowBatch> snapshot() const { return rows_; }
  // A LoadedRows reading a snapshot (for work off the UI thread); never written.
  static LoadedRows of(std::shared_ptr<const db::RowBatch> rows);

 private:
  // The batch to change: copied first while a snapshot still reads it.
  db::RowBatch& writable();

  // Shared with snapshots; only ever written while this object is its sole owner.
  std::shared_ptr<db::RowBatch> rows_;
};

}  // namespace tavoln::ui
