// Number recognition for typed cell text, independent of the C locale.
#include "components/grid_copy/cell_input.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "components/text_input/boundaries.h"
#include "db/sql/quoting.h"

namespace tavoln::ui {

namespace {

std::string_view trim_white_space(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t len = 0;
    if (!is_white_space(decode_utf8(s, start, len)) || len == 0) break;
    start += len;
  }
  std::size_t end = s.size();
  while (end > start) {
    const std::size_t prev = previous_char_boundary(s, end);
    std::size_t len = 0;
    if (!is_white_space(decode_utf8(s, prev, len))) break;
    end = prev;
  }
  return s.substr(start, end - start);
}

std::optional<std::int64_t> read_integer(std::string_view t) {
  std::string_view digits = t;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // from_chars takes a minus but no plus.
  const std::string_view body = t.front() == '+' ? t.substr(1) : t;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
  return value;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// A decimal float (either side of the point may be empty, not both; optional exponent) or the
// words inf, infinity and nan, each with an optional sign.
std::optional<double> read_float(std::string_view t) {
  bool negative = false;
  std::string_view body = t;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (ascii_iequals(body, "inf") || ascii_iequals(body, "infinity"))
    return negative ? -INFINITY : INFINITY;
  if (ascii_iequals(body, "nan")) return std::nan("");
  if (body.empty() || body.front() == '+' || body.front() == '-' ||
      !db::is_decimal_number_text(body))
    return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  // Out of range reads as the infinity or zero it rounds to.
  if (ec == std::errc::result_out_of_range) {
    const std::size_t e = body.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && body.substr(e + 1).starts_with('-');
    value = tiny ? 0.0 : INFINITY;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::string commas_to_points(std::string_view t) {
  std::string out(t);
  for (char& c : out) {
    if (c == ',') c = '.';
  }
  return out;
}

}  // namespace

db::CellValue parse_cell_input(std::string_view text, std::uint8_t kind) {
  const auto as_text = [&] { return db::CellValue::text(text); };
  const std::string_view t = trim_white_space(text);
  const auto k = static_cast<InputKind>(kind);
  if (k != InputKind::Integer && k != InputKind::Numeric && k != InputKind::Real) return as_text();
  if (t.empty()) return as_text();
  if (k != InputKind::Real) {
    if (const auto i = read_integer(t)) return db::CellValue::integer(*i);
  }
  const std::string pointed = commas_to_points(t);
  const auto number = read_float(pointed);
  if (!number) return as_text();
  switch (k) {
    case InputKind::Real: return db::CellValue::real(*number);
    case InputKind::Integer: {
      constexpr double kLimit = 9007199254740992.0;  // 2^53: every whole double up to it is exact
      if (!std::isfinite(*number) || std::trunc(*number) != *number || std::fabs(*number) > kLimit)
        return as_text();
      return db::CellValue::integer(static_cast<std::int64_t>(*number));
    }
    default:
      if (!std::isfinite(*number)) return as_text();
      return db::CellValue::numeric(pointed);
  }
}

}  // namespace tavoln::ui
