/*
 * Turns a cell value and its column format into the text the grid shows, and derives column widths
 * and inline editor texts from cell values. format_cell_display picks a formatter by the
 * alternative the format holds. The money, time and star code reads its number through
 * cell_numeric_value, which lets only finite doubles out, so the rounding and range checks after
 * it start from a real number. Widths are estimated from character counts, not from measured
 * glyphs.
 */
#include "components/data_grid/cell_display.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>

#include "db/base/ascii.h"

namespace tavoln::ui {
namespace {

// from_chars accepts no leading plus, so one is dropped first. The whole text must be consumed:
// "+12.5" gives 12.5, "12.5kg" gives nothing. Texts such as "inf" do parse here and are filtered
// by cell_numeric_value.
std::optional<double> parse_float(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double out = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return out;
}

std::string_view trim_ascii_ws(std::string_view s) {
  const auto ws = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

struct Currency {
  std::string_view code, symbol;
  int decimals;
};
constexpr std::array<Currency, 13> kCurrencies = {{
    {"BRL", "R$", 2},
    {"USD", "US$", 2},
    {"EUR", "€", 2},
    {"GBP", "£", 2},
    {"JPY", "JP¥", 0},
    {"CNY", "CN¥", 2},
    {"KRW", "₩", 0},
    {"INR", "₹", 2},
    {"CAD", "CA$", 2},
    {"AUD", "AU$", 2},
    {"MXN", "MX$", 2},
    {"CLP", "CLP", 0},
    {"PYG", "PYG", 0},
}};

std::optional<std::string> money_text(const MoneyFormat& f, const db::CellValue& value) {
  const auto v = cell_numeric_value(value);
  if (!v) return std::nullopt;
  // A code missing from kCurrencies stands as its own symbol, with two decimals.
  std::string_view symbol = f.code;
  int decimals = 2;
  for (const auto& c : kCurrencies) {
    if (c.code == f.code) {
      symbol = c.symbol;
      decimals = c.decimals;
    }
  }
  // The sign goes before the symbol, so the amount is formatted without it: -1234.5 in BRL gives
  // "-R$ 1.234,50".
  return fmt::format("{}{} {}", *v < 0 ? "-" : "", symbol,
                     format_decimal_br(std::fabs(*v), decimals, false));
}

std::optional<std::string> enum_text(const EnumFormat& f, const db::CellValue& value,
                                     const FormatLabels& labels) {
  if (labels.empty()) return std::nullopt;
  const std::unordered_map<std::string, std::string>* map = nullptr;
  for (const auto& [name, entries] : labels) {
    if (db::ascii_iequals(name, f.name)) {
      map = &entries;
      break;
    }
  }
  if (!map) return std::nullopt;
  std::string key;
  if (const auto* i = std::get_if<std::int64_t>(&value.v)) {
    key = std::to_string(*i);
  } else if (const auto* d = std::get_if<double>(&value.v)) {
    // Whole floats get a key without decimals, so 3.0 finds the label stored under "3"; 2.5 and
    // magnitudes from 1e15 up use the round-trip text.
    key = (std::trunc(*d) == *d && std::fabs(*d) < 1e15) ? fmt::format("{:.0f}", *d)
                                                         : db::round_trip_double_text(*d);
    // Negative zero prints as "-0" and would miss the label for "0".
    if (key == "-0") key = "0";
  } else {
    key = db::value_to_string(value);
  }
  const auto it = map->find(key);
  if (it == map->end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> unix_time_text(const UnixTimeFormat& f, const db::CellValue& value) {
  const auto v = cell_numeric_value(value);
  if (!v) return std::nullopt;
  // Indexed by the unit's enum value, so this order, from seconds down to nanoseconds, has to
  // follow the enumerators.
  static constexpr std::array<double, 4> kToNanos = {1e9, 1e6, 1e3, 1};
  const double nanos_f = std::floor(*v * kToNanos[static_cast<std::size_t>(f.unit)]);
  // 2^63 as a double; anything at or past it does not fit a 64-bit count of nanoseconds.
  constexpr double kLimit = 9223372036854775808.0;
  // The product can overflow to infinity even for a finite input. The check comes before the cast
  // because converting an out-of-range double to an integer is undefined.
  if (!(nanos_f >= -kLimit && nanos_f < kLimit)) return std::nullopt;
  const auto nanos = static_cast<std::int64_t>(nanos_f);
  std::int64_t secs = nanos / 1'000'000'000;
  std::int64_t frac = nanos % 1'000'000'000;
  // Integer division truncates toward zero, so times before 1970 can leave a negative remainder.
  // For -1.5 s, secs -1 and frac -500'000'000 become -2 and 500'000'000, which prints as
  // 23:59:58.500 in UTC.
  if (frac < 0) {
    frac += 1'000'000'000;
    --secs;
  }
  const auto millis = frac / 1'000'000;
  std::tm tm{};
  const std::time_t t = static_cast<std::time_t>(secs);
  if (f.utc ? gmtime_r(&t, &tm) == nullptr : localtime_r(&t, &tm) == nullptr) return std::nullopt;
  const long year = tm.tm_year + 1900L;
  if (!f.iso) {
    return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}:{:02}{}", tm.tm_mday, tm.tm_mon + 1, year,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, f.utc ? " UTC" : "");
  }
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}", year, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  if (f.utc) return out + "Z";
  // Seconds east of UTC. The sign is split off so the divisions work on a positive number: -10800
  // gives "-03:00".
  const long off = tm.tm_gmtoff;
  const long a = off < 0 ? -off : off;
  return out + fmt::format("{}{:02}:{:02}", off < 0 ? '-' : '+', a / 3600, (a % 3600) / 60);
}

}  // namespace

std::optional<double> cell_numeric_value(const db::CellValue& value) {
  std::optional<double> out;
  if (const auto* i = std::get_if<std::int64_t>(&value.v)) {
    out = static_cast<double>(*i);
  } else if (const auto* d = std::get_if<double>(&value.v)) {
    out = *d;
  } else if (const auto* n = std::get_if<db::NumericValue>(&value.v)) {
    out = parse_float(n->text.view());
  } else if (const auto* t = std::get_if<db::TextValue>(&value.v)) {
    std::string s(trim_ascii_ws(t->text.view()));
    // A decimal comma becomes a dot, so "12,5" reads as 12.5. Text with both separators, such as
    // "1.234,5", turns into "1.234.5" and is rejected by parse_float.
    std::replace(s.begin(), s.end(), ',', '.');
    out = parse_float(s);
  }
  if (out && !std::isfinite(*out)) return std::nullopt;
  return out;
}

std::string format_decimal_br(double value, int decimals, bool trim_zeros) {
  const std::string fixed = fmt::format("{:.{}f}", value, std::max(decimals, 0));
  std::string_view s = fixed;
  std::string out;
  if (!s.empty() && s.front() == '-') {
    out.push_back('-');
    s.remove_prefix(1);
  }
  const auto dot = s.find('.');
  const std::string_view whole = s.substr(0, dot);
  std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A separator goes in wherever a multiple of three digits remains: "1234567" gets one before
    // index 1 and index 4, giving "1.234.567".
    if (i > 0 && (whole.size() - i) % 3 == 0) out.push_back('.');
    out.push_back(whole[i]);
  }
  if (trim_zeros) {
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  }
  if (!fraction.empty()) {
    out.push_back(',');
    out.append(fraction);
  }
  return out;
}

std::optional<std::string> format_cell_display(const ColumnFormat& format,
                                               const db::CellValue& value,
                                               const FormatLabels& labels) {
  if (const auto* m = std::get_if<MoneyFormat>(&format)) return money_text(*m, value);
  if (const auto* e = std::get_if<EnumFormat>(&format)) return enum_text(*e, value, labels);
  if (const auto* u = std::get_if<UnixTimeFormat>(&format)) return unix_time_text(*u, value);
  return std::nullopt;
}

std::optional<int> stars_filled(const db::CellValue& value, int count) {
  const auto v = cell_numeric_value(value);
  if (!v) return std::nullopt;
  // Clamp as a double first: a huge value must not reach an integer conversion.
  return static_cast<int>(std::clamp(std::round(*v), 0.0, static_cast<double>(std::max(count, 0))));
}

std::size_t utf8_chars(std::string_view text) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx; counting the other bytes counts characters,
  // so "ç" (two bytes) is 1.
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The ellipsis counts toward max_chars: "abcdefg" at 5 becomes "abcd…". The loop stops on the
// first byte of a character, so a multi-byte one is not split.
std::string truncate_with_ellipsis(std::string_view text, std::size_t max_chars) {
  max_chars = std::max<std::size_t>(max_chars, 1);
  if (utf8_chars(text) <= max_chars) return std::string(text);
  std::size_t kept = 0, i = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (kept == max_chars - 1) break;
      ++kept;
    }
  }
  return std::string(text.substr(0, i)) + "…";
}

std::size_t cell_text_chars(const db::CellValue& value) {
  return utf8_chars(db::value_display_text(value).view());
}

// Only the text part scales with the zoom; the 28 px stay fixed. Ten characters take 104 px at
// zoom 100 and 66 px at 50.
float column_width_for_chars(std::size_t chars, int zoom) {
  return static_cast<float>(zoom) / 100.0f * 7.6f * static_cast<float>(chars) + 28.0f;
}

float content_width_limit(int zoom) { return 360.0f * static_cast<float>(zoom) / 100.0f; }

float initial_column_width(std::size_t column, const LoadedRows& rows, int zoom) {
  std::size_t chars = 0;
  const std::size_t n = std::min<std::size_t>(rows.size(), 200);
  for (RowHandle h = 0; h < n; ++h) {
    if (const auto v = rows.find(h, column)) chars = std::max(chars, cell_text_chars(*v));
  }
  // The inner max keeps the clamp's bounds ordered at small zooms: at 10 the limit is 36 px, below
  // the 56 px minimum.
  return std::clamp(column_width_for_chars(chars, zoom), 56.0f,
                    std::max(56.0f, content_width_limit(zoom)));
}

float gutter_width(std::size_t loaded_rows) {
  std::size_t digits = 1;
  for (std::size_t n = loaded_rows; n >= 10; n /= 10) ++digits;
  return 20.0f + 7.5f * static_cast<float>(std::max<std::size_t>(4, digits));
}

bool column_is_numeric(std::string_view type_name, const db::CellValue* first_value) {
  const std::string upper = db::ascii_upper(type_name);
  // Matches anywhere in the upper-cased name, so "bigint" and "decimal(10,2)" count as numeric
  // whatever the first value holds.
  for (const char* key : {"INT", "REAL", "FLOA", "DOUB", "NUM", "DEC"}) {
    if (upper.find(key) != std::string::npos) return true;
  }
  if (!first_value) return false;
  const std::size_t tag = first_value->tag();
  return tag == 1 || tag == 2 || tag == 3;
}

std::string inline_editor_text(const std::optional<db::CellValue>& value) {
  std::string text = value ? db::value_to_string(*value) : std::string();
  std::replace(text.begin(), text.end(), '\r', ' ');
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

bool inline_edit_unchanged(const std::optional<db::CellValue>& value,
                           std::string_view editor_text) {
  // Compares with the opening text rebuilt from the value, not with the value itself: a text with
  // a line break opens with a space there and would differ from the raw value before any typing.
  return inline_editor_text(value) == editor_text;
}

}  // namespace tavoln::ui
