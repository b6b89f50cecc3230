// Pasting clipboard text into an editable grid as pending edits: tab-separated text lands as a
// block at the selection's top-left cell, a single value fills every selected cell. Values are
// parsed by each column's input kind; binary cells never take text. UI thread only.
#pragma once

#include <cstddef>
#include <string_view>

#include "components/data_grid/grid_model.h"

namespace tavoln::ui {

// The cell holds a Blob or Bytes value, or its column's type name holds BLOB, BYTEA or BINARY
// (any letter case).
bool is_binary_cell(const DataGridModel& grid, RowRef row, std::size_t column);

// Pastes `text` (as read from the clipboard) and reports through the grid's events. The
// caller checks that no cell editor is open. Returns true when some cell changed.
bool paste_text_into_grid(DataGridModel& grid, std::string_view text);

// The same with the clipboard's text; nothing when it holds none.
bool paste_into_grid(DataGridModel& grid);

}  // namespace tavoln::ui
