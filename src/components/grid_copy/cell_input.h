// Typed or pasted cell text to a cell value by the column's input kind (its type affinity):
// whole numbers, decimals and floats are recognised, anything else stays text. The cell
// editor calls it for committed text. Pure; safe on any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/cell_value.h"

namespace tavoln::ui {

// A column's input kind, as the owner sets it in ColumnMeta::input_kind.
enum class InputKind : std::uint8_t { Integer = 0, Text = 1, Blob = 2, Real = 3, Numeric = 4 };

// Integer: Int when the trimmed text is a 64-bit integer or a whole number within ±2^53.
// Real: Float (infinities and NaN included). Numeric: Int, else the exact decimal text with
// "," read as ".". Every other kind, and text that is no such number, gives the text untrimmed.
db::CellValue parse_cell_input(std::string_view text, std::uint8_t kind);

}  // namespace tavoln::ui
