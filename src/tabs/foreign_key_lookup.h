// The rows the row details panel shows beside a row: each foreign-key cell's referenced row,
// read one request after the other on the caller's connection. Table and query tabs answer
// their grids' FetchRelated with it. The job blocks on the database: run it on the background
// executor; keep_related_answers runs on the UI thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "components/data_grid/grid_types.h"
#include "db/base/cell_value.h"
#include "db/connection.h"
#include "db/sql/qualified_name.h"

namespace tavoln::ui {

// One answer, in request order: the referring column, its value and what was found.
struct RelatedAnswer {
  std::size_t column_index = 0;
  db::CellValue value;
  RelatedState state;
};

// A request without a column matches the referenced table's first key column, or "rowid"
// when it has none; a failure answers that request alone.
std::vector<RelatedAnswer> foreign_key_lookup_job(const db::Connection& connection,
                                                  const std::vector<RelatedLookup>& lookups);

class DataGridModel;

// Writes the answers into the grid's details cache (the caller drops answers meant for rows
// it reloaded meanwhile).
void keep_related_answers(DataGridModel& grid, std::vector<RelatedAnswer> answers);

}  // namespace tavoln::ui
