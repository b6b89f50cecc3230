// The one total order of cell values used to sort grid rows in memory (and by the data
// comparison) and the in-memory row sort over row handles. Pure functions; any thread.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/data_grid/grid_types.h"
#include "components/data_grid/loaded_rows.h"
#include "db/base/cell_value.h"

namespace tavoln::ui {

// Ranks Null < numbers < Text < Blob/Bytes; numbers by IEEE total order (Int with Int exactly),
// texts case- and accent-insensitively first, then by their bytes.
std::strong_ordering compare_cell_values(const db::CellValue& a, const db::CellValue& b);
// A new row's cell: absent (DEFAULT) ranks with Null.
std::strong_ordering compare_cell_values(const std::optional<db::CellValue>& a,
                                         const std::optional<db::CellValue>& b);

// Stable sort of row handles by one column; equal rows keep their order in both directions.
// A row lacking the column sorts as Null.
void sort_rows(std::vector<RowHandle>& order, const LoadedRows& rows, std::size_t column,
               bool descending);

// Merges handles appended after `order` was sorted: the new ones are sorted and merged in,
// earlier rows first among equals.
void merge_sorted_rows(std::vector<RowHandle>& order, std::size_t sorted_prefix,
                       const LoadedRows& rows, std::size_t column, bool descending);

}  // namespace tavoln::ui
