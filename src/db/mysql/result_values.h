// MySQL and MariaDB result columns as ResultColumns, and single row values as text: shared by
// everything that reads MySQL results through the client library. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "db/results.h"

struct st_mysql_field;

namespace tavoln::db {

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
