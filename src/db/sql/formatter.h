// SQL formatter: a fixed layout (clause keywords start lines, list items one per line,
// subqueries indented, keywords upper-cased). Dialect-free and pure; the editor calls
// it on the UI thread. Only whitespace and keyword case change, never the tokens.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "db/sql/tokenizer.h"

namespace tavoln::db {

// Ends in exactly one line feed.
std::string format_sql(std::string_view text);

// The clause keyword spelled by tokens[pos .. pos+n) (upper-cased, joined by single
// blanks), when at least n tokens remain and they spell one.
std::optional<std::string_view> match_clause_keyword(std::string_view text,
                                                     std::span<const SqlToken> tokens,
                                                     std::size_t pos, std::size_t n);

}  // namespace tavoln::db
