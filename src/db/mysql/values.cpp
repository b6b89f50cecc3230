// MySQL value kinds, conversions to CellValue, result columns and value texts.
#include "db/mysql/values.h"

#include <mysql.h>

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "db/base/parse_int.h"
#include "db/base/utf8.h"
#include "db/mysql/libmariadb_loader.h"

namespace tavoln::db {

namespace {

// Text that parse_int rejects, such as digits beyond the signed 64-bit range, is kept unchanged as
// FetchedNumeric instead of being rounded or dropped: "42" becomes the integer 42, while an
// unsigned BIGINT of "18446744073709551615" stays as those twenty digits.
FetchedValue integer_or_numeric(std::string_view s) {
  if (const auto v = parse_int<std::int64_t>(s, PlusSign::Accepted)) return *v;
  return FetchedNumeric{std::string(s)};
}

// Valid input is copied byte for byte; only bytes that are not valid UTF-8 go through utf8_lossy,
// so the stored text can differ from what the server sent.
FetchedValue text_of(std::string_view s) {
  if (is_valid_utf8(s)) return FetchedText{std::string(s)};
  return FetchedText{utf8_lossy(s)};
}

}  // namespace

// SQL NULL has no form here: mysql_row_values filters it out first, and an empty `s` means an
// empty value. mysql_export_value makes the same choices case by case, so a change to the type
// table has to be made in both or the grid and the export will disagree about a column.
FetchedValue mysql_value_from_bytes(std::string_view s, unsigned type_code, unsigned charset) {
  switch (type_code) {
    case MYSQL_TYPE_DECIMAL:
    // Decimals stay as text because a double could round them and would lose trailing zeros:
    // "0.10" is kept as "0.10".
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
      // The number counts only if from_chars consumed the whole text. "1.5x" parses as 1.5 but
      // leaves `ptr` before the end, so it falls through to text, as does an empty value.
      if (!s.empty() && ec == std::errc() && ptr == s.data() + s.size()) return d;
      return text_of(s);
    }
    case MYSQL_TYPE_BIT: {
      // Eight bytes fill the 64-bit accumulator; a ninth would shift the first one out, so longer
      // input is kept as text.
      if (s.size() > 8) return text_of(s);
      // BIT values are unsigned: those at or above 2^63 keep their digits as Numeric.
      std::uint64_t v = 0;
      // The most significant byte comes first: bytes 01 02 give (1 << 8) | 2 = 258. Reading them
      // as unsigned char keeps a byte such as FF from being sign-extended over the bits already
      // gathered. Empty input gives 0.
      for (unsigned char c : s) v = (v << 8) | c;
      return mysql_value_from_unsigned(v);
    }
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
      // The protocol uses the same type codes for text and binary columns (a TEXT column arrives
      // as a BLOB code), so only the character set tells whether the bytes may be read as text.
      if (charset == kMysqlBinaryCharset)
        return FetchedBytes{std::vector<std::uint8_t>(s.begin(), s.end())};
      return text_of(s);
    case MYSQL_TYPE_GEOMETRY: return FetchedBytes{std::vector<std::uint8_t>(s.begin(), s.end())};
    default: return text_of(s);
  }
}

// Mirrors mysql_value_from_bytes, including its fallbacks to text and numeric, but hands texts to
// `arena`. Binary values don't use the arena: each gets a vector of its own.
ExportValue mysql_export_value(std::string_view s, unsigned type_code, unsigned charset,
                               TextArena& arena) {
  const auto text = [&]() -> ExportValue {
    if (is_valid_utf8(s)) return ExportText{arena.make(s)};
    return ExportText{arena.make(utf8_lossy(s))};
  };
  const auto bytes = [&]() -> ExportValue {
    return ExportBytes{std::vector<std::uint8_t>(s.begin(), s.end())};
  };
  switch (type_code) {
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL: return ExportNumeric{arena.make(s)};
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR:
      // The initializer's `v` is tested for presence, not for value, so "0" is returned as the
      // integer 0 and not as a numeric text.
      if (const auto v = parse_int<std::int64_t>(s, PlusSign::Accepted)) return *v;
      return ExportNumeric{arena.make(s)};
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE: {
      double d = 0;
      auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
      if (!s.empty() && ec == std::errc() && ptr == s.data() + s.size()) return d;
      return text();
    }
    case MYSQL_TYPE_BIT: {
      if (s.size() > 8) return text();
      std::uint64_t v = 0;
      for (unsigned char c : s) v = (v << 8) | c;
      // The same split as in mysql_value_from_unsigned, written out here so that large values
      // reach the arena without a temporary std::string.
      if (v <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(v);
      // The largest 64-bit value has 20 digits, so to_chars cannot run out of room and its error
      // code needs no check.
      char buf[24];
      const auto r = std::to_chars(buf, buf + sizeof buf, v);
      return ExportNumeric{
          arena.make(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)))};
    }
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING: return charset == kMysqlBinaryCharset ? bytes() : text();
    case MYSQL_TYPE_GEOMETRY: return bytes();
    default: return text();
  }
}

// FetchedValue has only a signed integer alternative. Casting 2^63 to it would turn the value
// negative, so from there up the digits are kept: 9223372036854775808 becomes a FetchedNumeric
// with that text.
FetchedValue mysql_value_from_unsigned(std::uint64_t value) {
  if (value <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(value);
  return FetchedNumeric{std::to_string(value)};
}

FetchedValue mysql_value_from_time(const MYSQL_TIME& t, unsigned type_code) {
  std::string out;
  // MYSQL_TIMESTAMP_TIME is the client library's mark for a TIME value, not for a TIMESTAMP
  // column; timestamps take the other branch and are written with their date.
  if (t.time_type == MYSQL_TIMESTAMP_TIME || type_code == MYSQL_TYPE_TIME) {
    // TIME has no day field in its text, so days are folded into hours: 2 days and 3 hours become
    // "51:00:00".
    out = fmt::format("{}{:02}:{:02}:{:02}", t.neg ? "-" : "",
                      static_cast<unsigned long>(t.day) * 24 + t.hour, t.minute, t.second);
  } else {
    out = fmt::format("{:04}-{:02}-{:02}", t.year, t.month, t.day);
    // A DATE ends here. Other date types always get their time part, so a DATETIME at midnight
    // still shows " 00:00:00".
    if (type_code == MYSQL_TYPE_DATE) return FetchedText{std::move(out)};
    out += fmt::format(" {:02}:{:02}:{:02}", t.hour, t.minute, t.second);
  }
  // second_part counts microseconds and must be padded to six digits: 5000 is written ".005000",
  // where ".5000" would mean half a second. A zero fraction is left out.
  if (t.second_part != 0) out += fmt::format(".{:06}", t.second_part);
  return FetchedText{std::move(out)};
}

// `values` and `lengths` must each hold at least columns.size() entries, since nothing here checks
// their extent.
std::vector<FetchedValue> mysql_row_values(char** values, const unsigned long* lengths,
                                           const std::vector<MysqlColumnKind>& columns) {
  std::vector<FetchedValue> row;
  row.reserve(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    // A null pointer is SQL NULL, while an empty string is a valid pointer with length 0. The
    // explicit length also lets values contain zero bytes.
    if (!values[i]) {
      // Default construction picks the variant's first alternative, std::monostate, which stands
      // for NULL.
      row.emplace_back();
      continue;
    }
    row.push_back(mysql_value_from_bytes(std::string_view(values[i], lengths[i]),
                                         columns[i].type_code, columns[i].charset));
  }
  return row;
}

void add_cell_values(RowBatch& out, const std::vector<FetchedValue>& row) {
  for (const FetchedValue& v : row) {
    // The case numbers are positions in FetchedValue, so reordering its alternatives breaks this
    // switch and the one in to_cell_values. A seventh alternative would land in `default`, where
    // std::get<5> throws.
    switch (v.index()) {
      case 0: out.add_null(); break;
      case 1: out.add_integer(std::get<1>(v)); break;
      case 2: out.add_real(std::get<2>(v)); break;
      case 3: out.add_numeric(std::get<3>(v).text); break;
      case 4: out.add_text(std::get<4>(v).text); break;
      // Only the size of binary data is passed on; the bytes themselves do not reach the batch.
      default: out.add_blob(std::get<5>(v).bytes.size()); break;
    }
  }
  out.end_row();
}

// Same mapping as add_cell_values, building separate CellValue objects; the two must stay in step.
std::vector<CellValue> to_cell_values(std::vector<FetchedValue> row) {
  std::vector<CellValue> out;
  out.reserve(row.size());
  for (FetchedValue& v : row) {
    switch (v.index()) {
      case 0: out.push_back(CellValue::null()); break;
      case 1: out.push_back(CellValue::integer(std::get<1>(v))); break;
      case 2: out.push_back(CellValue::real(std::get<2>(v))); break;
      case 3: out.push_back(CellValue::numeric(std::get<3>(v).text)); break;
      case 4: out.push_back(CellValue::text(std::get<4>(v).text)); break;
      default: out.push_back(CellValue::blob(std::get<5>(v).bytes.size())); break;
    }
  }
  return out;
}

namespace {

// At least one decimal digit in plain notation for 0 and 1e-4 <= |x| < 1e16, else the
// shortest exponent form ("2.5", "1.0", "1e16", "1.5e-7").
std::string debug_float(double x) {
  const double a = std::fabs(x);
  char buf[64];
  // Zero is tested apart because it lies below 1e-4 yet belongs to plain notation. The upper bound
  // also keeps the fixed form within `buf`: 1e300 in that form would need 301 digits.
  if (x == 0 || (a >= 1e-4 && a < 1e16)) {
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    // to_chars writes 2.0 as "2"; the suffix makes it "2.0", while "2.5" already has its point.
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string s(buf, r.ptr);
  // to_chars writes "1e+16" / "1.5e-07": drop the plus and the exponent's leading zeros.
  std::size_t e = s.find('e');
  // For "1.5e-07" this gives mant "1.5" and exp "-07"; the steps below reduce exp to "7" and the
  // result is "1.5e-7".
  std::string mant = s.substr(0, e), exp = s.substr(e + 1);
  bool neg = !exp.empty() && exp[0] == '-';
  if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) exp.erase(0, 1);
  while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
  return mant + "e" + (neg ? "-" : "") + exp;
}

std::string date_body(const MysqlDateValue& d) {
  std::string s = fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day);
  // The value does not record its column type, so a DATETIME at exactly midnight is written like a
  // DATE. A lone microsecond is enough to bring in the whole time part.
  if (d.hour || d.minute || d.second || d.microsecond) {
    s += fmt::format(" {:02}:{:02}:{:02}", d.hour, d.minute, d.second);
    if (d.microsecond) s += fmt::format(".{:06}", d.microsecond);
  }
  return s;
}

// Hours are padded to three digits, so 1 day and 2 hours give "026:00:00"; mysql_value_plain_text
// formats times itself because it uses two.
std::string time_body(const MysqlTimeValue& t) {
  std::string s = fmt::format("{}{:03}:{:02}:{:02}", t.negative ? "-" : "", t.days * 24 + t.hour,
                              t.minute, t.second);
  if (t.microsecond) s += fmt::format(".{:06}", t.microsecond);
  return s;
}

}  // namespace

// The character set matters only for the string and blob codes. An unknown code gives an empty
// name, not an error.
std::string mysql_type_name(unsigned code, unsigned charset) {
  const bool binary = charset == 63;
  switch (code) {
    case 0:
    case 246: return "decimal";
    case 1: return "tinyint";
    case 2: return "smallint";
    case 3: return "int";
    case 4: return "float";
    case 5: return "double";
    case 7:
    case 17: return "timestamp";
    case 8: return "bigint";
    case 9: return "mediumint";
    case 10:
    case 14: return "date";
    case 11:
    case 19: return "time";
    case 12:
    case 18: return "datetime";
    case 13: return "year";
    case 15:
    case 253: return binary ? "varbinary" : "varchar";
    case 16: return "bit";
    case 245: return "json";
    case 247: return "enum";
    case 248: return "set";
    case 249:
    case 250:
    case 251:
    case 252: return binary ? "blob" : "text";
    case 254: return binary ? "binary" : "char";
    case 255: return "geometry";
    default: return "";
  }
}

std::vector<ResultColumn> mysql_result_columns(const st_mysql_field* fields, unsigned count) {
  std::vector<ResultColumn> out;
  out.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    const MYSQL_FIELD& f = fields[i];
    std::string type = mysql_type_name(f.type, f.charsetnr);
    // MariaDB's JSON is a LONGTEXT that the server marks as json in the field's extended
    // metadata.
    if (type == "text") {
      MARIADB_CONST_STRING format{};
      // A return of 0 means the attribute was read. A null `str` is treated as empty text, which
      // leaves the type as "text".
      if (libmariadb().mariadb_field_attr(&format, &f, MARIADB_FIELD_ATTR_FORMAT_NAME) == 0 &&
          std::string_view(format.str ? format.str : "", format.str ? format.length : 0) == "json")
        type = "json";
    }
    out.push_back(ResultColumn{SharedText(utf8_lossy(std::string_view(f.name, f.name_length))),
                               SharedText(type), std::nullopt});
  }
  return out;
}

std::optional<std::string> mysql_value_text_at(const std::vector<MysqlRowValue>& values,
                                               std::size_t i) {
  // An index past the end gives the same empty result as NULL, so callers cannot tell the two
  // apart.
  if (i >= values.size()) return std::nullopt;
  return std::visit(
      [](const auto& v) -> std::optional<std::string> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, NullValue> || std::is_same_v<T, MysqlTaken>)
          return std::nullopt;
        else if constexpr (std::is_same_v<T, std::string>) return utf8_lossy(v);
        else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>)
          return std::to_string(v);
        else if constexpr (std::is_same_v<T, float>)
          return "Float(" + debug_float(static_cast<double>(v)) + ")";
        else if constexpr (std::is_same_v<T, double>) return "Double(" + debug_float(v) + ")";
        else if constexpr (std::is_same_v<T, MysqlDateValue>)
          return "Date(\"'" + date_body(v) + "'\")";
        else return "Time(\"'" + time_body(v) + "'\")";
      },
      values[i]);
}

// Unlike mysql_value_text_at, string bytes are returned unchanged, without utf8_lossy, and numbers
// and dates carry no type label. An empty string gives an empty text, which stays distinct from
// the empty optional for NULL.
std::optional<std::string> mysql_value_plain_text(const MysqlRowValue& value) {
  return std::visit(
      [](const auto& v) -> std::optional<std::string> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, NullValue> || std::is_same_v<T, MysqlTaken>)
          return std::nullopt;
        else if constexpr (std::is_same_v<T, std::string>) return v;
        else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>)
          return std::to_string(v);
        else if constexpr (std::is_same_v<T, float>)
          return round_trip_double_text(float_as_double(v));
        else if constexpr (std::is_same_v<T, double>) return round_trip_double_text(v);
        else if constexpr (std::is_same_v<T, MysqlDateValue>) return date_body(v);
        else {
          // TIME keeps its sign and counts days as hours, at least two digits.
          std::string s = fmt::format("{}{:02}:{:02}:{:02}", v.negative ? "-" : "",
                                      v.days * 24 + v.hour, v.minute, v.second);
          if (v.microsecond) s += fmt::format(".{:06}", v.microsecond);
          return s;
        }
      },
      value);
}

}  // namespace tavoln::db
