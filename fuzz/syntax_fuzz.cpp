// Fuzzes the editor's value syntax: the JSON and markup token scans cover the text in
// order; json_error accepts exactly what the scanner accepts; reindent_json gives back text
// it refuses unchanged, and lays out valid JSON as valid JSON with the same tokens, the
// compact and pretty layouts converting into each other and a second pass changing
// nothing; classification and the markup re-indenter take any text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "components/syntax/syntax.h"
#include "db/base/json_scan.h"
#include "support/fuzz_input.h"

namespace {

using tavoln::fuzz::check;
using namespace tavoln;

void check_tokens(const std::vector<db::SqlToken>& tokens, std::string_view text) {
  std::uint64_t at = 0;
  for (const db::SqlToken& t : tokens) {
    check(t.start >= at && t.end > t.start && t.end <= text.size(),
          "tokens in order, inside the text");
    at = t.end;
  }
}

// The text's JSON tokens other than white space.
std::vector<std::string_view> significant(std::string_view text) {
  std::vector<std::string_view> out;
  for (const db::JsonToken& t : db::lex_json(text))
    if (t.kind != db::JsonTokenKind::Whitespace) out.push_back(t.text(text));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_tokens(ui::tokenize_json(text), text);
  check_tokens(ui::tokenize_markup(text), text);
  (void)ui::detect_syntax(text, "");
  (void)ui::detect_syntax(text, "jsonb");
  (void)ui::reindent_markup(text);

  const auto error = ui::json_error(text);
  check(error.has_value() == db::check_json(text).has_value(), "json_error follows the scanner");
  const std::string pretty = ui::reindent_json(text, true);
  const std::string compact = ui::reindent_json(text, false);
  if (error) {
    check(pretty == text && compact == text, "text that is not JSON comes back unchanged");
    return 0;
  }
  check(!ui::json_error(pretty) && !ui::json_error(compact), "laid-out JSON is valid");
  const auto tokens = significant(text);
  check(significant(pretty) == tokens && significant(compact) == tokens, "layout keeps the tokens");
  check(ui::reindent_json(pretty, false) == compact && ui::reindent_json(compact, true) == pretty,
        "the layouts convert into each other");
  check(ui::reindent_json(pretty, true) == pretty && ui::reindent_json(compact, false) == compact,
        "a second pass changes nothing");
  return 0;
}
