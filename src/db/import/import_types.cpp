// Classification and merging of import column types, and their SQL type names.
#include "db/import/import_types.h"

#include <charconv>
#include <cmath>

namespace tavoln::db {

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
  return point ? digits - trailing_zeros : digits;
}

ImportColumnType classify_import_text(std::string_view s) {
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  std::size_t a = 0;
  std::size_t b = s.size();
  while (a < b && is_space(s[a])) ++a;
  while (b > a && is_space(s[b - 1])) --b;
  if (a == b) return ImportColumnType::Unknown;
  if (a != 0 || b != s.size()) return ImportColumnType::Text;
  std::string_view rest = s.starts_with('-') ? s.substr(1) : s;
  if (rest.empty()) return ImportColumnType::Text;
  for (char c : rest) {
    const bool ok =
        (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
    if (!ok) return ImportColumnType::Text;
  }
  if (rest.size() >= 2 && rest[0] == '0' && rest[1] != '.') return ImportColumnType::Text;
  if (rest[0] < '0' || rest[0] > '9') return ImportColumnType::Text;
  const char* end = s.data() + s.size();
  std::int64_t i = 0;
  auto ri = std::from_chars(s.data(), end, i);
  if (ri.ec == std::errc() && ri.ptr == end) return ImportColumnType::Integer;
  double d = 0;
  auto rd = std::from_chars(s.data(), end, d);
  if (rd.ec == std::errc() && rd.ptr == end && std::isfinite(d)) {
    return significant_digit_count(rest) >= 16 ? ImportColumnType::Text : ImportColumnType::Real;
  }
  return ImportColumnType::Text;
}

ImportColumnType classify_import_value(const ImportValue& value) {
  switch (value.kind) {
    case ImportValue::Kind::Null: return ImportColumnType::Unknown;
    case ImportValue::Kind::Int: return ImportColumnType::Integer;
    case ImportValue::Kind::Float: return ImportColumnType::Real;
    case ImportValue::Kind::Bytes: return ImportColumnType::Text;
    case ImportValue::Kind::Numeric: {
      std::string_view n = value.text;
      while (n.starts_with('-')) n.remove_prefix(1);
      return significant_digit_count(n) >= 16 ? ImportColumnType::Text : ImportColumnType::Real;
    }
    case ImportValue::Kind::Text: return classify_import_text(value.text);
  }
  return ImportColumnType::Text;
}

ImportColumnType merge_column_type(ImportColumnType current, ImportColumnType seen) {
  // The classes are ordered by width, so the merge is the wider of the two.
  return static_cast<std::uint8_t>(seen) > static_cast<std::uint8_t>(current) ? seen : current;
}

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
