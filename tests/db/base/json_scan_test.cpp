// The JSON scanner: its faults and where it finds them, the events of valid text, the depth
// limit, number texts and values, and the lenient lexer agreeing with the scanner.
#include "db/base/json_scan.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {

using K = JsonErrorKind;

// The events of a valid text in a short form: { } [ ] k:key s:string n:number i:integer
// t f z(null).
std::string events_of(std::string_view text) {
  // Joins the events with single spaces. An error is returned as text too, so a valid case that
  // fails shows its message in the comparison.
  JsonScanner scanner(text);
  std::string out;
  for (;;) {
    auto e = scanner.next();
    if (!e) return "error: " + json_error_message(e.error());
    if (!out.empty() && e->kind != JsonEvent::Kind::End) out += ' ';
    switch (e->kind) {
      case JsonEvent::Kind::BeginObject: out += '{'; break;
      case JsonEvent::Kind::EndObject: out += '}'; break;
      case JsonEvent::Kind::BeginArray: out += '['; break;
      case JsonEvent::Kind::EndArray: out += ']'; break;
      case JsonEvent::Kind::Key: out += "k:" + std::string(e->text); break;
      case JsonEvent::Kind::String: out += "s:" + std::string(e->text); break;
      // A number counts as an integer when its literal has neither fraction nor exponent; "2e0" is
      // therefore "n:".
      case JsonEvent::Kind::Number: out += (e->integer ? "i:" : "n:") + std::string(e->text); break;
      case JsonEvent::Kind::True: out += 't'; break;
      case JsonEvent::Kind::False: out += 'f'; break;
      case JsonEvent::Kind::Null: out += 'z'; break;
      case JsonEvent::Kind::End: return out;
    }
  }
}

TEST(JsonScan, FaultsAndWhereTheyAreFound) {
  // Offsets are zero-based bytes, while lines and columns start at 1. At the end of the text there
  // is no byte to point at, so the column is the number of bytes on the last line: "[1," ends at
  // column 3, but the bracket in "[1,]", also at offset 3, is in column 4. Columns count bytes
  // too, so an "é" before the fault adds two.
  struct Case {
    std::string text;
    JsonErrorKind kind;
    std::size_t offset;
    std::uint32_t line, column;
  };
  const std::string deep = std::string(kJsonMaxDepth + 1, '[');
  // Objects and arrays count towards the same limit. The pairs fill it exactly, which needs an
  // even kJsonMaxDepth, and the final "{" is one too many; it sits two bytes before the end.
  const std::string deep_mixed = [] {
    std::string s;
    for (std::size_t i = 0; i < kJsonMaxDepth / 2; ++i) s += "{\"a\":[";
    return s + "{}";
  }();
  // Some faults are known only once a whole piece is read, and are placed on its last byte.
  // "[1e999, 2]" is out of range at offset 5, the last 9, and a lone low surrogate is reported at
  // its fourth hex digit. A bad hex digit or a missing second escape is reported at the byte that
  // breaks the form.
  const std::vector<Case> cases = {
      // structure
      {"", K::EofWhileValue, 0, 1, 0},
      {"[\n", K::EofWhileList, 2, 2, 0},
      {"{\"a\"", K::EofWhileObject, 4, 1, 4},
      {"{\"a\":", K::EofWhileValue, 5, 1, 5},
      {"[1,", K::EofWhileValue, 3, 1, 3},
      {"[1,]", K::TrailingComma, 3, 1, 4},
      {"{\"a\":1,}", K::TrailingComma, 7, 1, 8},
      {"{1:2}", K::KeyMustBeString, 1, 1, 2},
      {"{\"a\" 1}", K::ExpectedColon, 5, 1, 6},
      {"[1 2]", K::ExpectedCommaOrBracket, 3, 1, 4},
      {"{\"a\":1 \"b\"}", K::ExpectedCommaOrBrace, 7, 1, 8},
      {"[1,\n  x]", K::ExpectedValue, 6, 2, 3},
      {"[1,\f2]", K::ExpectedValue, 3, 1, 4},  // a form feed is no JSON white space
      {"tru", K::EofWhileValue, 3, 1, 3},
      {"nul!", K::ExpectedIdent, 3, 1, 4},
      // trailing text
      {"1 2", K::TrailingCharacters, 2, 1, 3},
      {"{}\n\n  x", K::TrailingCharacters, 6, 3, 3},
      {"truex", K::TrailingCharacters, 4, 1, 5},
      // depth: the container past the limit is refused where it opens
      {deep, K::RecursionLimit, kJsonMaxDepth, 1, kJsonMaxDepth + 1},
      {deep_mixed, K::RecursionLimit, deep_mixed.size() - 2, 1,
       std::uint32_t(deep_mixed.size() - 1)},
      // strings
      {"\"abc", K::EofWhileString, 4, 1, 4},
      {"\"a\\", K::EofWhileString, 3, 1, 3},
      {"\"a\\qb\"", K::InvalidEscape, 3, 1, 4},
      {"\"\\u12x4\"", K::InvalidEscape, 5, 1, 6},
      {"\"\\u12", K::EofWhileString, 5, 1, 5},
      {"\"a\tb\"", K::ControlCharacter, 2, 1, 3},
      {"\"a\nb\"", K::ControlCharacter, 2, 1, 3},
      {"\"\\udc00\"", K::LoneSurrogate, 6, 1, 7},
      {"\"\\ud800\\u0041\"", K::LoneSurrogate, 12, 1, 13},
      {"\"\\ud800x\"", K::UnexpectedEndOfHexEscape, 7, 1, 8},
      {"\"\\ud800", K::EofWhileString, 7, 1, 7},
      // invalid UTF-8 inside a string, at its first byte; outside one it starts no value
      {"\"a\xff\"", K::InvalidUtf8, 2, 1, 3},
      {"\"\xC0\xAF\"", K::InvalidUtf8, 1, 1, 2},          // overlong '/'
      {"\"\xED\xA0\x80\"", K::InvalidUtf8, 1, 1, 2},      // a surrogate
      {"\"\xF4\x90\x80\x80\"", K::InvalidUtf8, 1, 1, 2},  // past U+10FFFF
      {"[\"\xC3\xA9\", \"\xE2\x82\"]", K::InvalidUtf8, 8, 1, 9},  // cut short
      {"\xC3\xA9", K::ExpectedValue, 0, 1, 1},
      // numbers
      {"01", K::InvalidNumber, 1, 1, 2},
      {"[-01]", K::InvalidNumber, 3, 1, 4},
      {"-", K::InvalidNumber, 1, 1, 1},
      {"-x", K::InvalidNumber, 1, 1, 2},
      {"1.", K::InvalidNumber, 2, 1, 2},
      {"1.e5", K::InvalidNumber, 2, 1, 3},
      {"[1e+]", K::InvalidNumber, 4, 1, 5},
      {".5", K::ExpectedValue, 0, 1, 1},
      {"+1", K::ExpectedValue, 0, 1, 1},
      {"[1e999, 2]", K::NumberOutOfRange, 5, 1, 6},
      {"-1.5E+400", K::NumberOutOfRange, 8, 1, 9},
  };
  for (const Case& c : cases) {
    auto e = check_json(c.text);
    // check_json gives an error or nothing; the assertion must come before the error is read.
    ASSERT_TRUE(e) << c.text;
    EXPECT_EQ(json_error_text(e->kind), json_error_text(c.kind)) << c.text;
    EXPECT_EQ(e->offset, c.offset) << c.text;
    EXPECT_EQ(e->at, (JsonLineColumn{c.line, c.column})) << c.text << ": column " << e->at.column;
    // json_line_column has to reach the same place from the offset alone, including the special
    // column at the end of the text.
    EXPECT_EQ(e->at, json_line_column(c.text, e->offset)) << c.text;
  }
  EXPECT_EQ(json_error_message(*check_json("{} x")), "trailing characters at line 1 column 4");
}

// Builds the expected events for arrays nested to the given depth. Depth 2 gives "[ [ ] ]": the
// last bracket has no space after it, as in events_of.
std::string nested_arrays(std::size_t depth) {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += "[ ";
  for (std::size_t i = 0; i < depth; ++i) s += i + 1 < depth ? "] " : "]";
  return s;
}

TEST(JsonScan, ValidTextGivesItsPartsInOrder) {
  struct Case {
    std::string text;
    std::string events;
  };
  // 400 nines are far past the range of a double, yet the scanner accepts them. Its range check
  // concerns numbers with a fraction or an exponent.
  const std::string big = std::string(400, '9');
  // Repeated keys are reported each time, in source order, with no merging. The escape case ends
  // in a NUL, so its expected string needs the explicit length: 3 + 2 + 3 + 4 + 1 = 13 bytes. A
  // number too small for a double, such as 1e-400, is no error, and nesting of exactly
  // kJsonMaxDepth is allowed.
  const std::vector<Case> cases = {
      {" {\"b\": 1, \"a\": [true, false, null], \"b\": \"x\"} ",
       "{ k:b i:1 k:a [ t f z ] k:b s:x }"},
      {"[]", "[ ]"},
      {"{}", "{ }"},
      {R"("\"\\\/\b\f\n\r\t")", "s:\"\\/\b\f\n\r\t"},
      {R"("x\u00e9\u20AC\ud83d\ude00\u0000")",
       std::string("s:x\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\0", 13)},
      {"\"ação 😀\"", "s:ação 😀"},
      {"{\"k\\u0041\": 0}", "{ k:kA i:0 }"},
      // numbers keep their text; integers of any size are never out of range
      {"[0, -0, 18446744073709551616, -9223372036854775809]",
       "[ i:0 i:-0 i:18446744073709551616 i:-9223372036854775809 ]"},
      {big, "i:" + big},
      {"[1.5, -0.5e-3, 1E+2, 2e0, 1e-400]", "[ n:1.5 n:-0.5e-3 n:1E+2 n:2e0 n:1e-400 ]"},
      {std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']'),
       nested_arrays(kJsonMaxDepth)},
  };
  for (const Case& c : cases) EXPECT_EQ(events_of(c.text), c.events) << c.text;
}

TEST(JsonScan, EventsKnowTheirBytesAndWhereTheyEnd) {
  const std::string text = "{\n  \"k\": [1, 22],\n  \"s\": \"\\u00e9\"\n}";
  JsonScanner scanner(text);
  struct Want {
    JsonEvent::Kind kind;
    std::size_t begin, end;
    std::uint32_t line, column;
    std::size_t depth_after;
  };
  const Want wants[] = {
      {JsonEvent::Kind::BeginObject, 0, 1, 1, 1, 1}, {JsonEvent::Kind::Key, 4, 7, 2, 5, 1},
      {JsonEvent::Kind::BeginArray, 9, 10, 2, 8, 2}, {JsonEvent::Kind::Number, 10, 11, 2, 9, 2},
      {JsonEvent::Kind::Number, 13, 15, 2, 13, 2},   {JsonEvent::Kind::EndArray, 15, 16, 2, 14, 1},
      {JsonEvent::Kind::Key, 20, 23, 3, 5, 1},       {JsonEvent::Kind::String, 25, 33, 3, 15, 1},
      {JsonEvent::Kind::EndObject, 34, 35, 4, 1, 0}, {JsonEvent::Kind::End, 35, 35, 4, 1, 0},
  };
  for (const Want& w : wants) {
    auto e = scanner.next();
    ASSERT_TRUE(e) << json_error_message(e.error());
    EXPECT_EQ(e->kind, w.kind) << w.begin;
    EXPECT_EQ(e->begin, w.begin);
    EXPECT_EQ(e->end, w.end) << w.begin;
    EXPECT_EQ(e->last, (JsonLineColumn{w.line, w.column})) << w.begin;
    EXPECT_EQ(scanner.depth(), w.depth_after) << w.begin;
  }
  // After the end, and after an error, the scanner answers the same again.
  EXPECT_EQ(scanner.next()->kind, JsonEvent::Kind::End);
  JsonScanner bad("[1,]");
  // Skips "[" and the number. The comma makes no event of its own, so the third call meets the "]"
  // and fails.
  for (int i = 0; i < 2; ++i) (void)bad.next();
  EXPECT_EQ(bad.next().error().kind, K::TrailingComma);
  EXPECT_EQ(bad.next().error().kind, K::TrailingComma);
}

TEST(JsonNumberValue, NearestDoubleAndTheRangeEdges) {
  struct Case {
    std::string literal;
    std::optional<double> value;
  };
  // Range is judged on the value, not on the length of digits or exponent: a 1 with 400 zeros and
  // "e-400" is 1.0, and zero with a huge exponent stays zero. Too large gives no value, also for
  // integer literals that the scanner accepts; too small gives zero.
  const std::vector<Case> cases = {
      {"0", 0.0},
      {"-2.5e3", -2500.0},
      {"18446744073709551616", 18446744073709551616.0},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"1e309", std::nullopt},
      {"-1e309", std::nullopt},
      {"1" + std::string(309, '0'), std::nullopt},
      {"1" + std::string(400, '0') + "e-400", 1.0},
      {"1e-400", 0.0},
      {"0." + std::string(400, '0') + "1", 0.0},
      {"0e999999999999", 0.0},
  };
  for (const Case& c : cases) EXPECT_EQ(json_number_value(c.literal), c.value) << c.literal;
  // The sign survives underflow. It needs its own check because -0.0 == 0.0.
  EXPECT_TRUE(std::signbit(*json_number_value("-1e-400")));
}

// Hands the text over `step` bytes at a time.
class StepSource final : public JsonChunkSource {
 public:
  // Keeps only a view, so the text must outlive the source. The step must be above zero, or
  // append_to would keep answering true without moving on.
  StepSource(std::string_view text, std::size_t step) : text_(text), step_(step) {}
  // Adds to the end of the window and leaves what is already there. For 10 bytes and a step of 7
  // it appends 7, then 3, then returns false with the window untouched.
  bool append_to(std::string& window) override {
    if (pos_ >= text_.size()) return false;
    const std::size_t n = std::min(step_, text_.size() - pos_);
    window.append(text_.substr(pos_, n));
    pos_ += n;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t step_;
  std::size_t pos_ = 0;
};

// Every event with its bytes, position and text, then the error or the end, in full.
std::string full_trace(JsonScanner& scanner) {
  std::string out;
  for (;;) {
    auto e = scanner.next();
    if (!e) {
      const JsonScanError& err = e.error();
      return out + "error " + json_error_message(err) + " @" + std::to_string(err.offset);
    }
    // The text goes in brackets so that an empty one, or one with spaces at its edges, still shows
    // up in a comparison.
    out += std::to_string(static_cast<int>(e->kind)) + " " + std::to_string(e->begin) + "-" +
           std::to_string(e->end) + " " + std::to_string(e->last.line) + ":" +
           std::to_string(e->last.column) + " [" + std::string(e->text) + "]" +
           (e->integer ? "i" : "") + "\n";
    if (e->kind == JsonEvent::Kind::End) return out;
  }
}

TEST(JsonScan, StreamingReadsAsTheWholeText) {
  // Far longer than the largest step of 4096, so the string is spread over many chunks, and its
  // escape comes only at the very end.
  const std::string long_string = "\"" + std::string(70000, 'q') + "\\u00e9\"";
  // Includes texts that end or fail inside a literal, an escape, a surrogate pair or a UTF-8
  // sequence, where a scanner could mistake the end of a chunk for the end of the text.
  const std::vector<std::string> texts = {
      "",
      "  ",
      "[1, 2.5e3, -0, \"a\\\"b\", {\"k\": [true, false, null]}]",
      "{\"a\":\n {\"b\" :\r\n[\"\\ud83d\\ude00\", \"ação\"]}}  \n",
      "[" + long_string + ", 123456789012345678901234567890]",
      "[1,]",
      "{\"a\" 1}",
      "[\"\\ud83d\\u0041\"]",
      "[\"\\ud83d\"]",
      "[\"\xC3\"]",
      "[\"\xE2\x82\"]",
      "[\"\xE2\x82\xAC\"]",
      "[tru]",
      "[nul",
      "1e999",
      "[01]",
      "[1.]",
      "{\"a\":1} x",
      "[\"\t\"]",
      "[\"abc",
      "\"\\u12",
      std::string(kJsonMaxDepth + 1, '['),
  };
  for (const std::string& text : texts) {
    JsonScanner whole(text);
    const std::string want = full_trace(whole);
    // A step of 1 puts a chunk border between all neighbouring bytes. Each run needs a new source,
    // because the previous one has been read to its end or to the error.
    for (std::size_t step : {1, 2, 7, 4096}) {
      StepSource source(text, step);
      JsonScanner streamed(source);
      EXPECT_EQ(full_trace(streamed), want) << "step " << step << ": " << text.substr(0, 60);
    }
  }
}

TEST(JsonLex, AnyTextSplitsWithoutGapsAndValidTextAsTheScannerReadsIt) {
  const std::vector<std::string> texts = {
      "]]x",
      "{\"a\" :\f[1.2.3, truex, \"open \\\" quote",
      "\"a\\",
      " {\"k\": [1, -2.5e3, true, null, \"\\u00e9\"], \"\xC3\xA9\": {}} ",
      "[\"a,b:c\", \"[{}]\"]",
  };
  for (const std::string& text : texts) {
    // Each token must start where the one before it ended, and the last must end with the text, so
    // the tokens cover all bytes without gaps or overlaps.
    std::size_t at = 0;
    std::vector<std::pair<std::size_t, std::size_t>> lexed;
    for (const JsonToken& t : lex_json(text)) {
      EXPECT_EQ(t.begin, at) << text;
      EXPECT_GT(t.end, t.begin) << text;
      at = t.end;
      std::string_view s = t.text(text);
      // White space, colons and commas are left out because the scanner gives no events for them;
      // what remains should match its events one to one.
      if (t.kind != JsonTokenKind::Whitespace && s != ":" && s != ",")
        lexed.emplace_back(t.begin, t.end);
    }
    EXPECT_EQ(at, text.size()) << text;
    // An error means the text is invalid. The scanner would stop at the fault while the lexer goes
    // on, so only valid texts are compared.
    if (check_json(text)) continue;
    std::vector<std::pair<std::size_t, std::size_t>> scanned;
    JsonScanner scanner(text);
    for (auto e = scanner.next(); e && e->kind != JsonEvent::Kind::End; e = scanner.next())
      scanned.emplace_back(e->begin, e->end);
    EXPECT_EQ(lexed, scanned) << text;
  }
  // The lexer accepts what the scanner refuses: the form feed counts as white space, "1.2.3" stays
  // one number token over bytes 8 to 13, and "truex" is one word, not "true" and a rest.
  auto t = lex_json("{\"a\" :\f[1.2.3, truex]");
  ASSERT_EQ(t.size(), 11u);
  EXPECT_EQ(t[1].kind, JsonTokenKind::String);
  EXPECT_EQ(t[3].kind, JsonTokenKind::Punctuation);
  EXPECT_EQ(t[4].kind, JsonTokenKind::Whitespace);  // the form feed
  EXPECT_EQ(t[6].kind, JsonTokenKind::Number);
  EXPECT_EQ(t[6].end, 13u);
  EXPECT_EQ(t[9].kind, JsonTokenKind::Word);
}

}  // namespace
}  // namespace tavoln::db
