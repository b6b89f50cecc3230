// The one JSON scanner. A strict pull scanner checks one JSON value (nesting at most
// kJsonMaxDepth, strict UTF-8) and hands out its parts in order: object keys as they stand,
// duplicates included, and numbers as their literal text. A lenient lexer splits any text
// into tokens for the editor's colouring and re-indenting. Used by the store reader, the
// value editor and data import. Byte offsets throughout; line and column where a message
// needs them. Pure; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavoln::db {

// Arrays and objects nest at most this deep; the next one fails with RecursionLimit.
inline constexpr std::size_t kJsonMaxDepth = 128;

// A position for messages: 1-based line, and column in bytes of that line, 1-based. At the
// end of the text the column is that of the last byte (0 on an empty line).
struct JsonLineColumn {
  std::uint32_t line = 1;
  std::uint32_t column = 0;
  friend bool operator==(const JsonLineColumn&, const JsonLineColumn&) = default;
};

// The line and column of byte `offset` (at most text.size()).
JsonLineColumn json_line_column(std::string_view text, std::size_t offset);

enum class JsonErrorKind : std::uint8_t {
  EofWhileValue,
  EofWhileString,
  EofWhileList,
  EofWhileObject,
  ExpectedValue,
  ExpectedIdent,
  ExpectedColon,
  ExpectedCommaOrBracket,
  ExpectedCommaOrBrace,
  KeyMustBeString,
  TrailingComma,
  TrailingCharacters,
  ControlCharacter,
  InvalidEscape,
  LoneSurrogate,
  UnexpectedEndOfHexEscape,
  InvalidUtf8,
  InvalidNumber,
  NumberOutOfRange,
  RecursionLimit,
};

struct JsonScanError {
  JsonErrorKind kind = JsonErrorKind::ExpectedValue;
  std::size_t offset = 0;  // the byte where it was found; text.size() at the end
  JsonLineColumn at;
};

// The fault's text, e.g. "trailing comma".
std::string_view json_error_text(JsonErrorKind kind);
// The same fault in Portuguese, as the user reads it: "esperava-se um valor". `subject` is
// what ends too early in the texts of an early end: "o arquivo acaba no meio de um valor".
std::string json_error_text_pt(JsonErrorKind kind, std::string_view subject = "o arquivo");
// The text with its position: "trailing comma at line 1 column 4" (the stored files' form).
std::string json_error_message(const JsonScanError& error);
// The same in Portuguese, as the user reads it: "vírgula sobrando antes do fechamento (linha 1,
// coluna 4)"; `subject` as in json_error_text_pt.
std::string json_error_message_pt(const JsonScanError& error, std::string_view subject = "o texto");

// --- strict scanner ------------------------------------------------------------------

struct JsonEvent {
  enum class Kind : std::uint8_t {
    BeginObject,
    EndObject,
    BeginArray,
    EndArray,
    Key,
    String,
    Number,
    True,
    False,
    Null,
    End
  };
  Kind kind = Kind::End;
  std::size_t begin = 0;  // the token's bytes: a bracket, a quoted string, a number, a literal
  std::size_t end = 0;
  JsonLineColumn last;    // where the token's last byte stands
  // Key and String: the decoded text, valid until the next call; Number: its literal text.
  std::string_view text;
  bool integer = false;   // Number: no fraction or exponent (any size; never out of range)
};

// Where a streaming scanner gets its text.
class JsonChunkSource {
 public:
  virtual ~JsonChunkSource() = default;
  // Appends the next bytes to `window`; false at the end of the text (a source that fails
  // to read ends the text too and keeps the error for its caller).
  virtual bool append_to(std::string& window) = 0;
};

// Reads one JSON value from `text` (only white space may follow). Whitespace is the four
// JSON characters. Not copyable on purpose: events point into the scanner.
class JsonScanner {
 public:
  explicit JsonScanner(std::string_view text) : text_(text) {}
  // Streams the value from `source`, holding only the unread part of the current token and
  // what the source handed over last; offsets still count from the start of the text.
  explicit JsonScanner(JsonChunkSource& source) : source_(&source), eof_(false) {}
  JsonScanner(const JsonScanner&) = delete;
  JsonScanner& operator=(const JsonScanner&) = delete;

  // The next event; End once the value and the white space after it are read. After End
  // or an error, returns the same again.
  std::expected<JsonEvent, JsonScanError> next();
  // Arrays and objects open around the next event.
  std::size_t depth() const { return open_.size(); }
  // A number with a fraction or exponent beyond the double range is handed out as its text
  // instead of failing with NumberOutOfRange (the import keeps such numbers as text).
  void allow_numbers_out_of_range() { any_range_ = true; }
  // Keeps the text from byte `offset` (the begin of the event just handed out, or later) at
  // hand until release_hold, so held_text can give a value's bytes as the text wrote them.
  void hold_from(std::size_t offset) { hold_ = offset; }
  void release_hold() { hold_.reset(); }
  // The bytes from the hold's offset up to `end` (an event's end, at most the last one's).
  std::string_view held_text(std::size_t end) const;

 private:
  enum class State : std::uint8_t {
    Value,
    FirstItem,
    Item,
    FirstKey,
    Key,
    Colon,
    AfterValue,
    Done,
    Finished,
    Failed
  };

  void skip_whitespace();
  JsonEvent event(JsonEvent::Kind kind, std::size_t begin, std::size_t end) const;
  std::unexpected<JsonScanError> fail(JsonErrorKind kind, std::size_t offset);
  // The token runs past the bytes at hand: next() reads more and scans it again.
  std::unexpected<JsonScanError> more() {
    need_more_ = true;
    return std::unexpected(error_);
  }
  void refill();
  std::expected<JsonEvent, JsonScanError> next_in_window();
  std::expected<JsonEvent, JsonScanError> value();
  std::expected<JsonEvent, JsonScanError> string(JsonEvent::Kind kind);
  std::expected<JsonEvent, JsonScanError> number();
  std::expected<JsonEvent, JsonScanError> literal(std::string_view word, JsonEvent::Kind kind);
  std::expected<JsonEvent, JsonScanError> close(JsonEvent::Kind kind);
  void after_value() { state_ = open_.empty() ? State::Done : State::AfterValue; }

  std::string_view text_;  // the whole text, or the window of a stream
  std::size_t pos_ = 0;    // in text_
  std::uint32_t line_ = 1;
  std::size_t line_start_ = 0;  // offset from the start of the text
  JsonChunkSource* source_ = nullptr;
  std::string window_;     // a stream's unread bytes
  std::size_t base_ = 0;   // offset of text_[0] from the start of the text
  bool eof_ = true;        // text_ holds the text's end
  bool need_more_ = false;
  bool any_range_ = false;
  std::optional<std::size_t> hold_;
  State state_ = State::Value;
  std::string open_;     // one '{' or '[' per open container
  std::string decoded_;  // the last string with escapes, decoded
  JsonScanError error_;
};

// The first error when `text` is not one JSON value.
std::optional<JsonScanError> check_json(std::string_view text);

// The nearest double to a number's literal text as the scanner gives it (underflow gives
// zero); nothing when its magnitude is beyond the double range.
std::optional<double> json_number_value(std::string_view literal);

// --- lenient lexer -------------------------------------------------------------------

enum class JsonTokenKind : std::uint8_t { Whitespace, Punctuation, String, Number, Word };

struct JsonToken {
  JsonTokenKind kind = JsonTokenKind::Word;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string_view text(std::string_view s) const { return s.substr(begin, end - begin); }
};

// The token that starts at byte `at` (at < text.size()). Any text splits into tokens without
// gaps, and in valid JSON they are the scanner's. A string runs to its closing quote (a
// backslash takes the next byte) or to the end; a number is a run of digits, signs, points
// and exponent marks; a word runs to white space, punctuation or a quote. A form feed counts
// as white space, as it always has in the editor; the strict scanner refuses it.
JsonToken lex_json_token(std::string_view text, std::size_t at);

// Every token of the text, in order.
std::vector<JsonToken> lex_json(std::string_view text);

}  // namespace tavoln::db
