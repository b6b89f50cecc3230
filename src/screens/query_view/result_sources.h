// Where a query result's columns come from: for each column its origin table's primary key
// and single-column foreign keys, a "__goto__" magic resolved against the known tables, and
// the link the grid offers from them. The job blocks on catalogue reads (pool only); the
// name helpers are pure.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/data_grid/grid_types.h"
#include "db/base/cell_value.h"
#include "db/connection.h"
#include "db/schema/model.h"

namespace tavoln::ui {

// What the lookup needs of one result column.
struct ColumnSource {
  std::optional<db::SharedText> origin_table;
  db::SharedText origin_column;  // present with the origin table
  std::vector<std::string> goto_parts;  // 1 to 3 parts of a "__goto__" magic, or none
};

// The link of one grid column.
struct ColumnLink {
  std::optional<std::string> link_table;   // a foreign key's or a goto's table
  std::optional<std::string> link_column;  // absent: the link table's primary key
  bool foreign_key = false;                // the link comes from a foreign key
  std::optional<std::string> row_table;    // the column alone is this table's primary key
  std::string row_column;
  bool is_primary_key = false;
  friend bool operator==(const ColumnLink&, const ColumnLink&) = default;
};

// The first known name equal to `name` ignoring ASCII case, else `name` itself.
std::string resolve_table_name(const std::vector<std::string>& known, std::string_view name);

// The table a goto's schema and table parts mean: PostgreSQL "schema.table" with the schema
// lower-cased (the table alone in "public"); the table part alone elsewhere.
std::string qualify_goto_table(db::DbKind dialect, std::string_view schema, std::string_view table);

// The goto of `parts` (1 to 3) as link table and column.
ColumnLink goto_link(const std::vector<std::string>& parts, const std::vector<std::string>& known,
                     db::DbKind dialect);

using StructureLoader =
    std::function<std::expected<db::TableStructure, std::string>(const std::string& table)>;

// One list of links per grid, in order; empty for a grid none of whose columns got a link
// or a key flag. Every distinct origin table is loaded once; a failed load only leaves its
// columns without links.
std::vector<std::vector<ColumnLink>> resolve_result_sources(
    const std::vector<std::vector<ColumnSource>>& grids, const std::vector<std::string>& known,
    db::DbKind dialect, const StructureLoader& load);

// resolve_result_sources reading structures on `connection`. Blocks: pool only.
std::vector<std::vector<ColumnLink>> result_source_job(
    const std::vector<std::vector<ColumnSource>>& grids, const std::vector<std::string>& known,
    const db::Connection& connection);

// Whether the lookup has anything to do: some column has an origin table or a goto.
bool needs_result_sources(const std::vector<std::vector<ColumnSource>>& grids);

// What the grid shows of a link: the link button (and the foreign-key mark) and the key mark.
ColumnMeta column_meta_of(const ColumnLink& link);

}  // namespace tavoln::ui
