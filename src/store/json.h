// The JSON reader and printer of the stored files: a parsed tree that keeps members in file
// order (duplicates too, so readers can reject them), reader helpers with the stored files'
// error texts ("missing field `x`", "duplicate field `x`", "invalid type: ..."), and the
// one pretty/compact printer all store writers use. Pure values; safe on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/base/json_scan.h"
#include "db/base/utf8.h"
#include "platform/try.h"

namespace tavoln {

// A position in the text: 1-based line, column counted in bytes of that line.
using JsonPos = db::JsonLineColumn;

struct JsonMember;

struct JsonValue {
  enum class Kind : std::uint8_t { Null, Bool, Int, UInt, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t int_value = 0;    // Kind::Int: negative integers only
  std::uint64_t uint_value = 0;  // Kind::UInt
  double float_value = 0;        // Kind::Float: numbers with a fraction or exponent
  std::string text;              // Kind::String, and the literal text of a number
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;  // file order, duplicates kept
  JsonPos end;                      // where the value's last character stands

  bool is_null() const { return kind == Kind::Null; }
  bool is_object() const { return kind == Kind::Object; }
  bool is_array() const { return kind == Kind::Array; }
};

struct JsonMember {
  std::string key;
  JsonPos key_end;
  JsonValue value;
};

// Parses exactly one JSON value with db::JsonScanner; only whitespace may follow. Errors are
// the scanner's, like "EOF while parsing a value at line 1 column 0" or "trailing characters
// at line 3 column 2".
std::expected<JsonValue, std::string> parse_json(std::string_view text);

// Removes every leading U+FEFF (the stored files' readers accept any number of them).
std::string_view strip_byte_order_marks(std::string_view text);

using db::is_valid_utf8;
using db::trim_unicode_whitespace;
using db::utf8_lossy;

// --- reading records -------------------------------------------------------------------

using ReadResult = std::expected<void, std::string>;

// The error text with the position the reader adds.
std::string at_position(std::string_view message, JsonPos pos);

// A reader's message as the user reads it: the English forms above ("missing field `id` at
// line 1 column 30") in Portuguese ("falta o campo \"id\" (linha 1, coluna 30)"), the names and
// values in it kept as they stand; any other text (already Portuguese) unchanged.
std::string reader_error_text(std::string_view message);

// "invalid type: string \"x\", expected u16" (and the like) at the value's position.
std::string invalid_type(const JsonValue& found, std::string_view expected);

// The members of a record: takes a JSON object (or, when `array_form` is set, an array read
// by position), rejects a known key given twice and skips unknown keys.
// fields()[i] is the value of names[i], or nullptr when absent.
class RecordReader {
 public:
  static std::expected<RecordReader, std::string> open(const JsonValue& value,
                                                       std::string_view record_name,
                                                       std::span<const std::string_view> names,
                                                       bool array_form = true);
  // The same over members already taken out of an object (flattened records); `end` is
  // where that object ends.
  static std::expected<RecordReader, std::string> from_members(
      std::span<const JsonMember* const> members, std::span<const std::string_view> names,
      JsonPos end);
  const JsonValue* operator[](std::size_t i) const { return fields_[i]; }
  // "missing field `name`" at the end of the record.
  std::string missing(std::size_t i) const;
  // Fails with missing() when field i is absent.
  std::expected<const JsonValue*, std::string> required(std::size_t i) const;

 private:
  std::vector<const JsonValue*> fields_;
  std::span<const std::string_view> names_;
  JsonPos end_;
};

std::expected<std::string, std::string> read_string(const JsonValue& v);
std::expected<std::optional<std::string>, std::string> read_optional_string(const JsonValue& v);
std::expected<bool, std::string> read_bool(const JsonValue& v);
std::expected<std::uint16_t, std::string> read_u16(const JsonValue& v);
std::expected<std::uint32_t, std::string> read_u32(const JsonValue& v);
std::expected<std::uint64_t, std::string> read_u64(const JsonValue& v);
std::expected<std::optional<std::uint64_t>, std::string> read_optional_u64(const JsonValue& v);
std::expected<std::int32_t, std::string> read_i32(const JsonValue& v);
std::expected<std::vector<std::string>, std::string> read_string_list(const JsonValue& v);

// A JSON array read item by item with `read` (JsonValue -> expected<T>); the first error wins.
template <typename T, typename Read>
std::expected<std::vector<T>, std::string> read_list(const JsonValue& v, Read read) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.items.size());
  for (const JsonValue& item : v.items) {
    TAVOLN_TRY(T value, read(item));
    out.push_back(std::move(value));
  }
  return out;
}

// An enumeration value given by its stored name; `names` in index order. Also accepts the
// index as an integer when `accept_index` is set, and {"Name": null} when `accept_map` is set.
std::expected<std::size_t, std::string> read_enum(const JsonValue& v,
                                                  std::span<const std::string_view> names,
                                                  bool accept_index = false,
                                                  bool accept_map = false);
// "unknown variant `x`, expected one of `a`, `b`".
std::string unknown_variant(std::string_view found, std::span<const std::string_view> names);

// --- writing ---------------------------------------------------------------------------

// Prints JSON in the stored files' layout: pretty (two spaces, "key": value, "[]"/"{}" when
// empty, no final line feed) or compact (no whitespace at all). Text must be UTF-8; otherwise
// the writer records an error and the caller must drop the document.
class JsonWriter {
 public:
  enum class Style : std::uint8_t { Pretty, Compact };
  explicit JsonWriter(Style style = Style::Pretty) : style_(style) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);
  void string(std::string_view text);
  // A file path; invalid UTF-8 fails with "path contains invalid UTF-8 characters".
  void path(std::string_view path);
  void uint(std::uint64_t n);
  void sint(std::int64_t n);
  void boolean(bool b);
  void null();
  // Shortest text that reads back as the same 32-bit float, always with a fraction or
  // exponent (120 -> 120.0); not finite -> null.
  void f32(float f);

  // Shorthands for one member.
  void member(std::string_view name, std::string_view text) {
    key(name);
    string(text);
  }
  void member_uint(std::string_view name, std::uint64_t n) {
    key(name);
    uint(n);
  }
  void member_bool(std::string_view name, bool b) {
    key(name);
    boolean(b);
  }

  const std::optional<std::string>& error() const { return error_; }
  // The document, or the first error.
  std::expected<std::string, std::string> finish() &&;

 private:
  void before_value();
  void newline_indent();
  void raw_string(std::string_view text);

  Style style_;
  std::string out_;
  std::vector<bool> has_element_;  // one per open array/object
  bool after_key_ = false;
  std::optional<std::string> error_;
};

}  // namespace tavoln
