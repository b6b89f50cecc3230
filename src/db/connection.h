// Connection: the one handle through which screens talk to a SQL database (a SQLite file,
// a PostgreSQL server, a MySQL or MariaDB server). Copies share the engine session; only the
// query-timeout flag (and the read-only / MariaDB flags) are per copy. Every operation that
// talks to a server blocks: call it from background work, never from the UI thread. Copies
// may be used concurrently; each engine's session has its own lock (see its folder).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <variant>

#include "db/base/messages.h"
#include "db/base/overloaded.h"
#include "db/base/results.h"
#include "db/mysql/connection.h"
#include "db/postgres/session.h"
#include "db/sql/dialect.h"
#include "db/sqlite/connection.h"

namespace tavoln::db {

struct Connection {
  std::variant<SqliteConnection, PostgresConnection, MysqlConnection> v;

  Connection() = default;
  Connection(SqliteConnection c) : v(std::move(c)) {}
  Connection(PostgresConnection c) : v(std::move(c)) {}
  Connection(MysqlConnection c) : v(std::move(c)) {}

  const SqliteConnection& sqlite() const { return std::get<SqliteConnection>(v); }
  const PostgresConnection& postgres() const { return std::get<PostgresConnection>(v); }
  const MysqlConnection& mysql() const { return std::get<MysqlConnection>(v); }
};

// Runs the case of the connection's engine. Each case takes its engine's connection type, so
// a missing engine (or a new alternative of the variant) fails to compile instead of falling
// into another engine's branch.
template <class Sqlite, class Postgres, class Mysql>
decltype(auto) on_engine(const Connection& connection, Sqlite&& sqlite, Postgres&& postgres,
                         Mysql&& mysql) {
  return std::visit(Overloaded{std::forward<Sqlite>(sqlite), std::forward<Postgres>(postgres),
                               std::forward<Mysql>(mysql)},
                    connection.v);
}

// The SQL dialect of the connection's engine.
DbKind connection_dialect(const Connection& connection);

// Bumped at every reconnection; a SQLite connection reads 0.
std::uint64_t reconnect_count(const Connection& connection);

bool query_timeout_enabled(const Connection& connection);
void set_query_timeout(Connection& connection, bool on);

// "SQLite 3.40.1", "PostgreSQL 15.4", "MySQL 8.0.36", "MariaDB 10.11.6". No I/O.
std::string engine_version_text(const Connection& connection);

// Whether the session is inside a transaction block. PostgreSQL asks the server only
// when the cached state is unknown.
std::expected<TransactionState, std::string> in_transaction(const Connection& connection);

// Makes sure the server session is alive, reconnecting when it dropped.
std::expected<void, std::string> ping_or_reconnect(const Connection& connection);

}  // namespace tavoln::db
