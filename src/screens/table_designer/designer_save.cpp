// Loading and saving for the table designer; db/structure_change runs a plan per engine.
#include "screens/table_designer/designer_save.h"

#include <utility>

#include "db/schema/plan.h"
#include "db/schema_objects.h"
#include "db/structure_change.h"
#include "db/table_reads.h"

namespace tavoln::ui {

std::expected<std::vector<db::TableStructure>, std::string> load_designer_structures(
    const db::Connection& connection) {
  return db::load_all_table_structures(connection, false);
}

SaveOutcome apply_structure_change(const db::Connection& connection,
                                   const std::string& previous_name, const DesignerPlan& plan) {
  using Notes = std::expected<std::vector<std::string>, std::string>;
  if (const auto* create = std::get_if<designer_plan::Create>(&plan)) {
    auto ran = db::execute_ddl(connection, create->sql);
    if (!ran) return {std::unexpected(ran.error()), std::nullopt};
    return {Notes{}, std::nullopt};
  }
  const auto* alter = std::get_if<designer_plan::Alter>(&plan);
  if (!alter)
    return {std::unexpected(std::get<designer_plan::Invalid>(plan).message), std::nullopt};
  const db::StructureChangePlan& p = alter->plan;
  if (db::plan_is_empty(p)) return {Notes{}, std::nullopt};
  db::StructureChangeOutcome ran = db::run_structure_change(connection, previous_name, p);
  return {std::move(ran.result), std::move(ran.reloaded)};
}

}  // namespace tavoln::ui
