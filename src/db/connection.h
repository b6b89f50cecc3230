// Connection: the one handle through which screens talk to a SQL database (a SQLite file,
// a PostgreSQL server, a MySQL or MariaDB server). Copies share the engine session; only the
// query-timeout flag (and the read-only / MariaDB flags) are per copy. Every operation that
// talks to a server blocks: call it from background work, never from the UI thread. Copies
// may be used concurrently; each engine part has its own lock (see the structs below).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/cell_value.h"
#include "db/postgres/values.h"
#include "db/results.h"
#include "db/sql/dialect.h"
#include "db/target.h"

struct sqlite3;
struct pg_conn;
struct pg_cancel;
struct st_mysql;

namespace tavoln::db {

// The SSH tunnel, defined by its own module; held in shared ownership.
class SshTunnel;

// ---------------------------------------------------------------------------------------
// SQLite

// Stops the statement running on one SQLite connection without taking its mutex.
// The handle is cleared (under the lock) before the database is closed.
struct SqliteInterrupt {
  std::mutex mutex;
  sqlite3* handle = nullptr;
  void interrupt();
};

// One open database file. REQUIRES: `mutex` is held for every use of `handle`.
struct SqliteDb {
  std::mutex mutex;
  sqlite3* handle = nullptr;  // owned; closed when the last copy goes
  std::shared_ptr<SqliteInterrupt> interrupt = std::make_shared<SqliteInterrupt>();
  SqliteDb() = default;
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;
  ~SqliteDb();
};

struct SqliteConnection {
  std::shared_ptr<SqliteDb> db;
  std::shared_ptr<const std::filesystem::path> path;
  bool read_only = false;
  bool query_timeout = false;  // per copy
};

// ---------------------------------------------------------------------------------------
// PostgreSQL

enum class TransactionState : std::uint8_t { None = 0, Open = 1, Aborted = 2 };
inline constexpr std::uint8_t kTxUnknown = 255;

// Files and mode that make up a session's TLS set-up; shared by reconnections and cancels.
// Temporary files (a converted PKCS#12 identity) live as long as this object.
struct PgTlsConnector {
  std::string sslmode;   // libpq mode actually requested: "require", "verify-ca", "verify-full"
  std::string rootcert;  // CA file or a path that does not exist (no chain check)
  std::string cert;      // client certificate file, or a path that does not exist
  std::string key;
  bool plaintext_fallback = false;  // "prefer": retry without TLS only when the server has none
  std::shared_ptr<void> owned_files;  // removes the temporary identity files when dropped
};

// The libpq connection parameters (never taken from ~/.pgpass, PG* or ~/.postgresql).
struct PgClientConfig {
  std::string host;      // name connected to (checked by verify-full)
  std::string hostaddr;  // numeric address actually dialled (a tunnel), or empty
  std::uint16_t port = 5432;
  std::string user;
  std::string password;  // sent only when not empty
  std::string dbname;
  std::string application_name = "Tavoln";
  std::string options;  // "-c default_transaction_read_only=on" for read-only targets
  unsigned connect_timeout_secs = 10;
};

struct PgConnectSettings {
  std::shared_ptr<const PgTlsConnector> tls;  // none: plaintext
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

struct PgSessionState {
  PgOriginCache origins;
  std::uint8_t transaction = 0;  // TransactionState value or kTxUnknown
  bool setup_done = false;        // once-per-session settings sent
};

// Everything of a PostgreSQL session that copies share. Lock order: client_mutex first;
// state_mutex and cancel_mutex only while it is held, never both at once.
struct PgShared {
  std::mutex client_mutex;
  std::unique_ptr<PgClient> client;  // REQUIRES client_mutex
  PgTypeCache types;                 // REQUIRES client_mutex

  std::mutex cancel_mutex;
  std::shared_ptr<pg_cancel> cancel;  // REQUIRES cancel_mutex; immutable once made

  std::atomic<std::uint64_t> reconnect_count{0};
  std::atomic<std::uint32_t> applied_timeout{0};  // seconds set on the server, 0 = none

  std::mutex state_mutex;
  PgSessionState state;  // REQUIRES state_mutex

  std::shared_ptr<const PgConnectSettings> settings;
  std::shared_ptr<const PgConfig> config;  // as stored: host and port of the target (may be null in tests)
  std::string version;
  std::string database;  // the database actually connected to

  PgShared() = default;
  PgShared(const PgShared&) = delete;
  PgShared& operator=(const PgShared&) = delete;
};

struct PostgresConnection {
  std::shared_ptr<PgShared> shared;
  bool query_timeout = false;  // per copy
};

// ---------------------------------------------------------------------------------------
// MySQL and MariaDB (session bodies belong to the MySQL engine)

// What a MySQL connection keeps for reconnecting and for the cancel connection.
struct MysqlConnectOptions {
  std::string host;
  std::uint16_t port = 3306;
  std::string user;
  std::string password;               // set only when not empty
  std::optional<std::string> database;
  unsigned connect_timeout_secs = 10;
  std::vector<std::string> init_commands;  // run on every new server connection, in order
  bool tls = false;
  std::optional<std::filesystem::path> tls_ca;
  std::optional<std::filesystem::path> tls_pkcs12;  // client identity, no password
  bool tls_accept_any_cert = false;
  bool tls_skip_host_check = false;
  bool found_rows = true;  // CLIENT_FOUND_ROWS: UPDATE reports matched rows
  std::shared_ptr<SshTunnel> tunnel;
  bool tls_prefer = false;  // a TLS failure is retried once without TLS
};

// The server connection and its last use. REQUIRES: `mutex` held for every use.
struct MysqlSession {
  std::mutex mutex;
  st_mysql* handle = nullptr;  // owned
  std::chrono::steady_clock::time_point last_use{};
  MysqlSession() = default;
  MysqlSession(const MysqlSession&) = delete;
  MysqlSession& operator=(const MysqlSession&) = delete;
  ~MysqlSession();
};

struct MysqlShared {
  std::string version;  // "SELECT VERSION()" up to its first "-"
  MysqlSession session;
  std::atomic<std::uint32_t> connection_id{0};
  std::atomic<bool> cancelled{false};
  std::atomic<bool> in_transaction{false};
  std::atomic<std::uint64_t> reconnect_count{0};
  std::atomic<std::uint32_t> applied_timeout{0};
  // A reconnection dropped an open transaction; cleared by the next BEGIN/COMMIT/ROLLBACK.
  std::atomic<bool> transaction_lost{false};
  std::shared_ptr<const MysqlConnectOptions> options;
  std::shared_ptr<const MysqlConfig> config;
};

struct MysqlConnection {
  std::shared_ptr<MysqlShared> shared;
  bool query_timeout = false;  // per copy
  bool mariadb = false;
};

// ---------------------------------------------------------------------------------------

struct Connection {
  std::variant<SqliteConnection, PostgresConnection, MysqlConnection> v;

  bool is_sqlite() const { return v.index() == 0; }
  bool is_postgres() const { return v.index() == 1; }
  bool is_mysql() const { return v.index() == 2; }
  const SqliteConnection& sqlite() const { return std::get<SqliteConnection>(v); }
  const PostgresConnection& postgres() const { return std::get<PostgresConnection>(v); }
  const MysqlConnection& mysql() const { return std::get<MysqlConnection>(v); }
};

// A copy sharing every shared part; per-copy flags are copied. Never fails.
Connection clone_connection(const Connection& connection);

// The SQL dialect of the connection's engine.
DbKind connection_dialect(const Connection& connection);

// Bumped at every reconnection; a SQLite connection reads 0.
std::uint64_t reconnect_count(const Connection& connection);

bool query_timeout_enabled(const Connection& connection);
void set_query_timeout(Connection& connection, bool on);

// The target the connection stands for (no password): key of per-connection stored data.
DbTarget connection_identity(const Connection& connection);

// "SQLite 3.40.1", "PostgreSQL 15.4", "MySQL 8.0.36", "MariaDB 10.11.6". No I/O.
std::string engine_version_text(const Connection& connection);

// Whether the session is inside a transaction block. PostgreSQL asks the server only
// when the cached state is unknown.
std::expected<TransactionState, std::string> in_transaction(const Connection& connection);

// Makes sure the server session is alive, reconnecting when it dropped.
std::expected<void, std::string> ping_or_reconnect(const Connection& connection);

// A new, independent session to the same target, from what the connection kept, with the
// query-timeout flag on (query tabs) or off (export, activity).
std::expected<Connection, std::string> open_query_connection(const Connection& connection);
std::expected<Connection, std::string> open_unlimited_connection(const Connection& connection);

inline constexpr const char* kReconnectFailed =
    "A conexão com o servidor caiu e não foi possível reconectar";
inline constexpr const char* kServerTooSlow = "O servidor não respondeu a tempo";

// "{message}: {cause}" — how an error carries its cause to the user.
std::string with_cause(std::string_view message, std::string_view cause);

}  // namespace tavoln::db
