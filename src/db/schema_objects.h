// The database's objects as the workspace sidebar lists them (tables and views; functions,
// procedures, sequences and triggers), read in one pass, and the SQL behind them: a routine's
// definition, a table's or view's CREATE script, and running one DDL statement the program
// built. Dispatches per engine. Everything blocks and holds the connection's lock while its
// own statements run: background work only.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/schema/model.h"

namespace tavoln::db {

struct SchemaObjects {
  std::expected<std::vector<TableEntry>, std::string> tables;
  std::vector<RoutineEntry> routines;  // empty when their listing failed
};

// The table list first, then the routine list, on the same connection. A failing routine
// list is dropped silently: the sidebar still shows the tables.
SchemaObjects load_schema_objects(const Connection& connection);

// The SQL that recreates a listed routine, sequence or trigger.
std::expected<std::string, std::string> object_definition_sql(const Connection& connection,
                                                              const RoutineEntry& entry);

// The CREATE statement of the table or view `name` (as listed), then its indexes and
// triggers, each ending with ";", separated by a blank line.
std::expected<std::string, std::string> table_create_script(const Connection& connection,
                                                            std::string_view name);

// Runs `sql`, one statement the program assembled (CREATE VIEW ...): SQLite in a transaction
// of its own, PostgreSQL as one batch, MySQL and MariaDB as sent, never split again, so a
// quoted name holding ";" or "delimiter" cannot turn into a second statement.
std::expected<void, std::string> execute_ddl(const Connection& connection, std::string_view sql);

}  // namespace tavoln::db
