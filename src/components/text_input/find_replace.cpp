// Find, replace and format over the editor model; matches are recomputed on each call.
#include "components/text_input/find_replace.h"

#include <algorithm>

#include <fmt/format.h>

#include "components/syntax/boundaries.h"
#include "db/base/ascii.h"
#include "db/base/messages.h"
#include "db/sql/formatter.h"

namespace tavoln::ui {

namespace {

// REQUIRES i + needle.size() <= text.size(). Folding compares byte with byte, so a match is as
// long as the needle in either mode.
bool equal_at(std::string_view text, std::size_t i, std::string_view needle, bool match_case) {
  for (std::size_t k = 0; k < needle.size(); ++k) {
    char a = text[i + k], b = needle[k];
    if (match_case ? a != b : db::ascii_to_lower(a) != db::ascii_to_lower(b)) return false;
  }
  return true;
}

}  // namespace

// Matches come in ascending order and do not overlap: "aa" in "aaaa" gives {0, 2} and {2, 4}. The
// boundary tests at both ends refuse a match that would cut a character in two.
std::vector<ByteRange> find_matches(std::string_view text, std::string_view needle,
                                    bool match_case) {
  std::vector<ByteRange> out;
  // An empty needle would match everywhere and advance i by zero, so the loop would not end.
  if (needle.empty() || needle.size() > text.size()) return out;
  std::size_t i = 0;
  while (i + needle.size() <= text.size()) {
    if (equal_at(text, i, needle, match_case) && is_char_boundary(text, i) &&
        is_char_boundary(text, i + needle.size())) {
      out.push_back({i, i + needle.size()});
      i += needle.size();
    } else {
      ++i;
    }
  }
  return out;
}

std::optional<std::string> find_seed(const TextInput& editor) {
  if (editor.selection.empty()) return std::nullopt;
  std::string s = editor.text.substr(editor.selection.start, editor.selection.size());
  // A selection that spans lines gives no seed.
  if (s.find('\n') != std::string::npos) return std::nullopt;
  return s;
}

void select_match(TextInput& editor, std::string_view needle, bool match_case, int direction) {
  auto matches = find_matches(editor.text, needle, match_case);
  if (matches.empty()) {
    if (editor.on_redraw) editor.on_redraw();
    return;
  }
  std::size_t c = editor.caret();
  // Start of the selection, counted back from the caret: with the caret at 7 and 3 bytes selected,
  // s is 4. Without a selection it is the caret itself.
  std::size_t s = editor.selection.empty()
                      ? c
                      : (c >= editor.selection.size() ? c - editor.selection.size() : 0);
  const ByteRange* pick = nullptr;
  // Searching from s and not from the caret lets a match that is already selected stay selected
  // while it still fits.
  if (direction == 0) {
    for (const auto& m : matches) {
      if (m.start >= s) {
        pick = &m;
        break;
      }
    }
    if (!pick) pick = &matches.front();
  } else if (direction > 0) {
    // Starting at the caret passes over a match that ends there. Past the last match the search
    // wraps to the first.
    for (const auto& m : matches) {
      if (m.start >= c) {
        pick = &m;
        break;
      }
    }
    if (!pick) pick = &matches.front();
  } else {
    // No break, so the last match that qualifies wins. With matches 0-3, 4-7 and 8-11 and the last
    // one selected, c is 11 and s is 8, so 4-7 is picked; before the first match it wraps to the
    // last.
    for (const auto& m : matches) {
      if (m.end < std::max<std::size_t>(c, 1) && m.start < s) pick = &m;
    }
    if (!pick) pick = &matches.back();
  }
  editor.select_range(pick->start, pick->end);
}

void replace_current(TextInput& editor, std::string_view needle, std::string_view replacement,
                     bool match_case) {
  std::string with(replacement);
  auto matches = find_matches(editor.text, needle, match_case);
  std::size_t c = editor.caret();
  // Only a match that ends at the caret and is as long as the selection counts as current.
  // Otherwise nothing is replaced and the call just moves on to the next match.
  auto it = std::find_if(matches.begin(), matches.end(), [&](const ByteRange& m) {
    return m.end == c && m.size() == editor.selection.size();
  });
  if (it != matches.end() && !editor.read_only) {
    std::size_t a = floor_char_boundary(editor.text, it->start);
    std::size_t b = std::max(a, floor_char_boundary(editor.text, it->end));
    // The undo state has to be recorded while the old text is still in place.
    editor.push_undo(true);
    editor.replace_range({a, b}, with);
  }
  // The edit makes the offsets in `matches` stale, so select_match() searches the text anew.
  select_match(editor, needle, match_case, 1);
}

std::optional<std::string> replace_all_matches(TextInput& editor, std::string_view needle,
                                               std::string_view replacement, bool match_case) {
  auto matches = find_matches(editor.text, needle, match_case);
  if (matches.empty()) return std::nullopt;
  std::string out;
  out.reserve(editor.text.size());
  std::size_t at = 0;
  // Copies the gap before each match, then the replacement. Matches were all found in the old
  // text, so inserted text is not searched again: replacing "a" with "aa" in "aba" gives "aabaa".
  for (const auto& m : matches) {
    out.append(editor.text, at, m.start - at);
    out.append(replacement);
    at = m.end;
  }
  out.append(editor.text, at, std::string::npos);
  editor.replace_all(out);
  const char* s = db::plural_s(matches.size());
  return fmt::format("{} ocorrência{} substituída{} (Ctrl+Z desfaz)", matches.size(), s, s);
}

// Returns false only when nothing is selected and the whole text is blank. True does not mean that
// the text changed.
bool format_editor_sql(TextInput& editor) {
  if (editor.selection.empty()) {
    const std::string t = editor.text.str();
    bool blank = std::all_of(
        t.begin(), t.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
    if (blank) return false;
    std::string formatted = db::format_sql(t);
    // Text that is already formatted is left alone, with no edit made.
    if (formatted != t) editor.replace_all(formatted);
    return true;
  }
  std::string formatted =
      db::format_sql(editor.text.substr(editor.selection.start, editor.selection.size()));
  // Trailing blanks and line breaks are dropped so that the formatted piece joins directly to
  // whatever follows the selection.
  while (!formatted.empty() && (formatted.back() == ' ' || formatted.back() == '\t' ||
                                formatted.back() == '\n' || formatted.back() == '\r')) {
    formatted.pop_back();
  }
  if (!editor.read_only) {
    editor.push_undo(true);
    editor.replace_range(editor.selection, formatted);
  }
  return true;
}

}  // namespace tavoln::ui
