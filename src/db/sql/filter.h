// Filter conditions: the operators of the filter bar, its rows and whole state as plain values,
// and the SQL predicate of one condition whose operand is text typed by the user or a typed value.
// Pure; called on the UI thread by the filter bar and the table view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/base/cell_value.h"
#include "db/sql/dialect.h"

namespace tavoln::db {

enum class FilterOp : std::uint8_t {
  Equals = 0,
  NotEquals = 1,
  Greater = 2,
  GreaterOrEqual = 3,
  Less = 4,
  LessOrEqual = 5,
  Contains = 6,
  NotContains = 7,
  StartsWith = 8,
  EndsWith = 9,
  In = 10,
  Like = 11,
  IsNull = 12,
  NotNull = 13,
};

// One condition of the filter bar: the column (none: any column), the operator, the text.
struct FilterRow {
  std::optional<std::string> column;
  FilterOp op = FilterOp::Equals;
  std::string value;
  bool operator==(const FilterRow&) const = default;
};

// The filter bar's whole state, as the table view keeps and stores it.
struct FilterSnapshot {
  std::vector<FilterRow> rows;
  bool match_any = false;
  bool sql_mode = false;
  std::string sql;
  std::optional<std::string> applied;
  bool operator==(const FilterSnapshot&) const = default;
};

// How a typed value is read for a column, from its declared type.
enum class ValueAffinity : std::uint8_t { Integer = 0, Text = 1, Blob = 2, Real = 3, Numeric = 4 };

// The SQL of one condition; the value is used as given (the bar trims it).
std::string filter_condition_sql(FilterOp op, std::string_view column, std::string_view value,
                                 ValueAffinity affinity, DbKind dialect);

// The pattern-match predicate of Contains, NotContains, StartsWith and EndsWith.
std::string like_condition_sql(DbKind dialect, std::string_view quoted_column,
                               std::string_view pattern, bool negated);

// One condition whose operand is a typed value: comparisons and IN write the value's
// literal, the other operators take its text as the filter bar would.
std::string value_filter_condition_sql(std::string_view column, FilterOp op, const CellValue& value,
                                       DbKind dialect);

}  // namespace tavoln::db
