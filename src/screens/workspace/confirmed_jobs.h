// The background halves of the confirmed destructive actions, on a clone of the workspace's
// connection: dropping a table or view, dropping a routine, emptying a table. Blocking:
// run through ui::run_db_job.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "db/connection.h"
#include "db/object_drops.h"

namespace tavoln::ui {

std::expected<void, std::string> drop_table_or_view_job(const db::Connection& connection,
                                                        const db::QualifiedName& name,
                                                        bool is_view);
std::expected<void, std::string> drop_routine_job(const db::Connection& connection,
                                                  const db::RoutineRef& routine);
std::expected<std::uint64_t, std::string> truncate_table_job(const db::Connection& connection,
                                                             const db::QualifiedName& name);

}  // namespace tavoln::ui
