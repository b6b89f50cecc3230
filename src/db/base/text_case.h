// Unicode lower-casing of UTF-8 text for case-insensitive matching and ordering of names and
// cell texts (grid filters and sort, sidebar and quick-search filters, completion, database
// lists). Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tavoln::db {

// Lower-cases each code point (simple mapping; U+0130 becomes "i" and a combining dot, as the
// full mapping does); invalid bytes are kept as they are.
std::string unicode_lower(std::string_view text);
// The same, appended to `out`.
void append_unicode_lower(std::string& out, std::string_view text);

}  // namespace tavoln::db
