// The designer's background work: reading the structures it opens on, and running a save
// plan on the connection's engine. Both block: call them inside a background job only.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/schema/model.h"
#include "screens/table_designer/designer_form.h"

namespace tavoln::ui {

struct SaveOutcome {
  // The notes of a successful save, or the error text.
  std::expected<std::vector<std::string>, std::string> result;
  // After a failed MySQL sequence: the table as it is now, for the next plan.
  std::optional<db::TableStructure> reloaded;
};

// Every table and view of the connection's current database.
std::expected<std::vector<db::TableStructure>, std::string> load_designer_structures(
    const db::Connection& connection);

// Runs a Create or Alter plan; `previous_name` is empty for a new table.
SaveOutcome apply_structure_change(const db::Connection& connection,
                                   const std::string& previous_name, const DesignerPlan& plan);

}  // namespace tavoln::ui
