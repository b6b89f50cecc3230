// The change plan from a loaded table to the designer's edited design: one ALTER TABLE on
// MySQL, one statement per action on PostgreSQL (db/schema/pg_alter.h), renames and appended
// columns in place or a rebuild on SQLite. Pure: reads nothing and runs nothing; any thread.
#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "db/schema/model.h"

namespace tavoln::db {

// Statements, notes and the SQLite steps that carry the table over to the design, or the
// message of the first problem.
std::expected<StructureChangePlan, std::string> plan_structure_change(const TableStructure& table,
                                                                      const TableDesign& design);

// The old key's columns in table order, each under the new name of its kept row.
std::vector<std::string> primary_key_under_new_names(
    const std::vector<ColumnDesign>& old_columns,
    const std::vector<std::pair<const ColumnDesign*, const ColumnDesign*>>& pairs);

// column_definition of each row, automatic numbering off, in the design's engine.
std::vector<std::string> column_definitions(const std::vector<const ColumnDesign*>& columns,
                                            bool inline_key, const TableDesign& design);

// True when the plan has nothing to run (notes alone do not count).
bool plan_is_empty(const StructureChangePlan& plan);

}  // namespace tavoln::db
