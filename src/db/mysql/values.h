// MySQL and MariaDB values as the client library gives them: the kind of each value from the
// column's protocol type code and character set (text protocol bytes, or the binary
// protocol's typed values) and their CellValue form for the grid; result columns as
// ResultColumns; single row values as text. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/base/cell_value.h"
#include "db/base/results.h"
#include "db/base/row_batch.h"
#include "db/base/table_data.h"

struct st_mysql_time;
struct st_mysql_field;

namespace tavoln::db {

struct FetchedNumeric {
  std::string text;
  friend bool operator==(const FetchedNumeric&, const FetchedNumeric&) = default;
};
struct FetchedText {
  std::string text;
  friend bool operator==(const FetchedText&, const FetchedText&) = default;
};
struct FetchedBytes {
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const FetchedBytes&, const FetchedBytes&) = default;
};

// Tag order: Null, Int, Float, Numeric, Text, Bytes.
using FetchedValue =
    std::variant<std::monostate, std::int64_t, double, FetchedNumeric, FetchedText, FetchedBytes>;

inline constexpr unsigned kMysqlBinaryCharset = 63;

// A non-NULL value that arrived as bytes, by the column's type code and character set.
FetchedValue mysql_value_from_bytes(std::string_view bytes, unsigned type_code, unsigned charset);

// The same value in the export's form, read straight from the bytes: its texts go into
// `arena`, so a batch of rows pays no allocation per cell.
ExportValue mysql_export_value(std::string_view bytes, unsigned type_code, unsigned charset,
                               TextArena& arena);

// Binary-protocol typed values.
FetchedValue mysql_value_from_unsigned(std::uint64_t value);
// DATE/DATETIME/TIMESTAMP (type_code picks the date-only form) or TIME.
FetchedValue mysql_value_from_time(const st_mysql_time& time, unsigned type_code);

// One text-protocol row: `values[i]` NULL or `lengths[i]` bytes, columns described by
// (type code, charset) pairs.
struct MysqlColumnKind {
  unsigned type_code = 0;
  unsigned charset = 0;
};
std::vector<FetchedValue> mysql_row_values(char** values, const unsigned long* lengths,
                                           const std::vector<MysqlColumnKind>& columns);

std::vector<CellValue> to_cell_values(std::vector<FetchedValue> row);
// The same row added to the end of `out`.
void add_cell_values(RowBatch& out, const std::vector<FetchedValue>& row);

// A date, datetime or timestamp value of a prepared-statement result.
struct MysqlDateValue {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  unsigned long microsecond = 0;
};
// A TIME value: days and hours are counted together as hours when written.
struct MysqlTimeValue {
  bool negative = false;
  unsigned days = 0, hour = 0, minute = 0, second = 0;
  unsigned long microsecond = 0;
};
struct MysqlTaken {};  // a value already taken out of the row

// One value of a result row as the client library gives it (text results: bytes only).
using MysqlRowValue = std::variant<NullValue, MysqlTaken, std::string, std::int64_t, std::uint64_t,
                                   float, double, MysqlDateValue, MysqlTimeValue>;

// Name (alias when given) and type name by type code and character set (63 = binary).
std::vector<ResultColumn> mysql_result_columns(const st_mysql_field* fields, unsigned count);
std::string mysql_type_name(unsigned type_code, unsigned charset);

// The value at `i` as text: none past the end, for NULL or a taken value; a diagnostic text
// ("Double(2.5)", "Date(\"'2024-01-15'\")") for floats, dates and times.
std::optional<std::string> mysql_value_text_at(const std::vector<MysqlRowValue>& values,
                                               std::size_t i);

// The value's own text (for saving a cell to a file): dates as "2024-01-15 13:45:00",
// floats as their shortest decimal text; none for NULL.
std::optional<std::string> mysql_value_plain_text(const MysqlRowValue& value);

}  // namespace tavoln::db
