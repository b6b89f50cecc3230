// Fuzzes the JSON scanner and the store's tree on top of it: no crash; events inside the text,
// in order and well nested; decoded strings valid UTF-8; error positions as json_line_column
// counts them; the lexer covering any text and splitting valid text as the scanner reads it;
// the store agreeing with the scanner; and valid text printed back from its events scanning
// to the same events.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/base/json_scan.h"
#include "db/base/utf8.h"
#include "store/json.h"

namespace {

using namespace tavoln::db;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

struct Scan {
  std::vector<JsonEvent> events;  // text views copied into `texts`
  std::vector<std::string> texts;
  std::optional<JsonScanError> error;
  bool integer_past_double = false;  // the store's tree has no place for one
};

Scan scan(std::string_view text) {
  Scan out;
  JsonScanner scanner(text);
  std::string open;  // what the events opened, to check their nesting
  bool expect_key = false;
  std::size_t prev_end = 0;
  for (std::size_t n = 0;; ++n) {
    check(n <= text.size() + 2, "every event moves on");
    auto e = scanner.next();
    if (!e) {
      out.error = e.error();
      check(e.error().offset <= text.size(), "error inside the text");
      check(e.error().at == json_line_column(text, e.error().offset), "error position as counted");
      auto again = scanner.next();
      check(!again && again.error().kind == e.error().kind &&
                again.error().offset == e.error().offset,
            "an error stays");
      return out;
    }
    if (e->kind == JsonEvent::Kind::End) {
      check(open.empty() && e->begin == text.size(), "the end comes after the whole value");
      check(scanner.next()->kind == JsonEvent::Kind::End, "the end stays");
      return out;
    }
    check(e->begin >= prev_end && e->begin < e->end && e->end <= text.size(), "events in order");
    check(e->last == json_line_column(text, e->end - 1), "event position as counted");
    prev_end = e->end;
    const bool in_object = !open.empty() && open.back() == '{';
    const bool closing =
        e->kind == JsonEvent::Kind::EndObject || e->kind == JsonEvent::Kind::EndArray;
    if (in_object && !closing)
      check((e->kind == JsonEvent::Kind::Key) == expect_key, "keys and values alternate");
    if (!in_object) check(e->kind != JsonEvent::Kind::Key, "keys only in objects");
    switch (e->kind) {
      case JsonEvent::Kind::BeginObject:
      case JsonEvent::Kind::BeginArray:
        open += text[e->begin];
        check(open.size() <= kJsonMaxDepth && scanner.depth() == open.size(), "depth");
        check(text[e->begin] == (e->kind == JsonEvent::Kind::BeginObject ? '{' : '['),
              "opening bracket");
        break;
      case JsonEvent::Kind::EndObject:
      case JsonEvent::Kind::EndArray:
        check(!open.empty() && open.back() == (e->kind == JsonEvent::Kind::EndObject ? '{' : '['),
              "nesting");
        check(in_object ? expect_key : true, "an object closes after a value");
        open.pop_back();
        break;
      case JsonEvent::Kind::Key:
      case JsonEvent::Kind::String:
        check(is_valid_utf8(e->text), "decoded text is UTF-8");
        check(text[e->begin] == '"' && text[e->end - 1] == '"', "strings are quoted");
        break;
      case JsonEvent::Kind::Number: {
        check(e->text == text.substr(e->begin, e->end - e->begin), "a number is its own text");
        check(e->integer == (e->text.find_first_of(".eE") == std::string_view::npos),
              "integer flag");
        if (!e->integer) check(json_number_value(e->text).has_value(), "fractions fit a double");
        else if (!json_number_value(e->text)) out.integer_past_double = true;
        break;
      }
      default: break;
    }
    if (e->kind == JsonEvent::Kind::Key) expect_key = false;
    else if (!open.empty() && open.back() == '{') expect_key = true;
    if (e->kind == JsonEvent::Kind::BeginObject) expect_key = true;
    out.events.push_back(*e);
    out.texts.emplace_back(e->text);
  }
}

// Compact JSON of the events; numbers as they stood, strings escaped afresh.
std::string print(const Scan& s) {
  std::string out;
  bool need_comma = false;
  for (std::size_t i = 0; i < s.events.size(); ++i) {
    const JsonEvent& e = s.events[i];
    const bool closing =
        e.kind == JsonEvent::Kind::EndObject || e.kind == JsonEvent::Kind::EndArray;
    if (need_comma && !closing) out += ',';
    need_comma = !(e.kind == JsonEvent::Kind::BeginObject ||
                   e.kind == JsonEvent::Kind::BeginArray || e.kind == JsonEvent::Kind::Key);
    switch (e.kind) {
      case JsonEvent::Kind::BeginObject: out += '{'; break;
      case JsonEvent::Kind::EndObject: out += '}'; break;
      case JsonEvent::Kind::BeginArray: out += '['; break;
      case JsonEvent::Kind::EndArray: out += ']'; break;
      case JsonEvent::Kind::True: out += "true"; break;
      case JsonEvent::Kind::False: out += "false"; break;
      case JsonEvent::Kind::Null: out += "null"; break;
      case JsonEvent::Kind::Number: out += s.texts[i]; break;
      case JsonEvent::Kind::Key:
      case JsonEvent::Kind::String: {
        out += '"';
        for (unsigned char c : s.texts[i]) {
          if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
          } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
          } else {
            out += static_cast<char>(c);
          }
        }
        out += '"';
        if (e.kind == JsonEvent::Kind::Key) out += ':';
        break;
      }
      case JsonEvent::Kind::End: break;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::size_t at = 0;
  std::vector<std::pair<std::size_t, std::size_t>> lexed;
  for (const JsonToken& t : lex_json(text)) {
    check(t.begin == at && t.end > t.begin && t.end <= text.size(), "tokens cover the text");
    at = t.end;
    std::string_view s = t.text(text);
    if (t.kind != JsonTokenKind::Whitespace && s != ":" && s != ",")
      lexed.emplace_back(t.begin, t.end);
  }
  check(at == text.size(), "tokens reach the end");

  const Scan s = scan(text);
  check(check_json(text).has_value() == s.error.has_value(), "check_json agrees with the events");

  auto tree = tavoln::parse_json(text);
  if (s.error) {
    // An integer past the double range stops the store first.
    check(!tree && (s.integer_past_double || tree.error() == json_error_message(*s.error)),
          "the store reports the scanner's error");
    return 0;
  }
  check(tree.has_value() != s.integer_past_double, "the store reads what the scanner reads");

  std::vector<std::pair<std::size_t, std::size_t>> scanned;
  for (const JsonEvent& e : s.events) scanned.emplace_back(e.begin, e.end);
  check(lexed == scanned, "the lexer splits valid text as the scanner reads it");

  const Scan again = scan(print(s));
  check(!again.error && again.events.size() == s.events.size(), "printed events scan again");
  for (std::size_t i = 0; i < s.events.size(); ++i) {
    check(again.events[i].kind == s.events[i].kind && again.texts[i] == s.texts[i] &&
              again.events[i].integer == s.events[i].integer,
          "printed events read back the same");
  }
  return 0;
}
