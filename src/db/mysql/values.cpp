// Conversion of MySQL/MariaDB values to FetchedValue and CellValue.
#include "db/mysql/values.h"

#include <mysql.h>

#include <charconv>

#include <fmt/format.h>

#include "db/utf8.h"

namespace tavoln::db {

namespace {

FetchedValue integer_or_numeric(std::string_view s) {
  std::string_view digits = s;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  bool plain = !digits.empty();
  for (char c : digits) plain = plain && c >= '0' && c <= '9';
  if (plain) {
    std::int64_t v = 0;
    const char* begin = s.data() + (s[0] == '+' ? 1 : 0);
    auto [ptr, ec] = std::from_chars(begin, s.data() + s.size(), v);
    if (ec == std::errc() && ptr == s.data() + s.size()) return v;
  }
  return FetchedNumeric{std::string(s)};
}

FetchedValue text_of(std::string_view s) {
  if (is_valid_utf8(s)) return FetchedText{std::string(s)};
  return FetchedText{utf8_lossy(s)};
}

}  // namespace

FetchedValue mysql_value_from_bytes(std::string_view s, unsigned type_code, unsigned charset) {
  switch (type_code) {
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL: return FetchedNumeric{std::string(s)};
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR: return integer_or_numeric(s);
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE: {
      double d = 0;
      auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
      if (!s.empty() && ec == std::errc() && ptr == s.data() + s.size()) return d;
      return text_of(s);
    }
    case MYSQL_TYPE_BIT: {
      if (s.size() > 8) return text_of(s);
      std::uint64_t v = 0;
      for (unsigned char c : s) v = (v << 8) | c;
      return static_cast<std::int64_t>(v);
    }
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
      if (charset == kMysqlBinaryCharset)
        return FetchedBytes{std::vector<std::uint8_t>(s.begin(), s.end())};
      return text_of(s);
    case MYSQL_TYPE_GEOMETRY: return FetchedBytes{std::vector<std::uint8_t>(s.begin(), s.end())};
    default: return text_of(s);
  }
}

FetchedValue mysql_value_from_unsigned(std::uint64_t value) {
  if (value <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(value);
  return FetchedNumeric{std::to_string(value)};
}

FetchedValue mysql_value_from_time(const MYSQL_TIME& t, unsigned type_code) {
  std::string out;
  if (t.time_type == MYSQL_TIMESTAMP_TIME || type_code == MYSQL_TYPE_TIME) {
    out = fmt::format("{}{:02}:{:02}:{:02}", t.neg ? "-" : "",
                      static_cast<unsigned long>(t.day) * 24 + t.hour, t.minute, t.second);
  } else {
    out = fmt::format("{:04}-{:02}-{:02}", t.year, t.month, t.day);
    if (type_code == MYSQL_TYPE_DATE) return FetchedText{std::move(out)};
    out += fmt::format(" {:02}:{:02}:{:02}", t.hour, t.minute, t.second);
  }
  if (t.second_part != 0) out += fmt::format(".{:06}", t.second_part);
  return FetchedText{std::move(out)};
}

std::vector<FetchedValue> mysql_row_values(char** values, const unsigned long* lengths,
                                           const std::vector<MysqlColumnKind>& columns) {
  std::vector<FetchedValue> row;
  row.reserve(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (!values[i]) {
      row.emplace_back();
      continue;
    }
    row.push_back(mysql_value_from_bytes(std::string_view(values[i], lengths[i]),
                                         columns[i].type_code, columns[i].charset));
  }
  return row;
}

std::vector<CellValue> to_cell_values(std::vector<FetchedValue> row) {
  std::vector<CellValue> out;
  out.reserve(row.size());
  for (FetchedValue& v : row) {
    switch (v.index()) {
      case 0: out.push_back(CellValue::null()); break;
      case 1: out.push_back(CellValue::integer(std::get<1>(v))); break;
      case 2: out.push_back(CellValue::real(std::get<2>(v))); break;
      case 3: out.push_back(CellValue::numeric(std::move(std::get<3>(v).text))); break;
      case 4: out.push_back(CellValue::text(std::move(std::get<4>(v).text))); break;
      default: out.push_back(CellValue::blob(std::get<5>(v).bytes.size())); break;
    }
  }
  return out;
}

}  // namespace tavoln::db
