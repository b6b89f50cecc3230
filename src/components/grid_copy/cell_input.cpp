// Cell text parsing by input kind.
#include "components/grid_copy/cell_input.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "components/grid_copy/input_check.h"
#include "db/base/ascii.h"
#include "db/base/parse_int.h"
#include "db/base/utf8.h"

namespace tavoln::ui {

namespace {

// Reads a cell's text in stages and falls back to the untouched text wherever a stage fails.
// parse_cell_input trims, turns away other kinds and unclear numbers, then tries read_integer for
// the Integer and Numeric kinds. What is left has its commas turned into points and goes through
// read_float. That double is the result for Real, the source of the whole number for Integer, and
// only a validity check for Numeric. Nothing is kept between calls.
std::optional<std::int64_t> read_integer(std::string_view t) {
  return db::parse_int<std::int64_t>(t, db::PlusSign::Accepted);
}

// A decimal floating-point number ("1.", ".5", "2e3"), or inf, infinity, nan in any case.
std::optional<double> read_float(std::string_view s) {
  std::string_view body = s;
  bool negative = false;
  // The sign is taken off by hand because std::from_chars refuses a leading plus; it is put back
  // on the result at the end.
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (db::ascii_iequals(body, "inf") || db::ascii_iequals(body, "infinity"))
    return negative ? -HUGE_VAL : HUGE_VAL;
  if (db::ascii_iequals(body, "nan")) return std::nan("");
  std::size_t i = 0, digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  }
  // Stops ".", a lone sign and "e5", which have no digit before the exponent.
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  // Leftover characters refuse the text: "1.000,5" arrives as "1.000.5" and stops at its second
  // point.
  if (i != body.size()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  // Out of range still reads: an overflow is infinite, an underflow zero.
  if (ec == std::errc::result_out_of_range) {
    const std::size_t e = body.find_first_of("eE");
    const bool negative_exponent =
        e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-';
    // Used when there is no exponent: a first nonzero digit after the point means the value was
    // too small, not too large.
    const bool no_whole_part = body.find_first_not_of("0.") >= body.find('.');
    const bool tiny = e != std::string_view::npos ? negative_exponent : no_whole_part;
    value = tiny ? 0.0 : HUGE_VAL;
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

db::CellValue parse_cell_input(std::string_view text, db::TypeAffinity kind) {
  using db::TypeAffinity;
  const auto as_text = [&] { return db::CellValue::text(text); };
  const std::string_view t = db::trim_unicode_whitespace(text);
  if (kind != TypeAffinity::Integer && kind != TypeAffinity::Numeric && kind != TypeAffinity::Real)
    return as_text();
  // Must come before any parsing, or "1.000" would read as 1.
  if (t.empty() || ambiguous_thousands(t)) return as_text();
  if (kind != TypeAffinity::Real) {
    // Tried before the double so that large whole numbers keep all their digits.
    if (const auto i = read_integer(t)) return db::CellValue::integer(*i);
  }
  const std::string pointed = commas_to_points(t);
  const auto number = read_float(pointed);
  if (kind == TypeAffinity::Real) return number ? db::CellValue::real(*number) : as_text();
  if (!number || !std::isfinite(*number)) return as_text();
  // The text goes on, not the double, so digits beyond a double's precision survive.
  if (kind == TypeAffinity::Numeric) return db::CellValue::numeric(pointed);
  constexpr double kExactLimit = 9007199254740992.0;  // 2^53
  // "2,0" and "2e3" pass as 2 and 2000; "2,5" stays text.
  if (std::trunc(*number) != *number || std::fabs(*number) > kExactLimit) return as_text();
  return db::CellValue::integer(static_cast<std::int64_t>(*number));
}

}  // namespace tavoln::ui
