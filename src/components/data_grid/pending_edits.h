// PendingEdits: the values the user gave cells of loaded rows and that are not yet applied,
// keyed by (row handle, column), so they stay on their row whatever order the rows are shown
// in. One hash lookup per drawn cell. UI thread, inside the grid model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "components/data_grid/grid_types.h"
#include "db/base/cell_value.h"

namespace tavoln::ui {

struct EditKey {
  RowHandle row = 0;
  std::size_t column = 0;
  friend bool operator==(const EditKey&, const EditKey&) = default;
};

struct EditKeyHash {
  std::size_t operator()(const EditKey& k) const noexcept {
    return std::hash<std::uint64_t>{}((static_cast<std::uint64_t>(k.row) << 20) ^ k.column ^
                                      (static_cast<std::uint64_t>(k.row) >> 44));
  }
};

using PendingEdits = std::unordered_map<EditKey, db::CellValue, EditKeyHash>;

// Whether a value written over a loaded one leaves the cell unedited: both NULL, equal Ints,
// equal Floats (NaN never, -0 = +0) or identical Texts. Numeric, Blob and Bytes never are.
bool same_loaded_value(const db::CellValue& loaded, const db::CellValue& value);

// The entries in (row, column) order.
std::vector<std::pair<EditKey, const db::CellValue*>> ordered_edits(const PendingEdits& edits);

}  // namespace tavoln::ui
