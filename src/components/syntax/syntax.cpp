// JSON and markup scans, value classification, the JSON check and the re-indenters. The
// JSON parts stand on db/base/json_scan (its lexer and strict scanner).
#include "components/syntax/syntax.h"

#include <algorithm>

#include "components/syntax/boundaries.h"
#include "db/base/ascii.h"
#include "db/base/json_scan.h"

namespace tavoln::ui {

namespace {

using db::SqlToken;
using db::TokenKind;

// Works on one whole value at a time, in free functions that keep no state between calls. The JSON
// side leaves the grammar to db: tokenize_json maps its lexer's tokens onto the SQL token kinds,
// and detect_syntax and reindent_json ask the strict check before they act on the content as JSON.
// The markup side has no validity check: tokenize_markup and reindent_markup each look for angle
// brackets on their own and accept unclosed input. In reindent_markup a first loop cuts the text
// into items and a second one lays them out through push_indented_line.
bool json_ws(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool markup_ws(char c) { return json_ws(c); }

// Elements that have no closing tag, so the re-indenter must not open a level for them. The
// comparison is exact, hence is_void needs a lower-case name, which xml_tag_name delivers.
constexpr std::string_view kVoidElements[] = {"area",  "base",   "br",    "col",  "embed",
                                              "hr",    "img",    "input", "link", "meta",
                                              "param", "source", "track", "wbr"};

bool is_void(std::string_view name) {
  return std::find(std::begin(kVoidElements), std::end(kVoidElements), name) !=
         std::end(kVoidElements);
}

}  // namespace

// --- token scans ---------------------------------------------------------------------------------

std::vector<SqlToken> tokenize_json(std::string_view t) {
  std::vector<SqlToken> out;
  for (const db::JsonToken& j : db::lex_json(t)) {
    TokenKind kind = TokenKind::Identifier;
    switch (j.kind) {
      case db::JsonTokenKind::Whitespace: kind = TokenKind::Whitespace; break;
      case db::JsonTokenKind::Punctuation: kind = TokenKind::Punctuation; break;
      case db::JsonTokenKind::Number: kind = TokenKind::Number; break;
      case db::JsonTokenKind::String: {
        // A string is a key when the next non-blank byte is a colon. In {"a" : "b"} the scan from
        // "a" skips the blank and meets ':', so it is a key; from "b" it meets '}', so it is a
        // value.
        std::size_t q = j.end;
        while (q < t.size() && json_ws(t[q])) ++q;
        kind = q < t.size() && t[q] == ':' ? TokenKind::QuotedIdentifier : TokenKind::String;
        break;
      }
      case db::JsonTokenKind::Word: {
        std::string_view w = j.text(t);
        kind =
            w == "true" || w == "false" || w == "null" ? TokenKind::Keyword : TokenKind::Identifier;
        break;
      }
    }
    out.push_back({j.begin, j.end, kind});
  }
  return out;
}

// The tokens cover the text without gaps, as each branch moves p forward. <p id="x"> gives '<'
// punctuation, p keyword, white space, id attribute name, '=' punctuation, "x" string and '>'
// punctuation.
std::vector<SqlToken> tokenize_markup(std::string_view t) {
  std::vector<SqlToken> out;
  std::size_t p = 0;
  auto push = [&](std::size_t a, std::size_t b, TokenKind k) {
    // Empty ranges are dropped: a bare "<>" has no tag name between its brackets.
    if (b > a) out.push_back({a, b, k});
  };
  while (p < t.size()) {
    std::size_t s = p;
    if (t.substr(p, 4) == "<!--") {
      // The search starts after the four opening bytes, so their dashes cannot serve as the end
      // mark. An unclosed comment takes the rest of the text.
      auto e = t.find("-->", p + 4);
      p = e == std::string_view::npos ? t.size() : e + 3;
      push(s, p, TokenKind::Comment);
    } else if (t[p] == '<') {
      ++p;
      if (p < t.size() && (t[p] == '!' || t[p] == '/' || t[p] == '?')) ++p;
      push(s, p, TokenKind::Punctuation);
      std::size_t n = p;
      while (p < t.size() && !markup_ws(t[p]) && t[p] != '/' && t[p] != '>') ++p;
      push(n, p, TokenKind::Keyword);
      // Stopping at '<' keeps an unclosed tag from swallowing the one after it: in "<a <b>" the
      // second bracket goes back to the outer loop and starts a new tag.
      while (p < t.size() && t[p] != '<') {
        std::size_t a = p;
        char c = t[p];
        if (markup_ws(c)) {
          while (p < t.size() && markup_ws(t[p])) ++p;
          push(a, p, TokenKind::Whitespace);
        } else if (c == '"' || c == '\'') {
          // A quoted value may hold '<' and '>', which is why it is jumped over as a whole.
          // Without its closing quote it runs to the end of the text.
          auto e = t.find(c, p + 1);
          p = e == std::string_view::npos ? t.size() : e + 1;
          push(a, p, TokenKind::String);
        } else if (c == '/' || c == '=') {
          push(a, ++p, TokenKind::Punctuation);
        } else if (c == '>') {
          push(a, ++p, TokenKind::Punctuation);
          break;
        } else {
          while (p < t.size() && !markup_ws(t[p]) && t[p] != '"' && t[p] != '\'' && t[p] != '/' &&
                 t[p] != '<' && t[p] != '=' && t[p] != '>') {
            ++p;
          }
          push(a, p, TokenKind::QuotedIdentifier);
        }
      }
    } else {
      auto e = t.find('<', p);
      p = e == std::string_view::npos ? t.size() : e;
      push(s, p, TokenKind::Identifier);
    }
  }
  return out;
}

// --- classification and checks ------------------------------------------------------------------

TextSyntax detect_syntax(std::string_view text, std::string_view type_name) {
  // Content is tried first, from the strictest sign to the weakest, and the column type decides
  // only when the text itself shows nothing.
  auto first = std::find_if(text.begin(), text.end(), [](char c) {
    return !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v');
  });
  // Only objects and arrays count as JSON by content. A bare 42 or "x" is valid JSON too, but
  // would turn ordinary numbers and quoted text into JSON.
  if (first != text.end() && (*first == '{' || *first == '[') && !json_error(text))
    return TextSyntax::Json;
  std::string low = db::ascii_lower(text);
  if (low.find("<!doctype") != std::string::npos) return TextSyntax::Markup;
  // A closing tag needs a letter right after "</" and a '>' somewhere later, so "</ b" does not
  // count. The lower-cased copy lets </DIV> match as well.
  for (std::size_t i = low.find("</"); i != std::string::npos; i = low.find("</", i + 1)) {
    if (i + 2 < low.size() && low[i + 2] >= 'a' && low[i + 2] <= 'z' &&
        low.find('>', i + 3) != std::string::npos) {
      return TextSyntax::Markup;
    }
  }
  // Void elements have no closing tag to find, so they are matched by name plus a delimiter. In
  // "a<br>b" the name starts at 2, e is 4 and text[4] is '>', which means markup; "<columns>"
  // fails because "col" is followed by 'u'.
  for (std::size_t i = text.find('<'); i != std::string::npos; i = text.find('<', i + 1)) {
    for (auto name : kVoidElements) {
      std::size_t e = i + 1 + name.size();
      if (e < text.size() && text.substr(i + 1, name.size()) == name) {
        char c = text[e];
        if (c == '\t' || c == '\n' || c == ' ' || c == '/' || c == '>') return TextSyntax::Markup;
      }
    }
  }
  // The fallback looks for a substring, so jsonb counts as JSON. It applies to text that failed
  // the check above too, which lets the caller show the JSON error.
  std::string type = db::ascii_upper(type_name);
  if (type.find("JSON") != std::string::npos) return TextSyntax::Json;
  if (type.find("HTML") != std::string::npos || type.find("XML") != std::string::npos)
    return TextSyntax::Markup;
  return TextSyntax::Plain;
}

std::optional<std::string> json_error(std::string_view text) {
  if (auto e = db::check_json(text)) return db::json_error_message_pt(*e);
  return std::nullopt;
}

// White space outside strings goes, and the layout is put around the punctuation; strings,
// numbers and words are copied as they stand. Only one valid JSON value is laid out, so the
// nesting is at most db::kJsonMaxDepth: pretty output grows with depth times size, and a
// value nested 100 000 deep would need gigabytes. Anything else comes back as it is.
std::string reindent_json(std::string_view text, bool pretty) {
  // A filled result is the error, not the parsed value, so this branch is the refusal.
  if (db::check_json(text)) return std::string(text);
  return reindent_valid_json(text, pretty);
}

// One pass over the tokens, one behind the lexer: a bracket's layout depends on the token
// after it. Megabytes of JSON are laid out without a list of their tokens.
std::string reindent_valid_json(std::string_view text, bool pretty) {
  std::size_t at = 0;
  // Views point into `text`, and an empty view marks the end, which stops the loop below.
  const auto next_token = [&]() -> std::string_view {
    while (at < text.size()) {
      const db::JsonToken t = db::lex_json_token(text, at);
      at = t.end;
      if (t.kind != db::JsonTokenKind::Whitespace) return t.text(text);
    }
    return {};
  };
  std::string out;
  out.reserve(text.size());
  std::size_t level = 0;
  auto newline = [&] {
    out.push_back('\n');
    out.append(2 * level, ' ');
  };
  std::string_view prev, s = next_token();
  while (!s.empty()) {
    const std::string_view next = next_token();
    // A string token carries its quotes, so the string "{" is three bytes long and never matches a
    // bracket here. For {"a":[]} pretty output breaks after '{', writes "a": [] on one line
    // because '[' sees its closer next, and breaks again before '}'.
    if (s == "{" || s == "[") {
      out += s;
      ++level;
      std::string_view closer = s == "{" ? "}" : "]";
      if (pretty && next != closer) newline();
    } else if (s == ",") {
      out += s;
      if (pretty) newline();
    } else if (s == ":") {
      out += pretty ? ": " : ":";
    } else if (s == "}" || s == "]") {
      // The level drops before the line break, so the closer lines up with the line that opened
      // it. The test keeps the unsigned level from wrapping below zero.
      if (level > 0) --level;
      std::string_view opener = s == "}" ? "{" : "[";
      if (pretty && prev != opener) newline();
      out += s;
    } else {
      out += s;
    }
    prev = s;
    s = next;
  }
  return out;
}

// Skips leading '<' and '/' and reads up to white space, '/' or '>': "</DIV >" gives "div". A '!'
// or '?' stays in the name, as in "!doctype".
std::string xml_tag_name(std::string_view tag) {
  std::size_t i = 0;
  while (i < tag.size() && (tag[i] == '<' || tag[i] == '/')) ++i;
  std::size_t e = i;
  while (e < tag.size()) {
    std::size_t len = 1;
    char32_t c = decode_utf8(tag, e, len);
    if (is_white_space(c) || c == '/' || c == '>') break;
    // Moves by whole characters so that a multi-byte name is not cut; an invalid byte has length
    // 1, so the loop still advances.
    e += len;
  }
  return db::ascii_lower(tag.substr(i, e - i));
}

// The line break goes before each line except the first, so the result has no trailing one.
void push_indented_line(std::string& out, std::size_t level, std::string_view line) {
  if (!out.empty()) out.push_back('\n');
  out.append(2 * level, ' ');
  out += line;
}

std::string reindent_markup(std::string_view text) {
  enum class Kind { Open, Close, Standalone, Text };
  struct Item {
    Kind kind;
    std::string_view s;
    std::string name;
  };
  // Items hold views into `text`; only the tag name is a copy.
  std::vector<Item> items;
  std::size_t p = 0;
  while (p < text.size()) {
    std::size_t s = p;
    if (text.substr(p, 4) == "<!--") {
      auto e = text.find("-->", p + 4);
      p = e == std::string_view::npos ? text.size() : e + 3;
      items.push_back({Kind::Standalone, text.substr(s, p - s), {}});
    } else if (text[p] == '<') {
      // Tracks the open quote so that a '>' inside an attribute, as in <a title="x>y">, does not
      // end the tag.
      char quote = 0;
      ++p;
      while (p < text.size()) {
        char c = text[p++];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      std::string_view tag = text.substr(s, p - s);
      std::string name = xml_tag_name(tag);
      Kind k = Kind::Open;
      if (tag.starts_with("</")) k = Kind::Close;
      else if (tag.starts_with("<!") || tag.starts_with("<?") || tag.ends_with("/>") ||
               is_void(name))
        k = Kind::Standalone;
      items.push_back({k, tag, std::move(name)});
    } else {
      auto e = text.find('<', p);
      p = e == std::string_view::npos ? text.size() : e;
      std::string_view t = text.substr(s, p - s);
      bool blank = std::all_of(t.begin(), t.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
      });
      // Blank text between tags is dropped, since the new line breaks take its place.
      if (!blank) items.push_back({Kind::Text, t, {}});
    }
  }
  // The back is trimmed in both modes. `front` is false for the lines of a script or style body,
  // whose own indentation must survive.
  auto trim = [](std::string_view s, bool front) {
    auto ws = [](char c) {
      return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    while (front && !s.empty() && ws(s.front())) s.remove_prefix(1);
    return s;
  };
  std::string out;
  std::size_t depth = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    switch (it.kind) {
      case Kind::Open:
        // A script or style body keeps its own lines (below), even when short.
        if (it.name != "style" && it.name != "script" && i + 2 < items.size() &&
            items[i + 1].kind == Kind::Text && items[i + 2].kind == Kind::Close &&
            items[i + 2].name == it.name) {
          // An element with nothing but text stays on one line: "<b> x </b>" becomes "<b>x</b>".
          // The text and closing items are consumed here, so depth does not change.
          push_indented_line(out, depth,
                             std::string(it.s) + std::string(trim(items[i + 1].s, true)) +
                                 std::string(items[i + 2].s));
          i += 2;
          break;
        }
        push_indented_line(out, depth, it.s);
        if ((it.name == "style" || it.name == "script") && i + 1 < items.size() &&
            items[i + 1].kind == Kind::Text) {
          std::string_view body = trim(items[i + 1].s, true);
          std::size_t a = 0;
          while (a <= body.size()) {
            std::size_t nl = body.find('\n', a);
            std::string_view line =
                body.substr(a, nl == std::string_view::npos ? std::string_view::npos : nl - a);
            if (line.ends_with('\r')) line.remove_suffix(1);
            push_indented_line(out, depth + 1, trim(line, false));
            if (nl == std::string_view::npos) break;
            a = nl + 1;
          }
          // The body has been written already; without this step it would come out again as
          // collapsed text.
          ++i;
        }
        ++depth;
        break;
      case Kind::Close:
        // A stray closing tag at the top level stays at depth 0 instead of wrapping the unsigned
        // counter.
        if (depth > 0) --depth;
        push_indented_line(out, depth, it.s);
        break;
      case Kind::Standalone: push_indented_line(out, depth, it.s); break;
      case Kind::Text: {
        // Runs of white space, Unicode ones included, become one blank, so line breaks inside the
        // text are lost. decode_utf8 sets `len` in each loop condition before it is added.
        std::string joined;
        std::size_t k = 0;
        while (k < it.s.size()) {
          std::size_t len = 1;
          while (k < it.s.size() && is_white_space(decode_utf8(it.s, k, len))) k += len;
          std::size_t w = k;
          while (k < it.s.size() && !is_white_space(decode_utf8(it.s, k, len))) k += len;
          if (k > w) {
            if (!joined.empty()) joined.push_back(' ');
            joined += it.s.substr(w, k - w);
          }
        }
        push_indented_line(out, depth, joined);
        break;
      }
    }
  }
  return out;
}

}  // namespace tavoln::ui
