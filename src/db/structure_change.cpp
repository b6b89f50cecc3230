// The structure change plan dispatched per engine.
#include "db/structure_change.h"

#include "db/postgres/catalog.h"
#include "db/schema_objects.h"
#include "db/sql/qualified_name.h"
#include "db/sqlite/rebuild.h"
#include "db/table_reads.h"
#include "platform/mutex.h"

namespace tavoln::db {

namespace {

// MySQL runs the plan statement by statement without a transaction: what ran before a
// failure stays applied, so the table is read again under whichever name it now has.
std::optional<TableStructure> reload_mysql_table(const Connection& connection,
                                                 const std::string& previous_name,
                                                 const StructureChangePlan& plan) {
  // The old name goes first. If a plan renames a to b, a failure before the rename still finds a;
  // after it, that read fails and b is tried.
  std::vector<std::string> names{previous_name};
  if (plan.new_table_name) names.push_back(*plan.new_table_name);
  for (const std::string& name : names) {
    auto t = load_table_structure(connection, QualifiedName{{}, name});
    if (t) return *t;
  }
  // Neither name could be read, so the caller gets the statement's error with no table to plan
  // from.
  return std::nullopt;
}

}  // namespace

StructureChangeOutcome run_structure_change(const Connection& connection,
                                            const std::string& previous_name,
                                            const StructureChangePlan& plan) {
  using Notes = std::expected<std::vector<std::string>, std::string>;
  return on_engine(
      connection,
      [&](const SqliteConnection& c) -> StructureChangeOutcome {
        // Held until the rebuild returns, so code that takes this mutex cannot use the handle
        // while foreign keys are off.
        const platform::MutexLock lock(c.db->mutex);
        return {sqlite_rebuild_with_foreign_keys_off(c.db->handle, previous_name, plan),
                std::nullopt};
      },
      [&](const PostgresConnection& c) -> StructureChangeOutcome {
        auto ran = run_pg_change_plan(c, plan);
        // The transaction leaves the table as it was on failure, so there is nothing to reload.
        if (!ran) return {std::unexpected(ran.error()), std::nullopt};
        return {Notes{}, std::nullopt};
      },
      [&](const MysqlConnection&) -> StructureChangeOutcome {
        // Stops at the first failure: if the second of three statements fails, the first stays
        // applied and the third is not run. The table is then reloaded so the next plan starts
        // from its real state.
        for (const std::string& statement : plan.statements) {
          auto ran = execute_ddl(connection, statement);
          if (!ran)
            return {std::unexpected(ran.error()),
                    reload_mysql_table(connection, previous_name, plan)};
        }
        return {Notes{}, std::nullopt};
      });
}

}  // namespace tavoln::db
