// Value syntax: JSON and markup token scans for colouring, the classification of a
// value as JSON, markup or plain text, the JSON check with its messages, and the JSON
// and markup re-indenters. Pure text processing; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sql/tokenizer.h"

namespace tavoln::ui {

enum class TextSyntax : std::uint8_t { Plain = 0, Json = 1, Markup = 2 };

// Token kinds reuse the SQL codes: 0 true/false/null or tag name, 2 string or
// attribute value, 3 number, 4 comment, 5 other word or text, 6 object key or
// attribute name, 8 punctuation, 9 white space.
std::vector<db::SqlToken> tokenize_json(std::string_view text);
std::vector<db::SqlToken> tokenize_markup(std::string_view text);

TextSyntax detect_syntax(std::string_view text, std::string_view type_name);

// Nothing when the text is one valid JSON value (db::check_json: nesting at most
// db::kJsonMaxDepth), else the Portuguese message with "(linha L, coluna C)".
std::optional<std::string> json_error(std::string_view text);

// Lays out one valid JSON value by its tokens (db::lex_json); strings and numbers are copied
// as they are, never re-encoded. Text that json_error refuses (too deep included) comes back
// unchanged.
std::string reindent_json(std::string_view text, bool pretty);
// The same for text db::check_json already accepted.
std::string reindent_valid_json(std::string_view text, bool pretty);
std::string xml_tag_name(std::string_view tag);
void push_indented_line(std::string& out, std::size_t level, std::string_view line);
std::string reindent_markup(std::string_view text);

}  // namespace tavoln::ui
