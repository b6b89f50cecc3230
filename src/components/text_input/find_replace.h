// Find and replace in the SQL editor, and formatting its SQL: operations on the
// editor's TextInput model that the query view's find bar calls. UI thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/text_input/text_input.h"

namespace tavoln::ui {

// Non-overlapping matches, left to right; ASCII case-insensitive unless match_case.
// A candidate starting or ending inside a multi-byte character is skipped.
std::vector<ByteRange> find_matches(std::string_view text, std::string_view needle,
                                    bool match_case);

// The search text a newly opened bar takes: the selection, when it is one line.
std::optional<std::string> find_seed(const TextInput& editor);

// direction 0: first match at or after the selection; +1 next; -1 previous (wrapping).
void select_match(TextInput& editor, std::string_view needle, bool match_case, int direction);

// Replaces the match the selection covers exactly (one undo step), then selects the next.
void replace_current(TextInput& editor, std::string_view needle, std::string_view replacement,
                     bool match_case);

// Replaces every match as one undoable edit; the toast text, or none when nothing matched.
std::optional<std::string> replace_all_matches(TextInput& editor, std::string_view needle,
                                               std::string_view replacement, bool match_case);

// Formats the selection or the whole text with format_sql as one undo step. False only
// when there was nothing to format (an empty or blank text): no toast then.
bool format_editor_sql(TextInput& editor);
inline constexpr std::string_view kFormattedToast = "SQL formatado (Ctrl+Z desfaz)";

}  // namespace tavoln::ui
