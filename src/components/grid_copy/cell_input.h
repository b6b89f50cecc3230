// Turning typed or pasted text into a cell value by the column's input kind (its type
// affinity): integers, exact decimals and floating-point numbers are recognised, everything
// else stays text. Pure; called on the UI thread by the grid's editor and paste.
#pragma once

#include <cstdint>
#include <string_view>

#include "db/base/cell_value.h"

namespace tavoln::ui {

// Input kinds of a column (ColumnMeta::input_kind).
inline constexpr std::uint8_t kInputInteger = 0;
inline constexpr std::uint8_t kInputText = 1;
inline constexpr std::uint8_t kInputBlob = 2;
inline constexpr std::uint8_t kInputReal = 3;
inline constexpr std::uint8_t kInputNumeric = 4;

// Kind 0: Int when the text is a whole number (within ±2^53 when written as a decimal);
// kind 4: Int or an exact Numeric; kind 3: Float (inf and NaN too); any other kind: Text. A
// comma reads as the decimal point. Text that is not a number for its kind stays Text, whole
// and untrimmed — also "1.000", which this program's users write for one thousand.
db::CellValue parse_cell_input(std::string_view text, std::uint8_t kind);

}  // namespace tavoln::ui
