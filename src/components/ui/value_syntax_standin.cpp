// Stand-in value syntax helpers.
#include "components/ui/value_syntax_standin.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace tavoln::ui {

namespace {

// Classifies a text value as JSON, markup or plain, and reindents the first two. Detection trims
// the text and tries a real parse through json_error, so a JSON verdict means the parser accepted
// it, while markup is judged by its first and last characters alone. The JSON reformatter parses
// again and falls back to its input on failure; the markup one is a single scan that validates
// nothing.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

std::optional<std::string> json_error(std::string_view text) {
  try {
    nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(text);
    (void)parsed;
    return std::nullopt;
  } catch (const nlohmann::json::exception& e) {
    return std::string(e.what());
  }
}

TextSyntax detect_syntax(std::string_view text, std::string_view type_name) {
  std::string_view t = trim(text);
  if (t.empty()) return TextSyntax::Plain;
  std::string type = lower(type_name);
  const bool json_type = type == "json" || type == "jsonb";
  // The column type lets scalars count: 42 is Json in a jsonb column and Plain elsewhere. Text
  // such as {a} fails the parse, falls through to the markup test and ends as Plain.
  if ((json_type || t.front() == '{' || t.front() == '[') && !json_error(t)) return TextSyntax::Json;
  if (t.front() == '<' && t.back() == '>') return TextSyntax::Markup;
  return TextSyntax::Plain;
}

std::string reindent_json(std::string_view text, bool pretty) {
  try {
    return nlohmann::ordered_json::parse(text).dump(pretty ? 2 : -1);
  } catch (const nlohmann::json::exception&) {
    return std::string(text);
  }
}

std::string reindent_markup(std::string_view text) {
  std::string out;
  int depth = 0;
  std::size_t i = 0;
  auto line = [&](std::string_view piece, int level) {
    if (!out.empty()) out += '\n';
    // A stray closing tag can take depth below zero; unclamped, the cast would turn that into a
    // huge count.
    out.append(static_cast<std::size_t>(std::max(0, level)) * 2, ' ');
    out += piece;
  };
  while (i < text.size()) {
    if (text[i] == '<') {
      std::size_t end = text.find('>', i);
      // Without a closing bracket the rest of the text becomes one tag, and the scan ends after
      // it.
      if (end == std::string_view::npos) end = text.size() - 1;
      std::string_view tag = text.substr(i, end - i + 1);
      const bool closing = tag.size() > 1 && tag[1] == '/';
      const bool self = tag.size() > 1 && (tag[tag.size() - 2] == '/' || tag[1] == '!' || tag[1] == '?');
      // Closing tags step out before their line and opening tags step in after theirs:
      // <a><b>x</b></a> gives indents of 0, 2, 4, 2 and 0 spaces.
      if (closing) --depth;
      line(tag, depth);
      if (!closing && !self) ++depth;
      i = end + 1;
    } else {
      std::size_t end = text.find('<', i);
      if (end == std::string_view::npos) end = text.size();
      std::string_view run = trim(text.substr(i, end - i));
      if (!run.empty()) line(run, depth);
      i = end;
    }
  }
  return out;
}

}  // namespace tavoln::ui
