// Data comparison: one table of each side read whole (binary values included), rows paired by
// the source's primary key (or by every shared column), equal, changed and one-sided rows
// counted in full and listed up to a cap. compare_table_data blocks on both connections and
// runs on the comparison run's background thread; the value rules and the pairing are pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/base/cell_value.h"
#include "db/base/results.h"
#include "db/connection.h"
#include "db/sql/qualified_name.h"

namespace tavoln::db {

inline constexpr std::uint64_t kCompareRowLimit = 200000;
inline constexpr std::size_t kCompareListLimit = 200;

struct ColumnPair {
  std::string name;  // the source column's
  std::size_t source_index = 0;
  std::size_t target_index = 0;
};

struct CellDiff {
  std::string column;
  CellValue source;
  CellValue target;
};

struct RowDiff {
  std::vector<CellValue> key;  // the source row's key cells, in key order
  std::vector<CellDiff> cells;
};

struct DataDiff {
  std::vector<std::string> key_columns;
  std::vector<std::string> compared_columns;
  std::vector<std::string> one_side_columns;
  // Compared columns where some cell is a value known only by its size.
  std::vector<std::string> size_only_columns;
  std::vector<std::vector<CellValue>> only_in_source_rows;
  std::vector<std::vector<CellValue>> only_in_target_rows;
  std::vector<RowDiff> changed_rows;
  std::uint64_t only_in_source_count = 0;
  std::uint64_t only_in_target_count = 0;
  std::uint64_t changed_count = 0;
  std::uint64_t equal_count = 0;
};

// Whether two texts denote the same exact decimal ("1.50" and "+1.5"; not "1e3" and "1000").
bool decimal_texts_equal(std::string_view a, std::string_view b);

// Whether a source cell and a target cell count as equal.
bool cells_equal(const CellValue& source, const CellValue& target);

// Appends one key cell to a row's key text: a kind mark, then for a value its length and its
// bytes (loaded binary values by their content), so no two different keys give one text.
void append_key_part(std::string& key, const CellValue& cell);

// Pairs the rows of two read tables. `key_names` are the source's primary-key columns in key
// order (empty: every shared column is the key).
std::expected<DataDiff, std::string> pair_table_rows(const QueryRows& source,
                                                     const QueryRows& target,
                                                     const std::vector<std::string>& key_names);

// The whole table, at most kCompareRowLimit rows; `shown` names it in the refusal of a larger
// one.
std::expected<QueryRows, std::string> read_table_for_compare(const Connection& connection,
                                                             const QualifiedName& table,
                                                             std::string_view shown);

// Reads the source key, then both tables (source first), and pairs them.
std::expected<DataDiff, std::string> compare_table_data(const Connection& source,
                                                        const Connection& target,
                                                        const QualifiedName& source_table,
                                                        std::string_view source_shown,
                                                        const QualifiedName& target_table,
                                                        std::string_view target_shown);

}  // namespace tavoln::db
