#include "components/data_grid/loaded_rows.h"

#include <iterator>

namespace tavoln::ui {

RowHandle LoadedRows::append(std::vector<db::Row>&& rows) {
  const RowHandle first = rows_.size();
  if (rows_.empty()) {
    rows_ = std::move(rows);
  } else {
    rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()),
                 std::make_move_iterator(rows.end()));
  }
  rows.clear();
  return first;
}

}  // namespace tavoln::ui
