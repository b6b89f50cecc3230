// Engine-neutral operations on Connection that run no user SQL: copying, version text,
// transaction state and the check-and-reconnect step.
#include "db/connection.h"

#include <sqlite3.h>

#include "platform/mutex.h"
#include "platform/try.h"

namespace tavoln::db {

// Answers questions about a connection by running the case of its engine. SQLite has no server
// session, so its reconnect count and ping have fixed answers. PostgreSQL work that needs the
// client first takes the guard from lock_live_pg_client and keeps it until the result is ready.
// For MySQL the transaction state is read from the shared session, and the ping is delegated to
// the engine's own function.
DbKind connection_dialect(const Connection& connection) {
  return on_engine(
      connection, [](const SqliteConnection&) { return DbKind::Sqlite; },
      [](const PostgresConnection&) { return DbKind::Postgres; },
      [](const MysqlConnection&) { return DbKind::Mysql; });
}

std::uint64_t reconnect_count(const Connection& connection) {
  return on_engine(
      connection, [](const SqliteConnection&) -> std::uint64_t { return 0; },
      [](const PostgresConnection& pg) { return pg.shared->reconnect_count.load(); },
      [](const MysqlConnection& my) { return my.shared->reconnect_count.load(); });
}

bool query_timeout_enabled(const Connection& connection) {
  return std::visit([](const auto& c) { return c.query_timeout; }, connection.v);
}

// Visits the variant directly because on_engine takes a const Connection and could not write the
// flag; every alternative has a query_timeout member, so one generic lambda serves them all.
void set_query_timeout(Connection& connection, bool on) {
  std::visit([on](auto& c) { c.query_timeout = on; }, connection.v);
}

std::string engine_version_text(const Connection& connection) {
  return on_engine(
      connection,
      [](const SqliteConnection&) { return std::string("SQLite ") + sqlite3_libversion(); },
      [](const PostgresConnection& pg) { return "PostgreSQL " + pg.shared->version; },
      [](const MysqlConnection& my) {
        return (my.mariadb ? "MariaDB " : "MySQL ") + my.shared->version;
      });
}

std::expected<TransactionState, std::string> in_transaction(const Connection& connection) {
  using Result = std::expected<TransactionState, std::string>;
  return on_engine(
      connection,
      [](const SqliteConnection& sc) -> Result {
        SqliteDb& db = *sc.db;
        // Held across the null test and the SQLite call, so both see the same handle.
        const platform::MutexLock lock(db.mutex);
        // SQLite turns autocommit off inside a BEGIN block, so 0 means a transaction is open. A
        // null handle reads as None.
        if (db.handle && sqlite3_get_autocommit(db.handle) == 0) return TransactionState::Open;
        return TransactionState::None;
      },
      [](const PostgresConnection& pg) -> Result {
        // The guard has to live until the return, since both the shared state and the client
        // connection are reached through it.
        TAVOLN_TRY(auto lock, lock_live_pg_client(pg));
        PgShared& shared = lock.shared();
        shared.client_mutex.assert_held();  // by `lock`
        return pg_in_transaction(shared, lock.conn());
      },
      [](const MysqlConnection& my) -> Result {
        // Reads the flag the session keeps, with no question to the server.
        return my.shared->in_transaction.load() ? TransactionState::Open : TransactionState::None;
      });
}

std::expected<void, std::string> ping_or_reconnect(const Connection& connection) {
  using Result = std::expected<void, std::string>;
  return on_engine(
      connection, [](const SqliteConnection&) -> Result { return {}; },
      [](const PostgresConnection& pg) -> Result {
        TAVOLN_TRY(auto lock, lock_live_pg_client(pg));
        PgShared& shared = lock.shared();
        shared.client_mutex.assert_held();  // by `lock`
        if (pg_is_valid(lock.conn(), kPgValidityTimeoutMs)) return {};
        // A failed check has two outcomes. If the client is still open, the server is reported as
        // too slow and the session is kept; if it is closed, the reconnection runs while the guard
        // is still held.
        if (!shared.client->is_closed()) return std::unexpected(kServerTooSlow);
        return pg_reconnect(shared);
      },
      [](const MysqlConnection& my) -> Result { return mysql_ping_or_reconnect(my); });
}

}  // namespace tavoln::db
