// The order-keeping tree built from the JSON scanner, record reading helpers and the
// stored-file printer.
#include "store/json.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "db/base/message_patterns.h"
#include "db/base/parse_int.h"
#include "db/base/text_encoding.h"
#include "platform/try.h"

namespace tavoln {

namespace {

using db::decode_utf8;
using db::JsonEvent;

// Builds the tree from the scanner's events; REQUIRES: `e` starts a value.
bool build(db::JsonScanner& scanner, const JsonEvent& e, JsonValue& v, std::string& error) {
  // Wraps each scanner step: an empty result means `error` is already filled, so callers below
  // just return false.
  auto next = [&]() -> std::optional<JsonEvent> {
    auto n = scanner.next();
    if (!n) {
      error = db::json_error_message(n.error());
      return std::nullopt;
    }
    return *n;
  };
  // Right for a scalar, which is one event long. Objects and arrays overwrite it with the position
  // of their closing bracket.
  v.end = e.last;
  switch (e.kind) {
    case JsonEvent::Kind::Null: v.kind = JsonValue::Kind::Null; return true;
    case JsonEvent::Kind::True:
    case JsonEvent::Kind::False:
      v.kind = JsonValue::Kind::Bool;
      v.boolean = e.kind == JsonEvent::Kind::True;
      return true;
    case JsonEvent::Kind::String:
      v.kind = JsonValue::Kind::String;
      // The text is copied, so the finished tree doesn't depend on the scanner.
      v.text.assign(e.text);
      return true;
    case JsonEvent::Kind::Number: {
      std::string_view lit = e.text;
      v.text.assign(lit);
      // The sign picks the integer type. `-5` becomes Int, `5` becomes UInt, and an integer its
      // 64-bit type can't hold, such as 18446744073709551616, falls through to the floating-point
      // path below.
      if (e.integer && lit.starts_with('-')) {
        if (const auto n = db::parse_int<std::int64_t>(lit)) {
          if (*n == 0) {
            // Keeping zero out of Int means that kind holds only negative numbers in a parsed
            // tree. The integer readers rely on this: read_unsigned refuses every Int, and
            // read_i32 checks only its lower bound.
            v.kind = JsonValue::Kind::UInt;  // "-0"
          } else {
            v.kind = JsonValue::Kind::Int;
            v.int_value = *n;
          }
          return true;
        }
      } else if (e.integer) {
        if (const auto n = db::parse_int<std::uint64_t>(lit)) {
          v.kind = JsonValue::Kind::UInt;
          v.uint_value = *n;
          return true;
        }
      }
      // Fractions, exponents and integers beyond 64 bits are floating point; the tree has no
      // place for an integer past the double range.
      auto d = db::json_number_value(lit);
      if (!d) {
        error = at_position(db::json_error_text(db::JsonErrorKind::NumberOutOfRange), e.last);
        return false;
      }
      v.kind = JsonValue::Kind::Float;
      v.float_value = *d;
      return true;
    }
    case JsonEvent::Kind::BeginObject:
      v.kind = JsonValue::Kind::Object;
      v.members.reserve(8);  // most stored records have fewer members
      for (;;) {
        auto key = next();
        if (!key) return false;
        if (key->kind == JsonEvent::Kind::EndObject) {
          v.end = key->last;
          return true;
        }
        JsonMember m;
        m.key.assign(key->text);
        m.key_end = key->last;
        auto item = next();
        // One level of recursion per nested container. A failure at any depth leaves its message
        // in the shared `error` and unwinds through every level.
        if (!item || !build(scanner, *item, m.value, error)) return false;
        // Members keep their order in the text, and a repeated key is kept as well; it is
        // RecordReader that refuses duplicates, and only for the names it was given.
        v.members.push_back(std::move(m));
      }
    case JsonEvent::Kind::BeginArray:
      v.kind = JsonValue::Kind::Array;
      for (;;) {
        auto item = next();
        if (!item) return false;
        if (item->kind == JsonEvent::Kind::EndArray) {
          v.end = item->last;
          return true;
        }
        JsonValue value;
        if (!build(scanner, *item, value, error)) return false;
        v.items.push_back(std::move(value));
      }
    case JsonEvent::Kind::Key:
    case JsonEvent::Kind::EndObject:
    case JsonEvent::Kind::EndArray:
    case JsonEvent::Kind::End: break;  // the scanner starts no value with these
  }
  return false;
}

// Words a value for error messages. found_text matches these exact shapes to translate them, so a
// change of wording here needs the same change there.
std::string describe(const JsonValue& v) {
  switch (v.kind) {
    case JsonValue::Kind::Null: return "null";
    case JsonValue::Kind::Bool: return fmt::format("boolean `{}`", v.boolean ? "true" : "false");
    case JsonValue::Kind::Int: return fmt::format("integer `{}`", v.int_value);
    case JsonValue::Kind::UInt: return fmt::format("integer `{}`", v.uint_value);
    // Prints the literal as it was written, so `1.50` is not shown as `1.5`.
    case JsonValue::Kind::Float: return fmt::format("floating point `{}`", v.text);
    case JsonValue::Kind::String: {
      std::string quoted = "string \"";
      for (char c : v.text) {
        // Only quotes and backslashes are escaped; other characters, line breaks included, go into
        // the message as they are.
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
      }
      return quoted + "\"";
    }
    case JsonValue::Kind::Array: return "sequence";
    case JsonValue::Kind::Object: return "map";
  }
  return "value";
}

// Reads an unsigned integer of type T and never narrows silently: 70000 read as u16 gives "invalid
// value: integer `70000`, expected u16". A number written with a fraction, even `1.0`, is a Float
// and fails as an invalid type. `name` ends up in the message, where expected_text looks it up.
template <typename T>
std::expected<T, std::string> read_unsigned(const JsonValue& v, std::string_view name) {
  if (v.kind == JsonValue::Kind::UInt) {
    if (v.uint_value <= std::numeric_limits<T>::max()) return static_cast<T>(v.uint_value);
    return std::unexpected(at_position(
        fmt::format("invalid value: integer `{}`, expected {}", v.uint_value, name), v.end));
  }
  if (v.kind == JsonValue::Kind::Int) {
    return std::unexpected(at_position(
        fmt::format("invalid value: integer `{}`, expected {}", v.int_value, name), v.end));
  }
  return std::unexpected(invalid_type(v, name));
}

}  // namespace

// Parses exactly one value. Both scanner faults and tree faults come back as English text, which
// reader_error_text can turn into Portuguese for display.
std::expected<JsonValue, std::string> parse_json(std::string_view text) {
  db::JsonScanner scanner(text);
  auto first = scanner.next();
  if (!first) return std::unexpected(db::json_error_message(first.error()));
  JsonValue v;
  std::string error;
  if (!build(scanner, *first, v, error)) return std::unexpected(std::move(error));
  // Only white space may follow the value.
  if (auto end = scanner.next(); !end) return std::unexpected(db::json_error_message(end.error()));
  return v;
}

// Removes every leading mark, not just the first. The result is a view into the caller's buffer,
// so that buffer must outlive it.
std::string_view strip_byte_order_marks(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  return text;
}

// reader_error_text looks for this exact ending to split the position from the fault, so the two
// must change together.
std::string at_position(std::string_view message, JsonPos pos) {
  return fmt::format("{} at line {} column {}", message, pos.line, pos.column);
}

std::string invalid_type(const JsonValue& found, std::string_view expected) {
  return at_position(fmt::format("invalid type: {}, expected {}", describe(found), expected),
                     found.end);
}

// Matches a value's members to `names` once, so that fields can then be fetched by index. The
// reader stores pointers into `value`, which must stay alive and unmoved while the reader is used.
// Members with other names are ignored, and an absent field stays null for the caller to judge.
std::expected<RecordReader, std::string> RecordReader::open(const JsonValue& value,
                                                            std::string_view record_name,
                                                            std::span<const std::string_view> names,
                                                            bool array_form) {
  RecordReader r;
  r.names_ = names;
  r.fields_.assign(names.size(), nullptr);
  r.end_ = value.end;
  if (value.is_object()) {
    for (const JsonMember& m : value.members) {
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (m.key != names[i]) continue;
        // A slot already filled means the key appeared before. This is reported at the second key
        // instead of letting one value win.
        if (r.fields_[i]) {
          return std::unexpected(
              at_position(fmt::format("duplicate field `{}`", m.key), m.key_end));
        }
        r.fields_[i] = &m.value;
        break;
      }
    }
    return r;
  }
  // The positional form: element 0 belongs to the first name, element 1 to the second. A shorter
  // array leaves the remaining fields null, as if they were absent; a longer one is refused
  // because its extra elements have no name.
  if (value.is_array() && array_form) {
    if (value.items.size() > names.size()) {
      return std::unexpected(at_position(
          fmt::format("invalid length {}, expected fewer elements in array", value.items.size()),
          value.end));
    }
    for (std::size_t i = 0; i < value.items.size(); ++i) r.fields_[i] = &value.items[i];
    return r;
  }
  return std::unexpected(invalid_type(value, record_name));
}

// Does the same matching as open's object branch over members the caller has picked, so some can
// be held back. The caller supplies `end` because no single value encloses them; missing() reports
// that position.
std::expected<RecordReader, std::string> RecordReader::from_members(
    std::span<const JsonMember* const> members, std::span<const std::string_view> names,
    JsonPos end) {
  RecordReader r;
  r.names_ = names;
  r.fields_.assign(names.size(), nullptr);
  r.end_ = end;
  for (const JsonMember* m : members) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (m->key != names[i]) continue;
      if (r.fields_[i]) {
        return std::unexpected(
            at_position(fmt::format("duplicate field `{}`", m->key), m->key_end));
      }
      r.fields_[i] = &m->value;
      break;
    }
  }
  return r;
}

// An absent field has no position of its own, so the end of the record is reported.
std::string RecordReader::missing(std::size_t i) const {
  return at_position(fmt::format("missing field `{}`", names_[i]), end_);
}

std::expected<const JsonValue*, std::string> RecordReader::required(std::size_t i) const {
  if (!fields_[i]) return std::unexpected(missing(i));
  return fields_[i];
}

std::expected<std::string, std::string> read_string(const JsonValue& v) {
  if (v.kind != JsonValue::Kind::String) return std::unexpected(invalid_type(v, "a string"));
  return v.text;
}

// Only null becomes an empty optional. An empty string stays a present value, and any other type
// is an error.
std::expected<std::optional<std::string>, std::string> read_optional_string(const JsonValue& v) {
  if (v.is_null()) return std::optional<std::string>();
  TAVOLN_TRY(auto s, read_string(v));
  return std::optional<std::string>(std::move(s));
}

std::expected<bool, std::string> read_bool(const JsonValue& v) {
  if (v.kind != JsonValue::Kind::Bool) return std::unexpected(invalid_type(v, "a boolean"));
  return v.boolean;
}

std::expected<std::uint16_t, std::string> read_u16(const JsonValue& v) {
  return read_unsigned<std::uint16_t>(v, "u16");
}
std::expected<std::uint32_t, std::string> read_u32(const JsonValue& v) {
  return read_unsigned<std::uint32_t>(v, "u32");
}
std::expected<std::uint64_t, std::string> read_u64(const JsonValue& v) {
  return read_unsigned<std::uint64_t>(v, "u64");
}

std::expected<std::optional<std::uint64_t>, std::string> read_optional_u64(const JsonValue& v) {
  if (v.is_null()) return std::optional<std::uint64_t>();
  TAVOLN_TRY(auto n, read_u64(v));
  return std::optional<std::uint64_t>(n);
}

// Accepts both integer kinds, since the sign decides which one the parser chose.
std::expected<std::int32_t, std::string> read_i32(const JsonValue& v) {
  constexpr auto lo = std::numeric_limits<std::int32_t>::min();
  constexpr auto hi = std::numeric_limits<std::int32_t>::max();
  if (v.kind == JsonValue::Kind::UInt) {
    // The limit is widened to 64 bits unsigned, so a value such as 4294967296 is compared whole
    // and refused, not cut down to 0 first.
    if (v.uint_value <= std::uint64_t(hi)) return static_cast<std::int32_t>(v.uint_value);
    return std::unexpected(
        at_position(fmt::format("invalid value: integer `{}`, expected i32", v.uint_value), v.end));
  }
  if (v.kind == JsonValue::Kind::Int) {
    // No upper check is needed, because parsed Int values are negative.
    if (v.int_value >= lo) return static_cast<std::int32_t>(v.int_value);
    return std::unexpected(
        at_position(fmt::format("invalid value: integer `{}`, expected i32", v.int_value), v.end));
  }
  return std::unexpected(invalid_type(v, "i32"));
}

std::expected<std::vector<std::string>, std::string> read_string_list(const JsonValue& v) {
  return read_list<std::string>(v, read_string);
}

// Builds, for names `ok` and `error`, "unknown variant `x`, expected one of `ok`, `error`".
// reader_fault_text matches this wording and passes the list on unchanged.
std::string unknown_variant(std::string_view found, std::span<const std::string_view> names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) list += ", ";
    list += fmt::format("`{}`", names[i]);
  }
  return fmt::format("unknown variant `{}`, expected one of {}", found, list);
}

// Returns the position of the variant in `names`, so the order of that list must match the enum
// the caller casts to. A plain string is always accepted; the two flags add the index form and the
// map form.
std::expected<std::size_t, std::string> read_enum(const JsonValue& v,
                                                  std::span<const std::string_view> names,
                                                  bool accept_index, bool accept_map) {
  auto by_name = [&](std::string_view name,
                     JsonPos pos) -> std::expected<std::size_t, std::string> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    return std::unexpected(at_position(unknown_variant(name, names), pos));
  };
  if (v.kind == JsonValue::Kind::String) return by_name(v.text, v.end);
  if (accept_index && v.kind == JsonValue::Kind::UInt) {
    // With three names, 0 to 2 are accepted and 3 is refused, so the result can be used to index
    // `names`.
    if (v.uint_value < names.size()) return static_cast<std::size_t>(v.uint_value);
    return std::unexpected(
        at_position(fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}",
                                v.uint_value, names.size()),
                    v.end));
  }
  if (accept_map && v.is_object()) {
    // The map form is a single member whose key names the variant and whose value is null, as in
    // `{"ok": null}`. An unknown name is therefore reported at the key, not at the value.
    if (v.members.size() != 1) {
      return std::unexpected(
          at_position("invalid type: map, expected map with a single key", v.end));
    }
    const JsonMember& m = v.members.front();
    if (!m.value.is_null()) return std::unexpected(invalid_type(m.value, "unit variant"));
    return by_name(m.key, m.key_end);
  }
  return std::unexpected(invalid_type(v, accept_map ? "string or map" : "a string"));
}

namespace {

// What a reader found, as describe() words it.
std::string found_text(std::string_view found) {
  // The captured part keeps the quotes describe() put around it, so `string "abc"` becomes `o
  // texto "abc"`.
  if (auto c = db::wildcard_match(found, "string *")) return "o texto " + (*c)[0];
  if (auto c = db::wildcard_match(found, "integer `*`")) return "o número inteiro " + (*c)[0];
  if (auto c = db::wildcard_match(found, "floating point `*`")) return "o número " + (*c)[0];
  if (auto c = db::wildcard_match(found, "boolean `*`")) return "o booleano " + (*c)[0];
  if (found == "sequence") return "uma lista";
  if (found == "map") return "um objeto";
  // Whatever has no row above, `null` for example, is shown unchanged.
  return std::string(found);
}

// What a reader expected, by the names the readers give.
std::string expected_text(std::string_view expected) {
  struct Row {
    std::string_view pattern;
    std::string_view text;
  };
  // Rows are tried from the top and the first match wins, so a narrow pattern must stand before a
  // wider one: `struct * with * elements` comes before `struct *`, which would match it too. `{0}`
  // and `{1}` stand for the first and second captured parts, so "struct P with 3 elements" gives
  // "uma lista de 3 elementos".
  static constexpr Row kRows[] = {
      {"a string", "um texto"},
      {"a boolean", "true ou false"},
      {"u16", "um número inteiro de 0 a 65535"},
      {"u32", "um número inteiro de 0 a 4294967295"},
      {"u64", "um número inteiro de 0 a 18446744073709551615"},
      {"i32", "um número inteiro de -2147483648 a 2147483647"},
      {"f32", "um número"},
      {"a sequence", "uma lista"},
      {"a map", "um objeto"},
      {"string or map", "um texto ou um objeto"},
      {"unit variant", "null"},
      {"map with a single key", "um objeto com um só campo"},
      {"fewer elements in array", "menos elementos na lista"},
      {"an array of length *", "uma lista de {0} elementos"},
      {"a tuple of size *", "uma lista de {0} elementos"},
      {"struct * with * elements", "uma lista de {1} elementos"},
      {"variant index 0 <= i < *", "um número menor que {0}"},
      {"struct *", "um objeto"},
      {"internally tagged enum *", "um objeto com o campo \"kind\""},
  };
  for (const Row& row : kRows)
    if (auto c = db::wildcard_match(expected, row.pattern)) return db::fill_verbatim(row.text, *c);
  // An expectation without a row stays in English, so a reader with a new name still gives a
  // usable message.
  return std::string(expected);
}

// The message without its position; the English scanner's texts by their kind.
std::string reader_fault_text(std::string_view m) {
  // Scanner faults are fixed sentences, so they are compared whole before the patterns. The loop
  // ends at RecursionLimit; a kind placed after it in the enum would not be translated.
  for (int k = 0; k <= static_cast<int>(db::JsonErrorKind::RecursionLimit); ++k) {
    const auto kind = static_cast<db::JsonErrorKind>(k);
    if (m == db::json_error_text(kind)) return db::json_error_text_pt(kind);
  }
  if (auto c = db::wildcard_match(m, "missing field `*`"))
    return fmt::format("falta o campo \"{}\"", (*c)[0]);
  if (auto c = db::wildcard_match(m, "duplicate field `*`"))
    return fmt::format("o campo \"{}\" aparece duas vezes", (*c)[0]);
  if (auto c = db::wildcard_match(m, "invalid type: *, expected *"))
    return fmt::format("veio {}, esperava-se {}", found_text((*c)[0]), expected_text((*c)[1]));
  if (auto c = db::wildcard_match(m, "invalid value: integer `*`, expected *"))
    return fmt::format("veio o número inteiro {}, esperava-se {}", (*c)[0], expected_text((*c)[1]));
  if (auto c = db::wildcard_match(m, "invalid length *, expected *"))
    return fmt::format("veio uma lista de {} elementos, esperava-se {}", (*c)[0],
                       expected_text((*c)[1]));
  if (auto c = db::wildcard_match(m, "unknown variant `*`, expected one of *"))
    return fmt::format("o valor \"{}\" não é conhecido (os aceitos são {})", (*c)[0], (*c)[1]);
  if (db::wildcard_match(m, "data did not match any variant of untagged enum *"))
    return "o destino da conexão não está em nenhuma das formas aceitas (com o campo \"kind\", "
           "ou só com \"path\")";
  // An unrecognised message passes through untouched, so no error is lost for want of a
  // translation.
  return std::string(m);
}

}  // namespace

std::string reader_error_text(std::string_view message) {
  // The position comes last, after the fault's own words (which may hold the user's text).
  const std::size_t at = message.rfind(" at line ");
  if (at != std::string_view::npos) {
    if (auto c = db::wildcard_match(message.substr(at), " at line * column *")) {
      const std::string& line = (*c)[0];
      const std::string& column = (*c)[1];
      const bool digits = !line.empty() && !column.empty() &&
                          line.find_first_not_of("0123456789") == std::string::npos &&
                          column.find_first_not_of("0123456789") == std::string::npos;
      if (digits)
        return fmt::format("{} (linha {}, coluna {})", reader_fault_text(message.substr(0, at)),
                           line, column);
    }
  }
  return reader_fault_text(message);
}

// --- JsonWriter ------------------------------------------------------------------------

void JsonWriter::newline_indent() {
  out_ += '\n';
  // Two spaces for each container still open. The end functions pop their level before calling
  // this, which lines the closing bracket up with the line that opened it.
  out_.append(2 * has_element_.size(), ' ');
}

// Writes whatever must separate the next key or value from what precedes it, so every writer calls
// it exactly once, before its own output. In compact `{"a":1,"b":2}`, key `a` finds an empty
// object and adds nothing, the 1 only clears the after-key flag, and key `b` adds the comma.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // A value at the top level has no container, hence neither comma nor indentation.
  if (has_element_.empty()) return;
  if (has_element_.back()) out_ += ',';
  has_element_.back() = true;
  if (style_ == Style::Pretty) newline_indent();
}

void JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  // Pushed after before_value, which must still see the parent's level; the new level starts
  // without elements.
  has_element_.push_back(false);
}

void JsonWriter::end_object() {
  bool any = has_element_.back();
  has_element_.pop_back();
  // An empty container gets no line break, so it prints as `{}` even in the pretty style.
  if (any && style_ == Style::Pretty) newline_indent();
  out_ += '}';
}

void JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  has_element_.push_back(false);
}

void JsonWriter::end_array() {
  bool any = has_element_.back();
  has_element_.pop_back();
  if (any && style_ == Style::Pretty) newline_indent();
  out_ += ']';
}

// A key takes the separator for the whole member; the flag set at the end stops its value from
// adding another.
void JsonWriter::key(std::string_view name) {
  before_value();
  raw_string(name);
  out_ += style_ == Style::Pretty ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::raw_string(std::string_view text) { db::append_json_string(out_, text); }

void JsonWriter::string(std::string_view text) {
  // The first fault is remembered and writing goes on, so callers needn't check each call;
  // finish() reports it in place of the text.
  if (!error_ && !is_valid_utf8(text)) error_ = "text contains invalid UTF-8 characters";
  before_value();
  raw_string(text);
}

void JsonWriter::path(std::string_view p) {
  if (!error_ && !is_valid_utf8(p)) error_ = "path contains invalid UTF-8 characters";
  before_value();
  raw_string(p);
}

void JsonWriter::uint(std::uint64_t n) {
  before_value();
  out_ += fmt::format("{}", n);
}

void JsonWriter::sint(std::int64_t n) {
  before_value();
  out_ += fmt::format("{}", n);
}

void JsonWriter::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::f32(float f) {
  // JSON has no literal for infinity or NaN. This comes ahead of before_value because null() makes
  // that call itself, and a second one would put an extra comma in an array.
  if (!std::isfinite(f)) {
    null();
    return;
  }
  before_value();
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, f);
  // to_chars writes no terminating zero, so the length comes from the returned pointer.
  std::string text(buf, r.ptr);
  // to_chars writes "1e+20" and "1e-07"; the stored form is "1e20" and "1e-7".
  if (auto e = text.find('e'); e != std::string::npos) {
    std::string mant = text.substr(0, e);
    std::string exp = text.substr(e + 1);
    bool neg = !exp.empty() && exp[0] == '-';
    // Drops the sign, then leading zeros but never the last digit: `1e-07` splits into `1` and
    // `-07`, which shrinks to `7` and is joined again as `1e-7`.
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.erase(0, 1);
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    text = mant + "e" + (neg ? "-" : "") + exp;
  } else if (text.find('.') == std::string::npos) {
    // A whole number gets a fraction, 2 becoming `2.0`, so that parse_json reads it back as Float
    // and not as an integer.
    text += ".0";
  }
  out_ += text;
}

// Moves the buffer out, so it is called once, on a writer that is no longer needed. After a fault
// no partial text is returned.
std::expected<std::string, std::string> JsonWriter::finish() && {
  if (error_) return std::unexpected(*error_);
  return std::move(out_);
}

}  // namespace tavoln
