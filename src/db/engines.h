// Entry points of the SQLite and MySQL engines that the engine-neutral layer dispatches to.
// Declared here so both can grow side by side; the engines' own modules define them
// (engine_placeholders.cpp holds stand-ins until they do). All block: background work only.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "db/results.h"

struct sqlite3_stmt;

namespace tavoln::db {

// Runs a prepared SQLite statement without parameters: columns (origins for tables of "main"),
// rows as CellValues after skipping `skip`, at most `limit`, and the more flag; the SQLite error
// text on failure. REQUIRES: the connection's mutex is held.
std::expected<QueryRows, std::string> sqlite_result_columns(sqlite3_stmt* statement,
                                                            std::uint64_t skip,
                                                            std::uint64_t limit);

// Opens a SQLite file (creating it only with `create`); query-timeout flag off.
std::expected<Connection, std::string> open_sqlite_file(const std::filesystem::path& path,
                                                        bool create, bool read_only);

// The SQLite runner of the runner contract.
std::expected<ScriptResults, std::string> run_sqlite_script(const SqliteConnection& connection,
                                                            std::string_view sql,
                                                            std::uint64_t skip,
                                                            std::uint64_t limit);

// First connection of a MySQL target: picks a database when the options name none and
// records it in the kept options and configuration.
std::expected<Connection, std::string> connect_mysql(const MysqlConnectOptions& options,
                                                     const MysqlConfig& config);

// Connects with the kept options and configuration; query-timeout flag off.
std::expected<Connection, std::string> open_mysql(const MysqlConnectOptions& options,
                                                  const MysqlConfig& config);

// The MySQL and MariaDB runner of the runner contract.
std::expected<ScriptResults, std::string> run_mysql_script(const MysqlConnection& connection,
                                                           std::string_view sql,
                                                           std::uint64_t skip,
                                                           std::uint64_t limit);

// Locks the session, pings (always), reconnects from the kept options on failure.
std::expected<void, std::string> mysql_ping_or_reconnect(const MysqlConnection& connection);

// Thread body: a second connection from `options` runs "KILL QUERY {id}"; outcome dropped.
void mysql_kill_query_thread(std::shared_ptr<const MysqlConnectOptions> options,
                             std::uint32_t connection_id);

}  // namespace tavoln::db
