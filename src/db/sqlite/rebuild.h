// Carrying a structure change plan over to a SQLite table: renames and added columns in place,
// everything else by building the new table beside the old one, copying the rows, swapping
// names and re-creating indexes and triggers, all in one transaction that is refused when it
// would leave new rows pointing nowhere. The plan comes from the change planner (schema.h).
// REQUIRES: the caller holds the connection's mutex (table designer's background apply).
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/schema/model.h"
#include "db/sqlite/errors.h"

struct sqlite3;

namespace tavoln::db {

// (child table, parent table) -> rows of the child whose key finds no parent row.
using FkViolations = std::map<std::pair<std::string, std::string>, std::uint64_t>;

std::expected<FkViolations, SqliteError> sqlite_fk_violations(sqlite3* db, std::string_view table);

// The notes for the user on success; on failure the file is left as it was.
std::expected<std::vector<std::string>, std::string> sqlite_rebuild_table(
    sqlite3* db, std::string_view table, const StructureChangePlan& plan);

// sqlite_rebuild_table with foreign keys switched off around it when they are on, so dropping
// the old table cannot cascade into child rows. Refused when the switch does not take (inside
// an open transaction SQLite ignores it); the setting is restored whatever the rebuild returns.
std::expected<std::vector<std::string>, std::string> sqlite_rebuild_with_foreign_keys_off(
    sqlite3* db, std::string_view table, const StructureChangePlan& plan);

}  // namespace tavoln::db
