// The PostgreSQL statement runner and the relation list. Both block and hold the session's
// client lock for their whole run; call from background work. Cancelling a run goes through
// cancel_running_query, which takes no lock the run holds.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/base/results.h"
#include "db/postgres/session.h"
#include "db/sql/qualified_name.h"

namespace tavoln::db {

// Runs `sql` statement by statement: one result per statement that ran, stopping at the
// first failure. Paged SELECT/WITH/TABLE/VALUES read through a cursor in a transaction of
// their own (or inside the user's open block).
std::expected<ScriptResults, std::string> run_postgres(const PostgresConnection& connection,
                                                       std::string_view sql, std::uint64_t skip,
                                                       std::uint64_t limit);

// Runs `sql` as the one statement it is, never split (text the program built): the steps
// and the result of one statement of run_postgres.
std::expected<ScriptResults, std::string> run_postgres_single(const PostgresConnection& connection,
                                                              std::string_view sql,
                                                              std::uint64_t skip,
                                                              std::uint64_t limit);

// Sends "SET statement_timeout = 0" when this copy applies time limits and the session has
// one, and records the session's limit as unknown so the next run puts the settings' limit
// back. Only the lock failure is an error.
std::expected<void, std::string> pg_switch_off_time_limit(const PostgresConnection& connection);

struct PgRelation {
  SharedText display_name;
  bool is_view = false;
  QualifiedName table;  // as the catalogue names it, for reading the relation back
};

// Tables, views, materialized views and foreign tables, "public" first; no partitions.
std::expected<std::vector<PgRelation>, std::string> pg_list_relations(
    const PostgresConnection& connection);

}  // namespace tavoln::db
