#include "components/data_grid/loaded_rows.h"

namespace tavoln::ui {

RowHandle LoadedRows::append(db::RowBatch&& rows) {
  const RowHandle first = rows_->size();
  writable().append(std::move(rows));
  return first;
}

LoadedRows LoadedRows::of(std::shared_ptr<const db::RowBatch> rows) {
  LoadedRows out;
  // Read-only use: writable() copies before any change, so the shared batch is never written.
  out.rows_ = std::const_pointer_cast<db::RowBatch>(std::move(rows));
  return out;
}

db::RowBatch& LoadedRows::writable() {
  // Only the UI thread makes new owners, so one owner seen here stays the only one.
  if (rows_.use_count() > 1) rows_ = std::make_shared<db::RowBatch>(*rows_);
  return *rows_;
}

}  // namespace tavoln::ui
