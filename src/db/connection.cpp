// Engine-neutral operations on Connection that run no user SQL: copying, version text,
// transaction state, the check-and-reconnect step and further connections to one target.
#include "db/connection.h"

#include <libpq-fe.h>
#include <mysql.h>
#include <sqlite3.h>

#include "db/engines.h"
#include "db/postgres/session.h"

namespace tavoln::db {

void SqliteInterrupt::interrupt() {
  std::lock_guard lock(mutex);
  if (handle) sqlite3_interrupt(handle);
}

SqliteDb::~SqliteDb() {
  if (interrupt) {
    std::lock_guard lock(interrupt->mutex);
    interrupt->handle = nullptr;
  }
  if (handle) sqlite3_close_v2(handle);
}

MysqlSession::~MysqlSession() {
  if (handle) mysql_close(handle);
}

PgClient::~PgClient() {
  if (conn) PQfinish(conn);
}

bool PgClient::is_closed() const { return !conn || PQstatus(conn) != CONNECTION_OK; }

std::string with_cause(std::string_view message, std::string_view cause) {
  std::string out(message);
  if (!cause.empty()) {
    out += ": ";
    out += cause;
  }
  return out;
}

Connection clone_connection(const Connection& connection) { return connection; }

DbKind connection_dialect(const Connection& connection) {
  switch (connection.v.index()) {
    case 0: return DbKind::Sqlite;
    case 1: return DbKind::Postgres;
    default: return DbKind::Mysql;
  }
}

std::uint64_t reconnect_count(const Connection& connection) {
  if (connection.is_postgres()) return connection.postgres().shared->reconnect_count.load();
  if (connection.is_mysql()) return connection.mysql().shared->reconnect_count.load();
  return 0;
}

bool query_timeout_enabled(const Connection& connection) {
  return std::visit([](const auto& c) { return c.query_timeout; }, connection.v);
}

void set_query_timeout(Connection& connection, bool on) {
  std::visit([on](auto& c) { c.query_timeout = on; }, connection.v);
}

std::string engine_version_text(const Connection& connection) {
  if (connection.is_sqlite()) return std::string("SQLite ") + sqlite3_libversion();
  if (connection.is_postgres()) return "PostgreSQL " + connection.postgres().shared->version;
  const MysqlConnection& m = connection.mysql();
  return (m.mariadb ? "MariaDB " : "MySQL ") + m.shared->version;
}

std::expected<TransactionState, std::string> in_transaction(const Connection& connection) {
  if (connection.is_sqlite()) {
    SqliteDb& db = *connection.sqlite().db;
    std::lock_guard lock(db.mutex);
    if (db.handle && sqlite3_get_autocommit(db.handle) == 0) return TransactionState::Open;
    return TransactionState::None;
  }
  if (connection.is_mysql()) {
    return connection.mysql().shared->in_transaction.load() ? TransactionState::Open
                                                            : TransactionState::None;
  }
  auto lock = lock_live_pg_client(connection.postgres());
  if (!lock) return std::unexpected(lock.error());
  return pg_in_transaction(lock->shared(), lock->conn());
}

std::expected<void, std::string> ping_or_reconnect(const Connection& connection) {
  if (connection.is_sqlite()) return {};
  if (connection.is_mysql()) return mysql_ping_or_reconnect(connection.mysql());
  auto lock = lock_live_pg_client(connection.postgres());
  if (!lock) return std::unexpected(lock.error());
  if (pg_is_valid(lock->conn(), 5000)) return {};
  if (!lock->shared().client->is_closed()) return std::unexpected(kServerTooSlow);
  return pg_reconnect(lock->shared());
}

namespace {

std::expected<Connection, std::string> open_further(const Connection& connection,
                                                    bool query_timeout) {
  std::expected<Connection, std::string> opened;
  if (connection.is_sqlite()) {
    const SqliteConnection& s = connection.sqlite();
    opened = open_sqlite_file(*s.path, false, s.read_only);
  } else if (connection.is_postgres()) {
    const PgShared& shared = *connection.postgres().shared;
    opened = pg_connect(*shared.settings, shared.config, shared.database);
  } else {
    const MysqlShared& shared = *connection.mysql().shared;
    opened = open_mysql(*shared.options, *shared.config);
  }
  if (opened) set_query_timeout(*opened, query_timeout);
  return opened;
}

}  // namespace

std::expected<Connection, std::string> open_query_connection(const Connection& connection) {
  return open_further(connection, true);
}

std::expected<Connection, std::string> open_unlimited_connection(const Connection& connection) {
  return open_further(connection, false);
}

}  // namespace tavoln::db
