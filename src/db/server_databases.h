// The databases of the workspace's server and opening another of them over the same server
// settings (credentials, TLS, SSH tunnel). Blocks: background work only, except the pure
// mysql_user_databases.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "db/connection.h"

namespace tavoln::db {

// The databases the user may go to, the current one included: none for SQLite; PostgreSQL's
// connectable non-template databases with the CONNECT privilege by lower-case name; MySQL's
// without the system databases, by lower-case name.
std::expected<std::vector<std::string>, std::string> list_databases(const Connection& connection);

// A new connection to `database` with the connection's server settings. Every further
// session the result opens (query tabs, export, compare) goes to `database` too.
std::expected<Connection, std::string> open_database(const Connection& connection,
                                                     const std::string& database);

// The database's tables and views by the names its table tabs use (PostgreSQL: the display
// name, bare for schema public).
std::expected<std::vector<std::string>, std::string> list_relation_names(
    const Connection& connection);

// "SHOW DATABASES" names without information_schema, mysql, performance_schema and sys (in
// any ASCII case), stably sorted by their Unicode lower-case form compared byte by byte.
std::vector<std::string> mysql_user_databases(std::vector<std::string> names);

inline constexpr const char* kSqliteHasOneDatabase = "Um arquivo SQLite tem um banco só";

}  // namespace tavoln::db
