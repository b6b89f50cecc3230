// Readers of a SQLite file's catalogue: the tables and views for the sidebar, and one table
// or view as a TableStructure. Plain SQL on the main database, nothing cached. Background
// work only; functions taking `sqlite3*` REQUIRE the caller to hold that SqliteDb's mutex.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/schema/model.h"
#include "db/sqlite/connection.h"
#include "db/sqlite/errors.h"

namespace tavoln::db {

// User tables and views, names ordered ignoring ASCII case. Takes the mutex itself.
std::expected<std::vector<TableEntry>, SqliteError> list_sqlite_tables(SqliteDb& db);

std::expected<std::vector<ColumnInfo>, SqliteError> sqlite_table_columns(sqlite3* db,
                                                                         std::string_view table);

// The table or view `name` (exact, case-sensitive); counts rows of tables when asked.
std::expected<TableStructure, std::string> sqlite_table_structure(sqlite3* db,
                                                                  std::string_view name,
                                                                  bool count_rows);

}  // namespace tavoln::db
