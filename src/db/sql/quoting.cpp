// Identifier quoting and SQL literals per dialect.
#include "db/sql/quoting.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "db/base/cell_value.h"
#include "db/base/text_encoding.h"
namespace tavoln::db {

namespace {

constexpr std::ptrdiff_t kLongestPlainFloat = 40;

std::string float_literal(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  // MySQL reads a long decimal literal as DECIMAL(65) and clips it (1e300 became 1e65, 5e-324
  // zero); an exponent literal is read as a double everywhere.
  std::string text = round_trip_double_text(x);
  if (std::ssize(text) > kLongestPlainFloat) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    text.assign(buf, res.ptr);
  }
  return text;
}

// The text form a Numeric or Text value is written in, when it is written as a string.
const SharedText* quoted_text_of(const CellValue& v) {
  if (const auto* t = std::get_if<TextValue>(&v.v)) return &t->text;
  if (const auto* n = std::get_if<NumericValue>(&v.v))
    if (!is_finite_decimal_text(n->text.view())) return &n->text;
  return nullptr;
}

// A PostgreSQL string literal that reads the same whatever standard_conforming_strings
// says: an E'' literal, with backslashes doubled, whenever the text holds a backslash.
std::string pg_string_literal(std::string_view s) {
  if (s.find('\\') == std::string_view::npos) return quoted_with(s, '\'');
  std::string out = "E'";
  out.reserve(s.size() + 4);
  for (char c : s) {
    if (c == '\'' || c == '\\') out.push_back(c);
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

std::string pg_bytea_literal(const std::vector<std::uint8_t>& bytes) {
  return "E'\\\\x" + hex_lower(bytes) + "'::bytea";
}

}  // namespace

bool is_decimal_number_text(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

bool is_finite_decimal_text(std::string_view s) {
  if (!is_decimal_number_text(s)) return false;
  std::string copy(s);
  return std::isfinite(std::strtod(copy.c_str(), nullptr));
}

std::string quote_ident(DbKind dialect, std::string_view name) {
  return quoted_with(name, dialect == DbKind::Mysql ? '`' : '"');
}

std::string value_literal_text(const CellValue& value) {
  struct Visitor {
    std::string operator()(NullValue) const { return "NULL"; }
    std::string operator()(std::int64_t i) const { return fmt::format("{}", i); }
    std::string operator()(double d) const { return float_literal(d); }
    std::string operator()(const NumericValue& n) const {
      if (is_finite_decimal_text(n.text.view())) return n.text.str();
      return quoted_with(n.text.view(), '\'');
    }
    std::string operator()(const TextValue& t) const { return quoted_with(t.text.view(), '\''); }
    std::string operator()(const BlobValue&) const { return "X''"; }
    std::string operator()(const BytesValue& b) const {
      return "X'" + (b.bytes ? hex_lower(*b.bytes) : std::string()) + "'";
    }
  };
  return std::visit(Visitor{}, value.v);
}

std::string sql_literal(DbKind dialect, const CellValue& value) {
  if (const double* d = std::get_if<double>(&value.v)) {
    if (std::isnan(*d)) return dialect == DbKind::Postgres ? "'NaN'" : "NULL";
    if (std::isinf(*d)) {
      bool neg = *d < 0;
      switch (dialect) {
        case DbKind::Sqlite: return neg ? "-9e999" : "9e999";
        case DbKind::Postgres: return neg ? "'-Infinity'" : "'Infinity'";
        case DbKind::Mysql: return "NULL";
      }
    }
  }
  if (dialect == DbKind::Postgres) {
    if (const auto* b = std::get_if<BytesValue>(&value.v))
      return pg_bytea_literal(b->bytes ? *b->bytes : std::vector<std::uint8_t>{});
    // X'' is a bit string in PostgreSQL; an unloaded binary value is an empty bytea.
    if (std::holds_alternative<BlobValue>(value.v)) return pg_bytea_literal({});
    if (const SharedText* t = quoted_text_of(value)) return pg_string_literal(t->view());
  }
  if (dialect == DbKind::Mysql) {
    if (const SharedText* t = quoted_text_of(value)) {
      std::string_view s = t->view();
      if (s.find('\\') != std::string_view::npos) return "_utf8mb4 X'" + hex_upper(s) + "'";
    }
  }
  return value_literal_text(value);
}

}  // namespace tavoln::db
