// Readers of a SQLite file's catalogue: the tables and views for the sidebar, and one table
// or view as a TableStructure. Plain SQL on the main database, nothing cached. Background
// work only; functions taking `sqlite3*` REQUIRE the caller to hold that SqliteDb's mutex.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/schema/model.h"
#include "db/sqlite/connection.h"
#include "db/sqlite/errors.h"

namespace tavoln::db {

// User tables and views, names ordered ignoring ASCII case. Takes the mutex itself.
std::expected<std::vector<TableEntry>, SqliteError> list_sqlite_tables(SqliteDb& db);

// The triggers, names ordered ignoring ASCII case (name, table). Takes the mutex itself.
std::expected<std::vector<RoutineEntry>, SqliteError> list_sqlite_triggers(SqliteDb& db);

// The stored text of trigger `name`; none when it is gone or unreadable. Takes the mutex.
std::optional<std::string> sqlite_trigger_sql(SqliteDb& db, std::string_view name);

// The stored statements of the table or view `name`: itself, then its indexes, then its
// triggers, each group by name. Takes the mutex itself.
std::expected<std::vector<std::string>, SqliteError> sqlite_object_statements(
    SqliteDb& db, std::string_view name);

std::expected<std::vector<ColumnInfo>, SqliteError> sqlite_table_columns(sqlite3* db,
                                                                         std::string_view table);

// The table or view `name` (exact, case-sensitive); counts rows of tables when asked.
std::expected<TableStructure, std::string> sqlite_table_structure(sqlite3* db,
                                                                  std::string_view name,
                                                                  bool count_rows);

}  // namespace tavoln::db
