// Typed numbers whose meaning is unclear in this program's locale: "1.000" is one thousand to
// a Brazilian reader but one to a decimal-point parser, so it is never read as a number
// silently. Pure; UI thread callers (paste, the cell editor).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/sql/type_affinity.h"

namespace tavoln::ui {

// A whole number of one to three digits, a point and exactly three digits ("1.000", "-12.500"):
// either a thousands group or a decimal fraction. The text is already trimmed.
bool ambiguous_thousands(std::string_view trimmed);

// The refusal for such a text in a numeric column (Integer, Real and Numeric); none otherwise.
std::optional<std::string> ambiguous_number_message(std::string_view text, db::TypeAffinity kind);

}  // namespace tavoln::ui
