// The export's value writers.
#include "db/export/value_writers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "db/base/ascii.h"
#include "db/base/cell_value.h"
#include "db/base/json_scan.h"
#include "db/base/overloaded.h"
#include "db/base/text_encoding.h"
#include "db/sql/quoting.h"

namespace tavoln::db {

namespace {

// Comparing the char directly is fine for negative values too, so a byte of a UTF-8 sequence is
// just not a digit; std::isdigit would need a cast to unsigned char first.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// NonFinite covers the spelled names (inf, infinity, nan) and also decimals too large for a
// double, such as 1e400. reads_as_number accepts both kinds of number, reads_as_finite_number only
// Finite.
enum class NumberRead : std::uint8_t { NotNumber, Finite, NonFinite };

// The decimal exponent of the first significant digit of a decimal text that overflowed or
// underflowed the double range: positive means too large.
bool overflowed(std::string_view body) {
  std::size_t i = 0;
  long long first = 0;  // exponent of the first non-zero digit, before the written exponent
  bool found = false;
  long long int_digits = 0;
  while (i < body.size() && is_digit(body[i])) {
    if (!found && body[i] != '0') {
      found = true;
      first = 0;
    }
    if (found) ++int_digits;
    ++i;
  }
  // With a non-zero integer part the exponent is the count of digits from the first non-zero one,
  // less one: 00123 gives 2. Otherwise the zeros after the point are counted: 0.001 has two, which
  // gives -3.
  if (found) {
    first = int_digits - 1;
  } else if (i < body.size() && body[i] == '.') {
    ++i;
    long long zeros = 0;
    while (i < body.size() && body[i] == '0') {
      ++zeros;
      ++i;
    }
    first = -(zeros + 1);
  }
  const std::size_t e = body.find_first_of("eE");
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = body.substr(e + 1);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
      negative = digits.front() == '-';
      digits.remove_prefix(1);
    }
    for (const char c : digits) {
      // The accumulation stops once the exponent reaches a thousand million, so a written exponent
      // of any length cannot overflow the long long, while its sign still decides the result.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (c - '0');
    }
    if (negative) exponent = -exponent;
  }
  return first + exponent > 0;
}

// Checks the whole text by hand first, because from_chars alone would accept a valid prefix such
// as the 12 of "12abc". Surrounding spaces are not skipped: a caller that allows them must trim
// first.
NumberRead read_number(std::string_view text) {
  std::string_view body = text;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
  if (ascii_iequals(body, "inf") || ascii_iequals(body, "infinity") || ascii_iequals(body, "nan"))
    return NumberRead::NonFinite;
  std::size_t i = 0;
  std::size_t digits = 0;
  bool point = false;
  for (; i < body.size(); ++i) {
    if (is_digit(body[i])) {
      ++digits;
    } else if (body[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // Rejects the empty text, a lone sign and a lone point. "5." and ".5" pass, since one digit on
  // either side of the point is enough.
  if (digits == 0) return NumberRead::NotNumber;
  if (i < body.size()) {
    if (body[i] != 'e' && body[i] != 'E') return NumberRead::NotNumber;
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    const std::size_t start = i;
    while (i < body.size() && is_digit(body[i])) ++i;
    // An exponent needs at least one digit and nothing after it: "1e", "1e+" and "1e5x" are not
    // numbers.
    if (i == start || i != body.size()) return NumberRead::NotNumber;
  }
  double value = 0;
  const auto r = std::from_chars(body.data(), body.data() + body.size(), value);
  // from_chars reports the same error for both ends of the range and leaves value at 0, so
  // isfinite below could not tell them apart. 1e400 becomes NonFinite; 1e-400 is merely tiny and
  // stays Finite.
  if (r.ec == std::errc::result_out_of_range)
    return overflowed(body) ? NumberRead::NonFinite : NumberRead::Finite;
  return std::isfinite(value) ? NumberRead::Finite : NumberRead::NonFinite;
}

// The shortest round-trip digits and the decimal exponent of the first of them.
struct Digits {
  std::string digits;
  int exponent = 0;  // value = d.ddd x 10^exponent
};

// Needs a finite value, since the text of an infinity or NaN has no exponent to split at; the
// callers handle those first. The sign is dropped and left to the caller. 1234.5 prints as
// 1.2345e+03 and gives digits "12345" with exponent 3.
Digits shortest_digits(double value) {
  char buf[64];
  const auto r =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e = sci.find('e');
  Digits out;
  for (const char c : sci.substr(0, e))
    if (c != '.') out.digits.push_back(c);
  std::string_view exp = sci.substr(e + 1);
  // from_chars reads a minus sign but not a plus, so without this e+03 would leave the exponent at
  // 0.
  if (!exp.empty() && exp.front() == '+') exp.remove_prefix(1);
  std::from_chars(exp.data(), exp.data() + exp.size(), out.exponent);
  return out;
}

// Writes the exponent without a plus sign or padding zeros, and no point after a single digit:
// "15" with exponent 20 gives 1.5e20, "1" with exponent -7 gives 1e-7.
std::string scientific_text(bool negative, const Digits& d) {
  std::string out = negative ? "-" : "";
  out.push_back(d.digits.front());
  if (d.digits.size() > 1) {
    out.push_back('.');
    out.append(d.digits, 1);
  }
  out.push_back('e');
  out += std::to_string(d.exponent);
  return out;
}

// The code point at `i` of valid-looking UTF-8 and its length; a stray byte counts alone.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& length) {
  const auto c = static_cast<unsigned char>(s[i]);
  int n = 1;
  char32_t cp = c;
  if (c >= 0xC0 && c < 0xE0) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c < 0xF0) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c < 0xF8) {
    n = 4;
    cp = c & 0x07;
  }
  // A sequence cut off by the end of the text is taken as one byte, so the continuation loop
  // cannot read past the end. The length is thus at least 1, which the loops in trim_unicode_space
  // rely on to advance.
  if (i + static_cast<std::size_t>(n) > s.size()) n = 1;
  for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  length = static_cast<std::size_t>(n);
  // cp has already lost the marker bits of its lead byte, so a cut-off sequence must return the
  // raw byte instead.
  return n == 1 ? static_cast<char32_t>(c) : cp;
}

bool unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Scans only forwards, as decode_at needs to start on the first byte of a character. The result is
// a view into s, empty when s holds nothing but spaces.
std::string_view trim_unicode_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t n = 0;
    if (!unicode_space(decode_at(s, begin, n))) break;
    begin += n;
  }
  std::size_t end = begin;  // end of the last non-space character
  for (std::size_t i = begin; i < s.size();) {
    std::size_t n = 0;
    const bool space = unicode_space(decode_at(s, i, n));
    i += n;
    if (!space) end = i;
  }
  return s.substr(begin, end - begin);
}

// Only the part just appended is changed, since out already holds earlier fields whose points must
// stay. Numbers are written without quotes, so a decimal comma needs a delimiter other than the
// comma; csv_style turns it on only together with the semicolon.
void append_comma_decimal(std::string& out, std::string_view number, bool decimal_comma) {
  const std::size_t start = out.size();
  out += number;
  if (!decimal_comma) return;
  for (std::size_t i = start; i < out.size(); ++i)
    if (out[i] == '.') out[i] = ',';
}

// Quotes are doubled in each dialect, backslashes only on request: MySQL reads a backslash in a
// literal as the start of an escape, so a single one would be lost or would swallow the closing
// quote.
void append_quoted(std::string& out, std::string_view text, bool double_backslash) {
  out.push_back('\'');
  for (const char c : text) {
    if (c == '\'') out.push_back('\'');
    else if (double_backslash && c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('\'');
}

}  // namespace

CsvStyle csv_style(const ExportOptions& options) {
  // The Excel layout takes precedence over the chosen delimiter and turns on both the decimal
  // comma and the formula guard; the other layouts have neither.
  if (options.csv_excel) return {';', true, true};
  return {delimiter_byte(options.csv_delimiter), false, false};
}

bool reads_as_number(std::string_view text) { return read_number(text) != NumberRead::NotNumber; }

bool reads_as_finite_number(std::string_view text) {
  return read_number(text) == NumberRead::Finite;
}

std::string float_plain_text(double value) { return round_trip_double_text(value); }

std::string float_general_text(double value) {
  if (!std::isfinite(value)) return float_plain_text(value);
  const double magnitude = std::fabs(value);
  // Zero is tested by itself because it fails the lower bound. Outside the range the value goes to
  // scientific form: 1e16 stays 1e16 and 0.00001 becomes 1e-5.
  if (value == 0 || (magnitude >= 1e-4 && magnitude < 1e16)) {
    std::string out = float_plain_text(value);
    // Keeps a whole number a fractional literal, so that SQL does not read it as an integer.
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
  }
  return scientific_text(std::signbit(value), shortest_digits(value));
}

std::string float_json_text(double value) {
  // write_json_value writes the names of NaN and the infinities itself, so this answer is only for
  // direct callers.
  if (!std::isfinite(value)) return "null";
  const bool negative = std::signbit(value);
  if (value == 0) return negative ? "-0.0" : "0.0";
  const Digits d = shortest_digits(value);
  const int n = static_cast<int>(d.digits.size());
  // p is the number of digits before the decimal point and k the zeros missing to reach it. 1500
  // has digits "15", p = 4 and k = 2, giving 1500.0; 12.5 has digits "125", p = 2 and k = -1,
  // giving 12.5.
  const int p = d.exponent + 1;
  const int k = p - n;
  std::string out = negative ? "-" : "";
  if (k >= 0 && p <= 16) {
    out += d.digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (p > 0 && p <= 16) {
    out.append(d.digits, 0, static_cast<std::size_t>(p));
    out.push_back('.');
    out.append(d.digits, static_cast<std::size_t>(p));
  } else if (p > -5 && p <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-p), '0');
    out += d.digits;
  } else {
    return scientific_text(negative, d);
  }
  return out;
}

namespace {

void append_csv_text(std::string& out, std::string_view text, char delimiter) {
  // A NULL leaves its field with no characters at all, so an empty text must carry quotes to stay
  // distinct from it.
  if (text.empty()) {
    out += "\"\"";
    return;
  }
  // One pass over the bytes: find_first_of would look each byte up in the set by a call.
  const auto special = [delimiter](char c) {
    return c == delimiter || c == '"' || c == '\n' || c == '\r';
  };
  if (std::none_of(text.begin(), text.end(), special)) {
    out += text;
    return;
  }
  out.push_back('"');
  // Each round copies up to and including the next quote, then adds a second one: a"b becomes
  // "a""b".
  for (std::size_t start = 0;;) {
    const std::size_t quote = text.find('"', start);
    if (quote == std::string_view::npos) {
      out.append(text.substr(start));
      break;
    }
    out.append(text.substr(start, quote + 1 - start));
    out.push_back('"');
    start = quote + 1;
  }
  out.push_back('"');
}

void append_csv_field(std::string& out, const CsvStyle& style, std::string_view text) {
  // A spreadsheet runs a cell that starts like a formula; the apostrophe shows it as text.
  if (style.guard_formulas && !text.empty() &&
      std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
    // Signed numbers must stay numbers, so the text is tested on a trimmed copy with commas turned
    // into points. "-5" and "-1,5" pass unchanged, while "=A1" and "-1,234,567", which would have
    // two points, get the apostrophe. The field itself is written from the untouched text.
    std::string copy(trim_unicode_space(text));
    for (char& c : copy)
      if (c == ',') c = '.';
    if (!reads_as_number(copy)) {
      // The apostrophe is added before quoting so that it lands inside the quotes: with a
      // semicolon delimiter, =A1;B becomes "'=A1;B".
      append_csv_text(out, "'" + std::string(text), style.delimiter);
      return;
    }
  }
  append_csv_text(out, text, style.delimiter);
}

}  // namespace

std::string quote_csv_text(std::string_view text, char delimiter) {
  std::string out;
  append_csv_text(out, text, delimiter);
  return out;
}

std::string write_csv_field(const CsvStyle& style, std::string_view text) {
  std::string out;
  append_csv_field(out, style, text);
  return out;
}

void write_csv_row(const CsvStyle& style, std::string& out, std::span<const ExportValue> values) {
  bool first = true;
  for (const ExportValue& value : values) {
    // The delimiter goes in before the value is visited, because a NULL appends nothing yet must
    // keep its column: 1, NULL, 3 gives 1;;3 with a semicolon.
    if (!first) out.push_back(style.delimiter);
    first = false;
    std::visit(
        Overloaded{
            [](const NullValue&) {},
            [&](std::int64_t x) {
              char buf[24];
              const auto r = std::to_chars(buf, buf + sizeof buf, x);
              out.append(buf, r.ptr);
            },
            [&](double x) { append_comma_decimal(out, float_plain_text(x), style.decimal_comma); },
            [&](const ExportNumeric& x) {
              append_comma_decimal(out, x.text.view(), style.decimal_comma);
            },
            [&](const ExportText& x) { append_csv_field(out, style, x.text.view()); },
            // Quoted when empty: an empty field would read back as NULL.
            [&](const ExportBytes& x) {
              if (x.bytes.empty()) out += "\"\"";
              else out += base64_encode(x.bytes);
            },
        },
        value);
  }
  out += "\r\n";
}

std::string write_json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

void write_json_value(std::string& out, const ExportValue& value) {
  std::visit(Overloaded{
                 [&](const NullValue&) { out += "null"; },
                 [&](std::int64_t x) {
                   char buf[24];
                   const auto r = std::to_chars(buf, buf + sizeof buf, x);
                   out.append(buf, r.ptr);
                 },
                 // JSON has no NaN nor infinities: their names as strings, which an
                 // import reads back into a float column.
                 [&](double x) {
                   if (std::isnan(x)) out += "\"NaN\"";
                   else if (std::isinf(x)) out += x < 0 ? "\"-Infinity\"" : "\"Infinity\"";
                   else out += float_json_text(x);
                 },
                 [&](const ExportNumeric& x) {
                   // A numeric beyond the double range, such as 1e400, or one named NaN is written
                   // as a JSON string; one inside it keeps its own digits instead of passing
                   // through a double.
                   if (reads_as_finite_number(x.text.view())) out += x.text.view();
                   else append_json_string(out, x.text.view());
                 },
                 [&](const ExportText& x) { append_json_string(out, x.text.view()); },
                 [&](const ExportBytes& x) {
                   out.push_back('"');
                   out += base64_encode(x.bytes);
                   out.push_back('"');
                 },
             },
             value);
}

// The whole type name must match, so an array type such as json[] is Plain and its text is written
// as a string.
JsonColumnKind json_column_kind(std::string_view type_name) {
  if (ascii_iequals(type_name, "boolean") || ascii_iequals(type_name, "bool"))
    return JsonColumnKind::Boolean;
  if (ascii_iequals(type_name, "jsonb") || ascii_iequals(type_name, "json"))
    return JsonColumnKind::Json;
  return JsonColumnKind::Plain;
}

namespace {

// Whether a json(b) text goes into the file as the JSON value it is (see JsonColumnKind).
bool bare_json(std::string_view t) {
  if (t.empty()) return false;
  const char lead = t.front();
  // JSON texts that start with a quote or with the n of null are left out on purpose of this test
  // and end up as JSON strings. A bare null would look the same as the null that write_json_value
  // writes for an SQL NULL.
  const bool kind = lead == '{' || lead == '[' || lead == '-' || (lead >= '0' && lead <= '9') ||
                    lead == 't' || lead == 'f';
  const char last = t.back();
  if (!kind || last == ' ' || last == '\t') return false;
  // Inside a valid JSON text a line break can only stand between tokens.
  if (t.find_first_of("\r\n") != std::string_view::npos) return false;
  // Numbers past a double are JSON too, and the import keeps them as written.
  JsonScanner scanner(t);
  scanner.allow_numbers_out_of_range();
  // The first character proves little, so the scanner must reach the end without an error: "[1,2"
  // and "12abc" are refused. One malformed cell written bare would break the whole file.
  for (;;) {
    auto e = scanner.next();
    if (!e) return false;
    if (e->kind == JsonEvent::Kind::End) return true;
  }
}

}  // namespace

void write_json_cell(std::string& out, const ExportValue& value, JsonColumnKind kind) {
  const auto* text = std::get_if<ExportText>(&value);
  // Only text cells get special treatment; a NULL in a boolean or JSON column still becomes null
  // here.
  if (!text || kind == JsonColumnKind::Plain) return write_json_value(out, value);
  const std::string_view t = text->text.view();
  if (kind == JsonColumnKind::Boolean) {
    // Only these exact spellings are JSON booleans; anything else in the column is written as a
    // string.
    if (t == "true" || t == "false") out += t;
    else write_json_value(out, value);
    return;
  }
  if (bare_json(t)) out += t;
  else write_json_value(out, value);
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8) |
                            std::uint32_t(bytes[i + 2]);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two leftover bytes are padded with zero bits and filled up to four characters with
    // "=": the byte 4D gives TQ==, the bytes 4D 61 give TWE=.
    std::uint32_t v = std::uint32_t(bytes[i]) << 16;
    if (rest == 2) v |= std::uint32_t(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

namespace {

// A quoted text as its engine's client reads it back from a script: the mariadb client and
// sqlite3 drop the CR of every CR LF they read, string literals included, and neither takes a
// NUL byte. MySQL gets them as the escapes \r and \0 (as mysqldump writes them), SQLite as
// char(13) and char(0) joined to the text's pieces (as its .dump writes a CR).
void append_sql_text(std::string& out, std::string_view text, DbKind dialect) {
  // The length is given because a view built from the literal alone would stop at its NUL and hold
  // only the CR.
  const std::string_view special("\r\0", 2);
  if (dialect == DbKind::Postgres || text.find_first_of(special) == std::string_view::npos) {
    append_quoted(out, text, dialect == DbKind::Mysql);
    return;
  }
  if (dialect == DbKind::Mysql) {
    out.push_back('\'');
    for (const char c : text) {
      if (c == '\r') out += "\\r";
      else if (c == '\0') out += "\\0";
      else if (c == '\'') out += "''";
      else if (c == '\\') out += "\\\\";
      else out.push_back(c);
    }
    out.push_back('\'');
    return;
  }
  // The parentheses keep the joined pieces one expression wherever the literal is placed. "a", CR,
  // LF, "b" becomes ('a' || char(13) || 'LF b') with the real line feed in the last piece; a text
  // that ends in CR closes with an empty ''.
  out.push_back('(');
  for (std::size_t at = 0;;) {
    const std::size_t cut = text.find_first_of(special, at);
    append_quoted(out, text.substr(at, cut == std::string_view::npos ? cut : cut - at), false);
    if (cut == std::string_view::npos) break;
    out += text[cut] == '\r' ? " || char(13) || " : " || char(0) || ";
    at = cut + 1;
  }
  out.push_back(')');
}

}  // namespace

void write_sql_literal(std::string& out, const ExportValue& value, DbKind dialect) {
  const bool pg = dialect == DbKind::Postgres;
  std::visit(Overloaded{
                 [&](const NullValue&) { out += "NULL"; },
                 [&](std::int64_t x) {
                   char buf[24];
                   const auto r = std::to_chars(buf, buf + sizeof buf, x);
                   out.append(buf, r.ptr);
                 },
                 [&](double x) {
                   // SQLite has no stored NaN and turns it into NULL anyway. 9e999 is past the
                   // double range, which SQLite reads as infinity; Postgres takes the quoted
                   // names.
                   if (std::isnan(x)) out += pg ? "'NaN'" : "NULL";
                   else if (std::isinf(x) && x > 0) out += pg ? "'Infinity'" : "9e999";
                   else if (std::isinf(x)) out += pg ? "'-Infinity'" : "-9e999";
                   else out += float_general_text(x);
                 },
                 [&](const ExportNumeric& x) {
                   if (reads_as_finite_number(x.text.view())) out += x.text.view();
                   else append_sql_text(out, x.text.view(), dialect);
                 },
                 [&](const ExportText& x) { append_sql_text(out, x.text.view(), dialect); },
                 [&](const ExportBytes& x) {
                   // The bytes 0A FF become '\x0aff'::bytea for Postgres and X'0AFF' for the
                   // others. Postgres reads X'...' as a bit string, hence the separate form.
                   if (pg) {
                     out += "'\\x";
                     out += hex_lower(x.bytes);
                     out += "'::bytea";
                   } else {
                     out += "X'";
                     out += hex_upper(std::string_view(
                         reinterpret_cast<const char*>(x.bytes.data()), x.bytes.size()));
                     out += "'";
                   }
                 },
             },
             value);
}

std::string_view sql_client_charset_statement(DbKind dialect) {
  // mariadb and psql read a script in the locale's character set unless it names one, as
  // mysqldump's and pg_dump's files do: under a C or Latin-1 locale the accents would be
  // stored as other letters and an emoji refused.
  switch (dialect) {
    case DbKind::Mysql: return "SET NAMES utf8mb4;\n";
    case DbKind::Postgres: return "SET client_encoding = 'UTF8';\n";
    case DbKind::Sqlite: break;
  }
  return {};
}

// qualify has no effect for MySQL, whose name is always written alone. For SQLite the prefix is
// the fixed "main", not a schema taken from table.
std::string quote_export_table_name(const QualifiedName& table, bool qualify, DbKind dialect) {
  switch (dialect) {
    case DbKind::Sqlite:
      return (qualify ? std::string("\"main\".") : std::string()) +
             quote_ident(DbKind::Sqlite, table.name);
    case DbKind::Postgres:
      return quote_relation(DbKind::Postgres, table,
                            qualify ? DefaultSchema::Written : DefaultSchema::Omitted);
    case DbKind::Mysql: return quote_ident(DbKind::Mysql, table.name);
  }
  return quote_ident(dialect, table.name);
}

}  // namespace tavoln::db
