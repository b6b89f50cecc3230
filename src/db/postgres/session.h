// The PostgreSQL session behind a PostgresConnection: opening it with libpq from connect
// settings, reconnecting in place, locking the client, and the transaction-state probe.
// Everything blocks; call from background work. Functions marked REQUIRES run with the
// client lock held by their caller.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "db/connection.h"

namespace tavoln::db {

// The client of a session, locked until this object goes.
class PgLock {
 public:
  PgLock(std::shared_ptr<PgShared> shared, std::unique_lock<std::mutex> lock)
      : shared_(std::move(shared)), lock_(std::move(lock)) {}
  PgShared& shared() const { return *shared_; }
  pg_conn* conn() const { return shared_->client->conn; }

 private:
  std::shared_ptr<PgShared> shared_;
  std::unique_lock<std::mutex> lock_;
};

// Opens a session: connect (TLS as the settings say), "SHOW server_version", cancel token.
std::expected<Connection, std::string> pg_open_session(
    std::shared_ptr<const PgConnectSettings> settings, std::shared_ptr<const PgConfig> config);

// The same server and credentials, another database. The stored configuration is shared;
// the session records the database it connected to (connection_identity reports that one).
std::expected<Connection, std::string> pg_connect(const PgConnectSettings& settings,
                                                  std::shared_ptr<const PgConfig> config,
                                                  const std::string& database);

// Connects anew with the kept settings and swaps the client in place.
// REQUIRES: the client lock of `shared` is held.
std::expected<void, std::string> pg_reconnect(PgShared& shared);

// Cached transaction state, or the server's answer when unknown. REQUIRES: client lock.
std::expected<TransactionState, std::string> pg_in_transaction(PgShared& shared, pg_conn* conn);

// The server's answer, without the cache. REQUIRES: client lock.
std::expected<TransactionState, std::string> pg_transaction_state(pg_conn* conn);

// Locks the client, reconnecting first when its connection has closed.
std::expected<PgLock, std::string> lock_live_pg_client(const PostgresConnection& connection);

// lock_live_pg_client, then forgets the cached transaction state and column origins: for
// operations that run their own SQL behind the runner's back.
std::expected<PgLock, std::string> lock_pg_client(const PostgresConnection& connection);

// One raw libpq connection from connect settings (TLS-prefer fallback included); the error
// is the translated connect failure.
std::expected<pg_conn*, std::string> pg_connect_raw(const PgConnectSettings& settings);

// The cancel token of a client (what PQcancel needs), shared by cancel threads.
std::shared_ptr<pg_cancel> pg_cancel_token(pg_conn* conn);

// The libpq validity check: an empty query that must complete within `timeout_ms`.
// REQUIRES: client lock.
bool pg_is_valid(pg_conn* conn, int timeout_ms);

}  // namespace tavoln::db
