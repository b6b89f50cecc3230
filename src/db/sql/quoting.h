// Identifier quoting and SQL literals: every piece of SQL the program writes itself
// quotes names and writes values through these, so a value always gives the same text
// for a dialect. Pure functions, callable from any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "db/base/cell_value.h"
#include "db/sql/dialect.h"

namespace tavoln::db {

// MySQL: `name`; SQLite and PostgreSQL: "name"; the quote doubled inside. Never split at dots.
std::string quote_ident(DbKind dialect, std::string_view name);

// The value as an SQL literal without dialect rules.
std::string value_literal_text(const CellValue& value);

// The literal for one dialect: safe to embed in SQL text for that engine whatever the
// server's escape settings (PostgreSQL standard_conforming_strings, MySQL
// NO_BACKSLASH_ESCAPES).
std::string sql_literal(DbKind dialect, const CellValue& value);

// "{context}: {Portuguese text of the PostgreSQL error}", the error consumed. The text comes
// from translate_pg_error next to the error type (found by argument-dependent lookup), so
// this header needs nothing of the PostgreSQL client.
template <class PgErrorT>
std::string pg_error_with_context(std::string_view context, PgErrorT error) {
  std::string message(context);
  message += ": ";
  message += translate_pg_error(std::move(error));
  return message;
}

// Optional sign, digits with an optional point and fraction (at least one digit), and an
// optional exponent; no inf or nan.
bool is_decimal_number_text(std::string_view text);

// is_decimal_number_text, and finite as a double.
bool is_finite_decimal_text(std::string_view text);

}  // namespace tavoln::db
