// Loading and saving for the table designer, dispatched per engine.
#include "screens/table_designer/designer_save.h"

#include <mutex>

#include "db/overloaded.h"
#include "db/postgres/catalog.h"
#include "db/schema/plan.h"
#include "db/schema_objects.h"
#include "db/sql/qualified_name.h"
#include "db/sqlite/rebuild.h"
#include "db/table_reads.h"

namespace tavoln::ui {

namespace {

// MySQL runs the plan statement by statement without a transaction: what ran before a
// failure stays applied, so the table is read again under whichever name it now has.
std::optional<db::TableStructure> reload_mysql_table(const db::Connection& connection,
                                                     const std::string& previous_name,
                                                     const db::StructureChangePlan& plan) {
  std::vector<std::string> names{previous_name};
  if (plan.new_table_name) names.push_back(*plan.new_table_name);
  for (const std::string& name : names) {
    auto t = db::load_table_structure(connection, db::QualifiedName{{}, name});
    if (t) return *t;
  }
  return std::nullopt;
}

// An Alter plan on the connection's engine.
SaveOutcome apply_alter(const db::Connection& connection, const std::string& previous_name,
                        const db::StructureChangePlan& p) {
  using Notes = std::expected<std::vector<std::string>, std::string>;
  if (db::plan_is_empty(p)) return {Notes{}, std::nullopt};
  return db::on_engine(
      connection,
      [&](const db::SqliteConnection& c) -> SaveOutcome {
        std::lock_guard lock(c.db->mutex);
        return {db::sqlite_rebuild_with_foreign_keys_off(c.db->handle, previous_name, p),
                std::nullopt};
      },
      [&](const db::PostgresConnection& c) -> SaveOutcome {
        auto ran = db::run_pg_change_plan(c, p);
        if (!ran) return {std::unexpected(ran.error()), std::nullopt};
        return {Notes{}, std::nullopt};
      },
      [&](const db::MysqlConnection&) -> SaveOutcome {
        for (const std::string& statement : p.statements) {
          auto ran = db::execute_ddl(connection, statement);
          if (!ran)
            return {std::unexpected(ran.error()), reload_mysql_table(connection, previous_name, p)};
        }
        return {Notes{}, std::nullopt};
      });
}

}  // namespace

std::expected<std::vector<db::TableStructure>, std::string> load_designer_structures(
    const db::Connection& connection) {
  return db::load_all_table_structures(connection, false);
}

SaveOutcome apply_structure_change(const db::Connection& connection,
                                   const std::string& previous_name, const DesignerPlan& plan) {
  using Notes = std::expected<std::vector<std::string>, std::string>;
  return std::visit(db::Overloaded{
                        [&](const designer_plan::Create& create) -> SaveOutcome {
                          auto ran = db::execute_ddl(connection, create.sql);
                          if (!ran) return {std::unexpected(ran.error()), std::nullopt};
                          return {Notes{}, std::nullopt};
                        },
                        [](const designer_plan::Invalid& invalid) -> SaveOutcome {
                          return {std::unexpected(invalid.message), std::nullopt};
                        },
                        [&](const designer_plan::Alter& alter) -> SaveOutcome {
                          return apply_alter(connection, previous_name, alter.plan);
                        },
                    },
                    plan);
}

}  // namespace tavoln::ui
