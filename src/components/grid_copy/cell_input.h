// Turning typed or pasted text into a cell value by the column's input kind (its type
// affinity): integers, exact decimals and floating-point numbers are recognised, everything
// else stays text. Pure; called on the UI thread by the grid's editor and paste.
#pragma once

#include <string_view>

#include "db/base/cell_value.h"
#include "db/sql/type_affinity.h"

namespace tavoln::ui {

// Integer: Int when the text is a whole number (within ±2^53 when written as a decimal);
// Numeric: Int or an exact Numeric; Real: Float (inf and NaN too); any other kind: Text. A
// comma reads as the decimal point. Text that is not a number for its kind stays Text, whole
// and untrimmed — also "1.000", which this program's users write for one thousand.
db::CellValue parse_cell_input(std::string_view text, db::TypeAffinity kind);

}  // namespace tavoln::ui
