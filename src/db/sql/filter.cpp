// Filter conditions: typed value reading per affinity and the SQL of each operator.
#include "db/sql/filter.h"

#include <cmath>
#include <cstdlib>

#include "db/base/ascii.h"
#include "db/base/parse_int.h"
#include "db/sql/quoting.h"

namespace tavoln::db {

namespace {

// Every occurrence changes, so a decimal comma reads as a point: "3,5" becomes "3.5", and "1,234"
// becomes 1.234 rather than a thousand.
std::string replaced(std::string_view s, char from, char to) {
  std::string out(s);
  for (char& c : out)
    if (c == from) c = to;
  return out;
}

// A floating value in decimal or exponent form, or inf/infinity/nan (any case).
std::optional<double> read_float(std::string_view s) {
  // The sign is cut from body only, to recognise "-inf"; s keeps it for the number check and for
  // strtod.
  std::string_view body = s;
  bool neg = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  if (ascii_iequals(body, "inf") || ascii_iequals(body, "infinity"))
    return neg ? -HUGE_VAL : HUGE_VAL;
  if (ascii_iequals(body, "nan")) return std::nan("");
  // The check has to come before strtod, which would accept a mere numeric prefix such as "12abc"
  // and return 0 for text that is no number.
  if (!is_decimal_number_text(s)) return std::nullopt;
  // strtod needs a terminated string, which a string_view does not promise, hence the temporary
  // copy.
  return std::strtod(std::string(s).c_str(), nullptr);
}

// What the user typed: a "+" before the digits is still the number.
std::optional<std::int64_t> read_int(std::string_view s) {
  return parse_int<std::int64_t>(s, PlusSign::Accepted);
}

// The typed operand of a comparison or IN item, read by the column's affinity.
CellValue operand(std::string_view s, ValueAffinity affinity) {
  // Empty input is an empty text for every affinity, never 0 or NULL.
  if (s.empty()) return CellValue::text(std::string());
  switch (affinity) {
    case ValueAffinity::Integer: {
      // The integer reading goes first because it is exact: 9007199254740993 would be rounded if
      // it went through a double.
      if (auto i = read_int(s)) return CellValue::integer(*i);
      if (auto f = read_float(replaced(s, ',', '.'))) {
        // Whole numbers in another spelling still count as integers: "1e3" gives 1000 and "5,0"
        // gives 5, while "2,5" falls through to text. The limit is 2^53, up to which a double
        // holds each integer exactly; it also keeps the cast in range.
        if (std::isfinite(*f) && std::trunc(*f) == *f && std::fabs(*f) <= 9007199254740992.0)
          return CellValue::integer(static_cast<std::int64_t>(*f));
      }
      return CellValue::text(std::string(s));
    }
    case ValueAffinity::Real:
      // Unlike Numeric, Real also takes inf and nan.
      if (auto f = read_float(replaced(s, ',', '.'))) return CellValue::real(*f);
      return CellValue::text(std::string(s));
    case ValueAffinity::Numeric: {
      if (auto i = read_int(s)) return CellValue::integer(*i);
      std::string dotted = replaced(s, ',', '.');
      // The double only proves that the text is a finite number. The digits themselves are handed
      // on, so "0,10" goes out as "0.10" with its scale.
      if (auto f = read_float(dotted); f && std::isfinite(*f)) return CellValue::numeric(dotted);
      return CellValue::text(std::string(s));
    }
    case ValueAffinity::Text:
    case ValueAffinity::Blob: break;
  }
  return CellValue::text(std::string(s));
}

// Builds the part up to the operator, without a trailing blank. PostgreSQL needs the cast because
// ILIKE works on text only and would fail on an integer column. The column must arrive already
// quoted, as it is pasted in unchanged.
std::string like_left(DbKind dialect, std::string_view quoted, bool negated) {
  std::string out;
  if (dialect == DbKind::Postgres) {
    out = "CAST(" + std::string(quoted) + " AS text) ";
    if (negated) out += "NOT ";
    out += "ILIKE";
  } else {
    out = std::string(quoted) + " ";
    if (negated) out += "NOT ";
    out += "LIKE";
  }
  return out;
}

std::string trimmed(std::string_view s) {
  auto ws = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

// The pattern must already have its literal wildcards escaped with a backslash. ESCAPE is spelled
// out because SQLite has no default escape character, and the backslash goes through sql_literal
// because dialects differ on what a backslash means inside a string literal.
std::string like_condition_sql(DbKind dialect, std::string_view quoted_column,
                               std::string_view pattern, bool negated) {
  return like_left(dialect, quoted_column, negated) + " " +
         sql_literal(dialect, CellValue::text(std::string(pattern))) + " ESCAPE " +
         sql_literal(dialect, CellValue::text("\\"));
}

// Takes the raw column name and quotes it once here. Only the comparisons and In read the value by
// affinity; the pattern operators use its text, and the null tests ignore it.
std::string filter_condition_sql(FilterOp op, std::string_view column, std::string_view value,
                                 ValueAffinity affinity, DbKind dialect) {
  const std::string col = quote_ident(dialect, column);
  auto compare = [&](const char* piece) {
    return col + piece + sql_literal(dialect, operand(value, affinity));
  };
  switch (op) {
    case FilterOp::Equals: return compare(" = ");
    case FilterOp::NotEquals: return compare(" <> ");
    case FilterOp::Greater: return compare(" > ");
    case FilterOp::GreaterOrEqual: return compare(" >= ");
    case FilterOp::Less: return compare(" < ");
    case FilterOp::LessOrEqual: return compare(" <= ");
    case FilterOp::Contains:
    case FilterOp::NotContains:
    case FilterOp::StartsWith:
    case FilterOp::EndsWith: {
      std::string escaped;
      for (char c : value) {
        // Typed wildcards must match themselves, so "50%" becomes "50\%". The backslash is escaped
        // too, or it would act on the character after it.
        if (c == '\\' || c == '%' || c == '_') escaped.push_back('\\');
        escaped.push_back(c);
      }
      // The operator's own "%" is added after escaping, so it stays a wildcard: "ab" gives "ab%"
      // for StartsWith, "%ab" for EndsWith and "%ab%" for the other two.
      std::string pattern = op == FilterOp::StartsWith ? escaped + "%"
                            : op == FilterOp::EndsWith ? "%" + escaped
                                                       : "%" + escaped + "%";
      return like_condition_sql(dialect, col, pattern, op == FilterOp::NotContains);
    }
    case FilterOp::In: {
      std::string list;
      std::size_t from = 0;
      // Each comma separates, with no quoting, and blank items drop out: "1, 2,,3" gives 1, 2, 3.
      // At the last item comma is set to the size, so from passes it and the loop ends.
      while (from <= value.size()) {
        std::size_t comma = value.find(',', from);
        if (comma == std::string_view::npos) comma = value.size();
        std::string item = trimmed(value.substr(from, comma - from));
        if (!item.empty()) {
          if (!list.empty()) list += ", ";
          list += sql_literal(dialect, operand(item, affinity));
        }
        from = comma + 1;
      }
      // A value without items would give "IN ()"; filter_conditions_sql leaves such rows out
      // before it calls.
      return col + " IN (" + list + ")";
    }
    case FilterOp::Like:
      // Here the typed "%" and "_" stay wildcards, so nothing is escaped and no ESCAPE is written.
      return like_left(dialect, col, false) + " " +
             sql_literal(dialect, CellValue::text(std::string(value)));
    case FilterOp::IsNull: return col + " IS NULL";
    case FilterOp::NotNull: return col + " IS NOT NULL";
  }
  // Reached only by a value outside the enumerators, since each case returns.
  return col + " IS NULL";
}

std::string value_filter_condition_sql(std::string_view column, FilterOp op, const CellValue& value,
                                       DbKind dialect) {
  // "= NULL" and "<> NULL" hold for no row: a NULL value asks the null tests.
  if (value.is_null() && (op == FilterOp::Equals || op == FilterOp::In))
    return filter_condition_sql(FilterOp::IsNull, column, {}, ValueAffinity::Text, dialect);
  if (value.is_null() && op == FilterOp::NotEquals)
    return filter_condition_sql(FilterOp::NotNull, column, {}, ValueAffinity::Text, dialect);
  const char* piece = nullptr;
  switch (op) {
    case FilterOp::Equals: piece = " = "; break;
    case FilterOp::NotEquals: piece = " <> "; break;
    case FilterOp::Greater: piece = " > "; break;
    case FilterOp::GreaterOrEqual: piece = " >= "; break;
    case FilterOp::Less: piece = " < "; break;
    case FilterOp::LessOrEqual: piece = " <= "; break;
    case FilterOp::In:
      // The list holds exactly this one value; a comma inside a text value does not split it, as
      // it would for typed input.
      return quote_ident(dialect, column) + " IN (" + sql_literal(dialect, value) + ")";
    default:
      // The affinity passed here has no effect: the operators that get this far are the pattern
      // and null tests, which never call operand.
      return filter_condition_sql(op, column, value_to_string(value), ValueAffinity::Text, dialect);
  }
  // The value is written with the type it has, without a new reading by affinity, so a text "5"
  // stays text.
  return quote_ident(dialect, column) + piece + sql_literal(dialect, value);
}

}  // namespace tavoln::db
