// The PostgreSQL session behind a PostgresConnection: opening it with libpq from connect
// settings, reconnecting in place, locking the client, and the transaction-state probe.
// Everything blocks; call from background work. Functions marked REQUIRES (or, when they
// take the shared state, EXCLUSIVE_LOCKS_REQUIRED) run with the client lock held by their caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <atomic>
#include <map>

#include "db/base/cell_value.h"
#include "db/base/results.h"
#include "db/base/target.h"
#include "db/base/tls.h"
#include "db/postgres/values.h"
#include "platform/mutex.h"

struct pg_conn;
struct pg_cancel;

namespace tavoln::db {

class SshTunnel;  // defined by the SSH module; held in shared ownership

// The libpq connection parameters (never taken from ~/.pgpass, PG* or ~/.postgresql).
struct PgClientConfig {
  std::string host;      // name connected to (checked by verify-full)
  std::string hostaddr;  // numeric address actually dialled (a tunnel), or empty
  std::uint16_t port = kPostgresDefaultPort;
  std::string user;
  std::string password;  // sent only when not empty
  std::string dbname;
  std::string application_name = "Tavoln";
  std::string options;  // "-c default_transaction_read_only=on" for read-only targets
  unsigned connect_timeout_secs = 10;
};

struct PgConnectSettings {
  std::shared_ptr<const TlsSetup> tls;  // none: plaintext
  PgClientConfig config;
  std::shared_ptr<SshTunnel> tunnel;  // keeps the tunnel running while any copy lives
};

// One libpq client. Owned by the client slot; closed when replaced or dropped.
struct PgClient {
  pg_conn* conn = nullptr;
  explicit PgClient(pg_conn* c) : conn(c) {}
  PgClient(const PgClient&) = delete;
  PgClient& operator=(const PgClient&) = delete;
  ~PgClient();
  bool is_closed() const;  // the connection to the server has gone
};

struct PgCachedTable {
  SharedText display_name;
  std::map<std::int16_t, SharedText> columns;
};
using PgOriginCache = std::map<std::uint32_t, PgCachedTable>;

// The recorded statement time limit after it was changed behind the runner: no setting
// equals it, so the next run sends the settings' limit again.
inline constexpr std::uint32_t kTimeoutUnknown = 0xFFFFFFFFu;

// What stopping a session's running statement needs, taken when the session connects.
struct PgCancelKey {
  std::shared_ptr<pg_cancel> token;  // PQcancel's request: backend pid and secret key
  int backend_pid = 0;
  bool tls = false;  // the session runs over TLS: its cancel must not go in clear
};

struct PgSessionState {
  PgOriginCache origins;
  std::uint8_t transaction = 0;  // TransactionState value or kTxUnknown
  bool setup_done = false;        // once-per-session settings sent
};

// Everything of a PostgreSQL session that copies share. Lock order: client_mutex first;
// state_mutex and cancel_mutex never both at once.
struct PgShared {
  platform::Mutex client_mutex ACQUIRED_BEFORE(cancel_mutex, state_mutex);
  std::unique_ptr<PgClient> client GUARDED_BY(client_mutex);
  PgTypeCache types GUARDED_BY(client_mutex);

  platform::Mutex cancel_mutex;
  std::shared_ptr<const PgCancelKey> cancel GUARDED_BY(cancel_mutex);  // immutable once made

  std::atomic<std::uint64_t> reconnect_count{0};
  // Set by a cancel, cleared when a run starts: a cancel that reaches the server while no
  // statement runs would be lost, so the run also stops at its next statement.
  std::atomic<bool> cancelled{false};
  // Seconds set on the server, 0 = none, kTimeoutUnknown once something else changed it.
  std::atomic<std::uint32_t> applied_timeout{0};

  platform::Mutex state_mutex;
  PgSessionState state GUARDED_BY(state_mutex);

  std::shared_ptr<const PgConnectSettings> settings;
  std::shared_ptr<const PgConfig>
      config;  // as stored: host and port of the target (may be null in tests)
  std::string version;
  std::string database;  // the database actually connected to

  PgShared() = default;
  PgShared(const PgShared&) = delete;
  PgShared& operator=(const PgShared&) = delete;
};

// Safe to copy between threads; copies share one session.
struct PostgresConnection {
  std::shared_ptr<PgShared> shared;
  bool query_timeout = false;  // per copy
};

// The client of a session, locked until this object goes. The analysis cannot follow a lock
// held by an object returned from a function: whoever reads the client's state through it
// states the lock with `shared().client_mutex.assert_held()`.
class PgLock {
 public:
  PgLock(std::shared_ptr<PgShared> shared, std::unique_lock<platform::Mutex> lock)
      : shared_(std::move(shared)), lock_(std::move(lock)) {}
  PgShared& shared() const { return *shared_; }
  pg_conn* conn() const {
    shared_->client_mutex.assert_held();
    return shared_->client->conn;
  }

 private:
  std::shared_ptr<PgShared> shared_;
  std::unique_lock<platform::Mutex> lock_;
};

// Opens a session: connect (TLS as the settings say), "SHOW server_version", cancel token.
std::expected<PostgresConnection, std::string> pg_open_session(
    std::shared_ptr<const PgConnectSettings> settings, std::shared_ptr<const PgConfig> config);

// The same server and credentials, another database. The stored configuration is shared;
// the session records the database it connected to (connection_identity reports that one).
std::expected<PostgresConnection, std::string> pg_connect(const PgConnectSettings& settings,
                                                          std::shared_ptr<const PgConfig> config,
                                                          const std::string& database);

// Connects anew with the kept settings and swaps the client in place.
std::expected<void, std::string> pg_reconnect(PgShared& shared)
    EXCLUSIVE_LOCKS_REQUIRED(shared.client_mutex);

// Cached transaction state, or the server's answer when unknown.
std::expected<TransactionState, std::string> pg_in_transaction(PgShared& shared, pg_conn* conn)
    EXCLUSIVE_LOCKS_REQUIRED(shared.client_mutex);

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

// The cancel key of a connected client.
std::shared_ptr<const PgCancelKey> pg_cancel_key(pg_conn* conn);

// How long a cancel waits for its own connection (libpq's least).
inline constexpr unsigned kPgCancelConnectSecs = 2;

// Stops the statement running under `key`; blocks. libpq 15 sends its cancel request
// (process id and secret key) without TLS, so a TLS session is cancelled from a short
// second session with the same settings (TLS files, tunnel) running pg_cancel_backend.
void pg_send_cancel(const PgConnectSettings& settings, const PgCancelKey& key);

// Sends a cancel for the running statement on a detached thread and returns at once;
// takes only the cancel-key lock, never the client lock a run holds.
void pg_cancel_running(const PostgresConnection& connection);

// The libpq validity check: an empty query that must complete within `timeout_ms`.
// REQUIRES: client lock.
bool pg_is_valid(pg_conn* conn, int timeout_ms);

// How long ping_or_reconnect lets the validity check wait for the server.
inline constexpr int kPgValidityTimeoutMs = 5000;

// The clock the validity check measures its timeout on (steady_clock unless replaced), so a
// test can pass the deadline without waiting for it. Returns the clock it replaces.
using PgClockNow = std::chrono::steady_clock::time_point (*)();
PgClockNow pg_set_validity_clock(PgClockNow now);

}  // namespace tavoln::db
