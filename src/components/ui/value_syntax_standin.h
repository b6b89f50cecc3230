// STAND-IN for the editor subsystem's value syntax helpers (TextSyntax, detect_syntax,
// json_error, reindent_json, reindent_markup), which the long value editor needs. Small
// versions over nlohmann::ordered_json; replace with the editor's own when it lands.
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavoln::ui {

enum class TextSyntax : std::uint8_t { Plain = 0, Json = 1, Markup = 2 };

// Json for an object or array that parses (or any text of a json/jsonb column that parses),
// Markup for text that starts with "<" and ends with ">", else Plain.
TextSyntax detect_syntax(std::string_view text, std::string_view type_name);
// The parser's message when the text is not valid JSON.
std::optional<std::string> json_error(std::string_view text);
// Pretty (two-space indent) or compact JSON, keys in their order; the text itself when invalid.
std::string reindent_json(std::string_view text, bool pretty);
// One tag or text run per line, two spaces per nesting level.
std::string reindent_markup(std::string_view text);

}  // namespace tavoln::ui
