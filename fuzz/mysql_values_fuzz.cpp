// Fuzzes the MySQL value conversions: the text-protocol bytes of any type code and
// character set, binary-protocol times and row values. Integer columns give the integer
// the digits say or keep the digits as a numeric; BIT
// bytes are the big-endian value; text is always UTF-8; binary columns keep their bytes.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <mysql.h>

#include "db/base/utf8.h"
#include "db/mysql/values.h"
#include "support/fuzz_input.h"

namespace {

using namespace tavoln::db;
using tavoln::fuzz::check;

void check_text(const FetchedValue& v) {
  if (auto* t = std::get_if<FetchedText>(&v)) check(is_valid_utf8(t->text), "text is UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavoln::fuzz::Input in(data, size);
  const unsigned type_code = in.byte();
  const unsigned charset = in.byte() & 1 ? kMysqlBinaryCharset : in.byte();
  MYSQL_TIME t{};
  t.year = in.u32() % 100000;
  t.month = in.byte();
  t.day = in.u32();
  t.hour = in.u32();
  t.minute = in.byte();
  t.second = in.byte();
  t.second_part = in.u32();
  t.neg = in.byte() & 1;
  t.time_type = static_cast<enum_mysql_timestamp_type>(static_cast<int>(in.byte() % 5) - 2);
  const std::string_view rest = in.rest();
  // An exact-size copy so a read past the value is caught.
  std::vector<char> bytes(rest.begin(), rest.end());
  const std::string_view s(bytes.data(), bytes.size());

  const FetchedValue v = mysql_value_from_bytes(s, type_code, charset);
  check_text(v);
  switch (type_code) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR: {
      if (auto* n = std::get_if<std::int64_t>(&v)) {
        std::string_view digits = s.starts_with('+') ? s.substr(1) : s;
        std::int64_t back = 0;
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), back);
        check(ec == std::errc() && p == digits.data() + digits.size() && back == *n,
              "integers are their digits");
      } else {
        check(std::get<FetchedNumeric>(v).text == s,
              "an integer that does not fit keeps its digits");
      }
      break;
    }
    case MYSQL_TYPE_BIT:
      if (s.size() <= 8) {
        std::uint64_t want = 0;
        for (unsigned char c : s) want = want << 8 | c;
        check(v == mysql_value_from_unsigned(want), "BIT is the big-endian value");
      }
      break;
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
      if (charset == kMysqlBinaryCharset) {
        auto& b = std::get<FetchedBytes>(v).bytes;
        check(b.size() == s.size() && (s.empty() || std::memcmp(b.data(), s.data(), s.size()) == 0),
              "binary keeps its bytes");
      } else if (is_valid_utf8(s)) {
        check(std::get<FetchedText>(v).text == s, "UTF-8 text stays as it is");
      }
      break;
    default: break;
  }
  const FetchedValue u = mysql_value_from_unsigned(t.day | std::uint64_t{t.hour} << 32);
  if (auto* num = std::get_if<FetchedNumeric>(&u)) {
    check(num->text == std::to_string(t.day | std::uint64_t{t.hour} << 32), "unsigned digits");
  }
  check_text(mysql_value_from_time(t, type_code));

  // Row values of every kind, from the same fields.
  std::vector<MysqlRowValue> row;
  row.emplace_back(std::string(s));
  row.emplace_back(static_cast<std::int64_t>(t.day) - static_cast<std::int64_t>(t.hour));
  row.emplace_back(std::uint64_t{t.hour} << 32 | t.day);
  float f;
  double d;
  std::uint32_t fbits = t.day;
  std::uint64_t dbits = std::uint64_t{t.hour} << 32 | t.second_part;
  std::memcpy(&f, &fbits, sizeof f);
  std::memcpy(&d, &dbits, sizeof d);
  row.emplace_back(f);
  row.emplace_back(d);
  row.emplace_back(
      MysqlDateValue{t.year, t.month, t.day, t.hour, t.minute, t.second, t.second_part});
  row.emplace_back(
      MysqlTimeValue{static_cast<bool>(t.neg), t.day, t.hour, t.minute, t.second, t.second_part});
  for (std::size_t i = 0; i <= row.size(); ++i) {
    auto text = mysql_value_text_at(row, i);
    check(!text || is_valid_utf8(*text), "value text is UTF-8");
    if (i < row.size()) (void)mysql_value_plain_text(row[i]);
  }

  // One text-protocol row of the bytes split at NUL, every column of this type.
  tavoln::fuzz::Input cols(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  std::vector<std::string> pieces;
  while (!cols.empty() && pieces.size() < 8) pieces.emplace_back(cols.piece());
  std::vector<char*> values;
  std::vector<unsigned long> lengths;
  std::vector<MysqlColumnKind> kinds;
  for (std::string& p : pieces) {
    values.push_back(p == "\\N" ? nullptr : p.data());
    lengths.push_back(p.size());
    kinds.push_back({type_code, charset});
  }
  auto cells = to_cell_values(mysql_row_values(values.data(), lengths.data(), kinds));
  check(cells.size() == pieces.size(), "one cell per column");
  return 0;
}
