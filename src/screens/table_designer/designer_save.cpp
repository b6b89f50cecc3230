// Loading and saving for the table designer; db/structure_change runs a plan per engine.
#include "screens/table_designer/designer_save.h"

#include <utility>

#include "db/base/overloaded.h"
#include "db/schema/plan.h"
#include "db/schema_objects.h"
#include "db/structure_change.h"
#include "db/table_reads.h"

namespace tavoln::ui {

namespace {

// An Alter plan on the connection's engine.
SaveOutcome apply_alter(const db::Connection& connection, const std::string& previous_name,
                        const db::StructureChangePlan& p) {
  using Notes = std::expected<std::vector<std::string>, std::string>;
  // An empty plan succeeds with no notes and never reaches the database: Notes{} is an expected
  // holding an empty vector, not an error.
  if (db::plan_is_empty(p)) return {Notes{}, std::nullopt};
  db::StructureChangeOutcome ran = db::run_structure_change(connection, previous_name, p);
  return {std::move(ran.result), std::move(ran.reloaded)};
}

}  // namespace

std::expected<std::vector<db::TableStructure>, std::string> load_designer_structures(
    const db::Connection& connection) {
  return db::load_all_table_structures(connection, false);
}

// The plan's alternative picks the path, and each path ends in the same SaveOutcome. Only Alter
// can fill `reloaded`, since run_structure_change is the one call that reports a table back.
// `previous_name` matters to Alter alone.
SaveOutcome apply_structure_change(const db::Connection& connection,
                                   const std::string& previous_name, const DesignerPlan& plan) {
  using Notes = std::expected<std::vector<std::string>, std::string>;
  // The visitor has one lambda per alternative, so a new kind of DesignerPlan does not compile
  // until it is handled here.
  return std::visit(db::Overloaded{
                        [&](const designer_plan::Create& create) -> SaveOutcome {
                          auto ran = db::execute_ddl(connection, create.sql);
                          if (!ran) return {std::unexpected(ran.error()), std::nullopt};
                          return {Notes{}, std::nullopt};
                        },
                        [](const designer_plan::Invalid& invalid) -> SaveOutcome {
                          // An invalid plan comes back as a failed save carrying its own message,
                          // with nothing run on the connection.
                          return {std::unexpected(invalid.message), std::nullopt};
                        },
                        [&](const designer_plan::Alter& alter) -> SaveOutcome {
                          return apply_alter(connection, previous_name, alter.plan);
                        },
                    },
                    plan);
}

}  // namespace tavoln::ui
