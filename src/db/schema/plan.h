// The change plan from a loaded table to the designer's edited design: one ALTER TABLE on
// MySQL, one statement per action on PostgreSQL (db/pg_alter.h), renames and appended
// columns in place or a rebuild on SQLite. Pure: reads nothing and runs nothing; any thread.
#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "db/schema/model.h"

namespace tavoln::db {

// How the design's rows line up with the table's columns, both seen as designer rows.
// Pointers refer to `old_design` and to the design passed in, which must outlive this.
struct ColumnMatching {
  TableDesign old_design;                   // design_from_structure of the table
  std::vector<const ColumnDesign*> named;   // rows with a name, design order
  // (kept row, its partner in old_design), design order.
  std::vector<std::pair<const ColumnDesign*, const ColumnDesign*>> pairs;
  std::vector<const ColumnDesign*> added;   // rows without original_name, design order
  std::vector<const ColumnDesign*> dropped; // old columns no kept row names, table order

  ColumnMatching() = default;
  ColumnMatching(const ColumnMatching&) = delete;
  ColumnMatching& operator=(const ColumnMatching&) = delete;
  ColumnMatching(ColumnMatching&&) = default;

  // The kept row whose partner is `old_column`, if any.
  const ColumnDesign* kept_for(const ColumnDesign* old_column) const;
};

// The server-engine matching (MySQL, PostgreSQL): a row whose original_name names no old
// column is neither kept nor added.
ColumnMatching match_columns(const TableStructure& table, const TableDesign& design);

// Statements, notes and the SQLite steps that carry the table over to the design, or the
// message of the first problem.
std::expected<StructureChangePlan, std::string> plan_structure_change(const TableStructure& table,
                                                                      const TableDesign& design);

// The old key's columns in table order, each under the new name of its kept row.
std::vector<std::string> primary_key_under_new_names(
    const std::vector<ColumnDesign>& old_columns,
    const std::vector<std::pair<const ColumnDesign*, const ColumnDesign*>>& pairs);

// column_definition of each row, automatic numbering off, in the design's engine.
std::vector<std::string> column_definitions(const std::vector<const ColumnDesign*>& columns, bool inline_key,
                                            const TableDesign& design);

// True when the plan has nothing to run (notes alone do not count).
bool plan_is_empty(const StructureChangePlan& plan);

}  // namespace tavoln::db
