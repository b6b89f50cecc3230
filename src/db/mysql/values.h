// MySQL and MariaDB row values: the kind of each value from the column's protocol type code
// and character set (text protocol bytes, or the binary protocol's typed values), and their
// CellValue form for the grid. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/cell_value.h"

struct st_mysql_time;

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

}  // namespace tavoln::db
