// How an edited design's rows line up with the loaded table's columns: the kept, added and
// dropped columns the MySQL and PostgreSQL change plans are written from. Pure; any thread.
#pragma once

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

}  // namespace tavoln::db
