// The pure writers that turn one exported cell into text: CSV fields and records (with the
// spreadsheet guard), JSON values, base64, SQL literals and the table name of SQL exports.
// Used by the table export and the query-result export. Pure: any thread, never fail.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "db/base/table_data.h"
#include "db/export/options.h"
#include "db/sql/dialect.h"
#include "db/sql/qualified_name.h"

namespace tavoln::db {

struct CsvStyle {
  char delimiter = ',';
  bool decimal_comma = false;  // read by write_csv_row only
  bool guard_formulas = false;  // read by write_csv_field only
};

// ";" with both flags in spreadsheet mode, else the chosen delimiter without them.
CsvStyle csv_style(const ExportOptions& options);

// Whether the whole text is a number: sign, decimal digits with optional point and exponent,
// or inf, infinity, nan in any case. Finite: neither infinite (overflow included) nor NaN.
bool reads_as_number(std::string_view text);
bool reads_as_finite_number(std::string_view text);

// The shortest round-trip digits of a double in the three forms of the export files:
// plain (CSV: round_trip_double_text, "Infinity" as PostgreSQL reads it), general (SQL) and
// JSON.
std::string float_plain_text(double value);
std::string float_general_text(double value);
std::string float_json_text(double value);

// "" for an empty text; quoted (inner quotes doubled) when it holds the delimiter, a double
// quote, LF or CR; unchanged otherwise.
std::string quote_csv_text(std::string_view text, char delimiter);

// One text field: the spreadsheet guard (an apostrophe before formula-like text that is not
// a number), then quote_csv_text.
std::string write_csv_field(const CsvStyle& style, std::string_view text);

// One record, CR LF included.
void write_csv_row(const CsvStyle& style, std::string& out, std::span<const ExportValue> values);

std::string write_json_string(std::string_view text);
void write_json_value(std::string& out, const ExportValue& value);

// What a column's text values are in a JSON file, by the column's type name: a boolean
// column's "true" and "false", and a json or jsonb column's objects, arrays, numbers, true and
// false, are written as JSON themselves; any other text as a JSON string. The import reads
// such a value back as the file's bytes (booleans as their words in text and json columns).
// A json(b) string or null stays a string of its JSON text: as JSON it would read back as
// its content or as SQL NULL. So does a json text with white space around it or a line break
// (JSON Lines keeps a record on one line), so that it reads back byte for byte.
enum class JsonColumnKind : std::uint8_t { Plain, Boolean, Json };
JsonColumnKind json_column_kind(std::string_view type_name);
void write_json_cell(std::string& out, const ExportValue& value, JsonColumnKind kind);

std::string base64_encode(std::span<const std::uint8_t> bytes);

void write_sql_literal(std::string& out, const ExportValue& value, DbKind dialect);

// The statement an SQL file opens with so its client reads it as UTF-8 whatever the locale
// ("SET NAMES utf8mb4;\n", "SET client_encoding = 'UTF8';\n"); empty for SQLite, which takes
// a script's bytes as they are.
std::string_view sql_client_charset_statement(DbKind dialect);

// The table as INSERT and CREATE statements of an SQL export name it.
std::string quote_export_table_name(const QualifiedName& table, bool qualify, DbKind dialect);

}  // namespace tavoln::db
