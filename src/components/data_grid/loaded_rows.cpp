#include "components/data_grid/loaded_rows.h"

namespace tavoln::ui {

RowHandle LoadedRows::append(db::RowBatch&& rows) {
  const RowHandle first = rows_.size();
  rows_.append(std::move(rows));
  return first;
}

}  // namespace tavoln::ui
