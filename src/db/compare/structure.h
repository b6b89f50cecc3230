// Structure comparison: two catalogue descriptions of a table, or two whole databases, set
// against each other and written as short Portuguese difference lines. Called by the
// comparison run (run.h) on its background thread; pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/schema/model.h"

namespace tavoln::db {

struct TableDiff {
  std::string table;  // the source table's name as stored
  std::vector<std::string> differences;
  friend bool operator==(const TableDiff&, const TableDiff&) = default;
};

struct SchemaDiff {
  std::vector<std::string> only_in_source;
  std::vector<std::string> only_in_target;
  std::vector<TableDiff> changed;
  std::uint64_t equal_count = 0;
  friend bool operator==(const SchemaDiff&, const SchemaDiff&) = default;
};

// Same byte length, equal once ASCII A-Z fold to a-z; every other byte identical.
bool names_match(std::string_view a, std::string_view b);

// The difference lines, empty when the two count as equal.
std::vector<std::string> compare_table_structures(const TableStructure& source,
                                                  const TableStructure& target);

// Tables paired by their lower-cased names.
SchemaDiff compare_schemas(const std::vector<TableStructure>& source,
                           const std::vector<TableStructure>& target);

// "(a, b)", or "(nenhuma)" for none.
std::string format_name_list(const std::vector<std::string>& names);
// The text as stored, or "(nenhum)".
std::string format_optional_value(const std::optional<std::string>& value);

}  // namespace tavoln::db
