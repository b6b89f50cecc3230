// The confirmed actions' database work.
#include "screens/workspace/confirmed_jobs.h"

#include "db/table_ops.h"

namespace tavoln::ui {

// Each job hands its arguments to a single database call and returns that call's result untouched,
// so error texts reach the caller as the database layer worded them. Nothing here asks or checks
// read-only mode; that has to happen before a job starts.
std::expected<void, std::string> drop_table_or_view_job(const db::Connection& connection,
                                                        const db::QualifiedName& name,
                                                        bool is_view) {
  return db::drop_relation(connection, name, is_view);
}

std::expected<void, std::string> drop_routine_job(const db::Connection& connection,
                                                  const db::RoutineRef& routine) {
  return db::drop_routine(connection, routine);
}

std::expected<std::uint64_t, std::string> truncate_table_job(const db::Connection& connection,
                                                             const db::QualifiedName& name) {
  return db::empty_table(connection, name);
}

}  // namespace tavoln::ui
