// Running a table's structure change plan on the connection's engine: SQLite rebuilds with
// foreign keys off, PostgreSQL in one transaction, MySQL statement by statement. Called by
// the table designer's save; blocks: background work only.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/schema/model.h"

namespace tavoln::db {

struct StructureChangeOutcome {
  // The notes of a successful change, or the error text.
  std::expected<std::vector<std::string>, std::string> result;
  // After a failed MySQL sequence: the table as it is now, for the next plan.
  std::optional<TableStructure> reloaded;
};

// Runs the plan against the table now named `previous_name`.
StructureChangeOutcome run_structure_change(const Connection& connection,
                                            const std::string& previous_name,
                                            const StructureChangePlan& plan);

}  // namespace tavoln::db
