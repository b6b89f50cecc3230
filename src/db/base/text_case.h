// The one Unicode case mapping of every layer above platform: lower-casing of UTF-8 text for
// case-insensitive matching and ordering of names and cell texts (grid filters and sort,
// sidebar and quick-search filters, completion, database lists, the dialogs' and settings'
// searches, key names), and upper-casing of key names and of a message's first letter. Pure
// functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tavoln::db {

// Lower-cases each code point (simple mapping; U+0130 becomes "i" and a combining dot, as the
// full mapping does); invalid bytes are kept as they are.
std::string unicode_lower(std::string_view text);
// The same, appended to `out`.
void append_unicode_lower(std::string& out, std::string_view text);

// UTF-8 text upper-cased with the full Unicode mapping ("ß" becomes "SS"); invalid bytes
// replaced by U+FFFD.
std::string unicode_upper(std::string_view text);

// `text` with its first letter upper-cased by the full mapping, the rest as it is: how a cause
// phrase is shown as a message of its own ("permissão negada" → "Permissão negada").
std::string capitalize_first(std::string_view text);

// One code point lower-cased as unicode_lower does it: `second` is the combining dot after the
// "i" of U+0130, else 0. For walks that compare or map code points without building a string.
struct LowerCodePoint {
  char32_t first;
  char32_t second;
};
LowerCodePoint lower_code_point(char32_t cp);

}  // namespace tavoln::db
