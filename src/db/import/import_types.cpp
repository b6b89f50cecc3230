// Classification and merging of import column types, and their SQL type names.
#include "db/import/import_types.h"

#include <charconv>
#include <cmath>
#include <utility>

#include <fmt/format.h>

namespace tavoln::db {

namespace {

// Uses the largest unit that divides the limit exactly, so the text never rounds: 64 << 20 gives
// "64 MB", 1 << 30 gives "1024 MB", and 1536 stays "1536 bytes" because it is not a whole number
// of KB.
std::string limit_text(std::size_t bytes) {
  if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0)
    return fmt::format("{} MB", bytes >> 20);
  if (bytes >= 1024 && bytes % 1024 == 0) return fmt::format("{} KB", bytes >> 10);
  return fmt::format("{} {}", bytes, bytes == 1 ? "byte" : "bytes");
}

// The significant digits and the power of ten of the first one, of a plain decimal number
// ("0.0301e2" gives "301" and 0): two numbers are equal when both are.
std::pair<std::string, std::int64_t> decimal_digits(std::string_view number) {
  // The sign takes no part in the comparison: both texts compared come from the same literal, so
  // it cannot differ.
  if (number.starts_with('-') || number.starts_with('+')) number.remove_prefix(1);
  const std::size_t e = number.find_first_of("Ee");
  std::int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view ex = number.substr(e + 1);
    // from_chars refuses a leading "+", which both a literal and to_chars ("1e+20") may put in the
    // exponent.
    if (ex.starts_with('+')) ex.remove_prefix(1);
    std::from_chars(ex.data(), ex.data() + ex.size(), exponent);
    number = number.substr(0, e);
  }
  std::string digits;
  std::int64_t point = -1;
  std::int64_t first = -1;
  std::int64_t at = 0;
  for (char c : number) {
    if (c == '.') {
      point = at;
      continue;
    }
    // Leading zeros are not kept but still move the position, so `first` ends as the place of the
    // first significant digit. Positions count digits only, not the point.
    if (first < 0 && c == '0') {
      ++at;
      continue;
    }
    if (first < 0) first = at;
    digits += c;
    ++at;
  }
  // Without a point the number ends where the point would stand, after the last digit.
  if (point < 0) point = at;
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  // Zero has no significant digit, so each way of writing it ("0", "0.00", "0e5") gives this one
  // pair.
  if (digits.empty()) return {"", 0};
  // For "0.0301e2" the point is at 1 and the first significant digit at 2, so the power is 2 + 1 -
  // 2 - 1 = 0, the same as for "3.01".
  return {digits, exponent + point - first - 1};
}

// A literal of 16 or more digits a double keeps: its digits are those of the double's
// shortest form, so writing the double back gives the same number.
bool double_keeps_digits(std::string_view literal, double value) {
  // Without a precision, to_chars writes the fewest digits that read back as the same double.
  // "9007199254740993.0" is read as 9007199254740992, whose last digit differs, so that literal is
  // not kept.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (r.ec != std::errc()) return false;
  return decimal_digits(literal) == decimal_digits(std::string_view(buf, r.ptr));
}

// A number's class: Real when a double holds it exactly, else Text (out of range, or more
// digits than a double keeps).
ImportColumnType number_class(std::string_view literal) {
  double d = 0;
  const char* end = literal.data() + literal.size();
  auto r = std::from_chars(literal.data(), end, d);
  // The end check matters because from_chars stops quietly at the first character it cannot use:
  // "2024-01-31" would otherwise pass as 2024. A literal beyond the double's range, such as
  // "1e400", fails through `ec`.
  if (r.ec != std::errc() || r.ptr != end || !std::isfinite(d)) return ImportColumnType::Text;
  std::string_view digits = literal;
  while (digits.starts_with('-')) digits.remove_prefix(1);
  // Fifteen significant digits fit a double's precision, so the costlier comparison of digits is
  // left to longer literals.
  if (significant_digit_count(digits) < 16) return ImportColumnType::Real;
  return double_keeps_digits(literal, d) ? ImportColumnType::Real : ImportColumnType::Text;
}

}  // namespace

std::string import_field_too_big(std::uint64_t line, std::size_t limit) {
  return fmt::format("Linha {}: campo grande demais (mais de {})", line, limit_text(limit));
}

std::string import_record_too_big(std::uint64_t line, std::size_t limit) {
  return fmt::format("Linha {}: registro grande demais (mais de {})", line, limit_text(limit));
}

std::string import_script_too_big(std::size_t limit) {
  return fmt::format(
      "O script passa de {}: divida-o em partes, ou use Restaurar backup para um backup inteiro",
      limit_text(limit));
}

std::string_view import_encoding_label(ImportEncoding encoding) {
  switch (encoding) {
    case ImportEncoding::Auto: return "Automática";
    case ImportEncoding::Utf8: return "UTF-8";
    case ImportEncoding::Windows1252: return "Windows-1252 (ANSI)";
    case ImportEncoding::Utf16Le: return "UTF-16 LE";
    case ImportEncoding::Utf16Be: return "UTF-16 BE";
  }
  return "UTF-8";
}

std::uint32_t significant_digit_count(std::string_view number) {
  const std::size_t e = number.find_first_of("Ee");
  // With no exponent `e` is npos and substr takes the whole text.
  const std::string_view mantissa = number.substr(0, e);
  const bool point = mantissa.find('.') != std::string_view::npos;
  std::uint32_t digits = 0;
  bool seen_nonzero = false;
  std::uint32_t trailing_zeros = 0;
  for (char c : mantissa) {
    if (c < '0' || c > '9') continue;
    if (!seen_nonzero && c == '0') continue;
    seen_nonzero = true;
    ++digits;
    trailing_zeros = c == '0' ? trailing_zeros + 1 : 0;
  }
  // Zeros at the end count unless a point makes them redundant: "1200" has 4 digits, "0.0120" has
  // 2.
  return point ? digits - trailing_zeros : digits;
}

// Decides from the strictest reading to the loosest: Integer, then Real, then Text. A cell becomes
// a number only if storing it as one loses nothing of what was written.
ImportColumnType classify_import_text(std::string_view s) {
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  std::size_t a = 0;
  std::size_t b = s.size();
  while (a < b && is_space(s[a])) ++a;
  while (b > a && is_space(s[b - 1])) --b;
  // A blank text is what the server's loader sends: a number column refuses it.
  if (a == b) return ImportColumnType::Text;
  // Blanks around a number are part of the text, so " 12" stays Text.
  if (a != 0 || b != s.size()) return ImportColumnType::Text;
  std::string_view rest = s.starts_with('-') ? s.substr(1) : s;
  if (rest.empty()) return ImportColumnType::Text;
  // This also stops words that from_chars would read as doubles, such as "inf" and "nan".
  for (char c : rest) {
    const bool ok =
        (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
    if (!ok) return ImportColumnType::Text;
  }
  // A leading zero would be lost in a number column, so codes such as "007" stay Text, while "0"
  // and "0.5" go on.
  if (rest.size() >= 2 && rest[0] == '0' && rest[1] != '.') return ImportColumnType::Text;
  // Refuses what starts with a point or a second sign: ".5", "+1", "--1".
  if (rest[0] < '0' || rest[0] > '9') return ImportColumnType::Text;
  const char* end = s.data() + s.size();
  std::int64_t i = 0;
  auto ri = std::from_chars(s.data(), end, i);
  // An integer past the int64 range falls through to number_class: 9223372036854775808 has 19
  // digits, more than the double gives back, and ends as Text.
  if (ri.ec == std::errc() && ri.ptr == end) return ImportColumnType::Integer;
  return number_class(s);
}

std::optional<std::string> decimal_comma_number(std::string_view text) {
  std::string_view rest = text.starts_with('-') ? text.substr(1) : text;
  const std::size_t comma = rest.find(',');
  const std::string_view whole = rest.substr(0, comma);
  const std::string_view fraction =
      comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  auto digits = [](std::string_view d) {
    return !d.empty() && d.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // Needs digits on both sides of a single comma, so "1,", ",5", "1,2,3" and "1.234,5" give none.
  // A text without a comma passes if it is all digits.
  if (!digits(whole) || (comma != std::string_view::npos && !digits(fraction))) return std::nullopt;
  std::string out(text);
  // Counted from the end, so the sign needs no care: in "-1,5" the index is 4 - 1 - 1 = 2.
  if (comma != std::string_view::npos) out[out.size() - fraction.size() - 1] = '.';
  // The usual rules still apply after the swap: "01,5" becomes "01.5", which is Text for its
  // leading zero, and gives none.
  const ImportColumnType type = classify_import_text(out);
  if (type != ImportColumnType::Integer && type != ImportColumnType::Real) return std::nullopt;
  return out;
}

ImportColumnType classify_import_value(const ImportValue& value) {
  switch (value.kind) {
    // Unknown is the lowest class, so a NULL leaves a merged column type as it was.
    case ImportValue::Kind::Null: return ImportColumnType::Unknown;
    case ImportValue::Kind::Int: return ImportColumnType::Integer;
    case ImportValue::Kind::Float: return ImportColumnType::Real;
    case ImportValue::Kind::Bytes: return ImportColumnType::Text;
    case ImportValue::Kind::Numeric: {
      // An integer kept as written (JSON's -0) is still an integer.
      std::int64_t i = 0;
      const char* end = value.text.data() + value.text.size();
      auto r = std::from_chars(value.text.data(), end, i);
      if (!value.text.empty() && r.ec == std::errc() && r.ptr == end)
        return ImportColumnType::Integer;
      return number_class(value.text);
    }
    case ImportValue::Kind::Text: return classify_import_text(value.text);
  }
  return ImportColumnType::Text;
}

// The order of the cells does not matter: Integer and Real give Real, and one Text cell makes the
// column Text for good. This rests on the numeric values of the enum, so a new class must get a
// value that fits its width.
ImportColumnType merge_column_type(ImportColumnType current, ImportColumnType seen) {
  // The classes are ordered by width, so the merge is the wider of the two.
  return static_cast<std::uint8_t>(seen) > static_cast<std::uint8_t>(current) ? seen : current;
}

// A column that held only NULLs (Unknown) gets the text type, which can hold whatever later rows
// bring.
std::string_view column_type_name(ImportColumnType type, DbKind kind) {
  switch (kind) {
    case DbKind::Sqlite:
      switch (type) {
        case ImportColumnType::Integer: return "INTEGER";
        case ImportColumnType::Real: return "REAL";
        case ImportColumnType::Unknown:
        case ImportColumnType::Text: return "TEXT";
      }
      break;
    case DbKind::Postgres:
      switch (type) {
        case ImportColumnType::Integer: return "bigint";
        case ImportColumnType::Real: return "numeric";
        case ImportColumnType::Unknown:
        case ImportColumnType::Text: return "text";
      }
      break;
    case DbKind::Mysql:
      switch (type) {
        case ImportColumnType::Integer: return "BIGINT";
        case ImportColumnType::Real: return "DOUBLE";
        case ImportColumnType::Unknown:
        case ImportColumnType::Text: return "LONGTEXT";
      }
      break;
  }
  return "TEXT";
}

}  // namespace tavoln::db
