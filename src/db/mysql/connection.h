// MySQL and MariaDB connections: one client connection from the kept options (TCP only, no
// library reconnect, no LOAD DATA LOCAL, utf8mb4, TLS with a plain fallback for "prefer" only
// when the server has no TLS), opening a Connection with the default-database choice, and the
// session guard that pings an idle session and reconnects it. Everything blocks on the
// network: background work only.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "db/base/messages.h"
#include "db/base/target.h"
#include "db/sql/client_script.h"
#include "platform/mutex.h"

struct st_mysql;
struct st_mysql_stmt;

namespace tavoln::db {

class SshTunnel;  // defined by the SSH module; held in shared ownership

// What a MySQL connection keeps for reconnecting and for the cancel connection.
struct MysqlConnectOptions {
  std::string host;
  std::uint16_t port = kMysqlDefaultPort;
  std::string user;
  std::string password;               // empty: none (never MYSQL_PWD)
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
  bool tls_prefer = false;  // retried once without TLS when the server offers none
};

// The server connection and its last use.
struct MysqlSession {
  platform::Mutex mutex;
  st_mysql* handle GUARDED_BY(mutex) = nullptr;  // owned
  std::chrono::steady_clock::time_point last_use GUARDED_BY(mutex) = {};
  // A result the runner read only in part and kept open for more rows (db/mysql/runner.h).
  // Dropping it ends that result, so it goes before any other use of the handle.
  std::shared_ptr<void> kept GUARDED_BY(mutex);
  MysqlSession() = default;
  MysqlSession(const MysqlSession&) = delete;
  MysqlSession& operator=(const MysqlSession&) = delete;
  ~MysqlSession();
};

// Everything of a MySQL session that copies share.
struct MysqlShared {
  std::string version;  // "SELECT VERSION()" up to its first "-"
  MysqlSession session;
  std::atomic<std::uint32_t> connection_id{0};
  std::atomic<bool> cancelled{false};
  std::atomic<bool> in_transaction{false};
  std::atomic<std::uint64_t> reconnect_count{0};
  std::atomic<std::uint32_t> applied_timeout{0};
  // The server waits for a kept result's reader as long as for an idle session (its
  // net_write_timeout would otherwise drop the session after a minute of browsing).
  std::atomic<bool> write_wait_set{false};
  // A reconnection dropped an open transaction; cleared by the next BEGIN/COMMIT/ROLLBACK.
  std::atomic<bool> transaction_lost{false};
  std::shared_ptr<const MysqlConnectOptions> options;
  std::shared_ptr<const MysqlConfig> config;
};

// Safe to copy between threads; copies share one session.
struct MysqlConnection {
  std::shared_ptr<MysqlShared> shared;
  bool query_timeout = false;  // per copy
  bool mariadb = false;
};

// First connection of a MySQL target: picks a database when the options name none and
// records it in the kept options and configuration.
std::expected<MysqlConnection, std::string> connect_mysql(const MysqlConnectOptions& options,
                                                          const MysqlConfig& config);

// Connects with the kept options and configuration; query-timeout flag off.
std::expected<MysqlConnection, std::string> open_mysql(const MysqlConnectOptions& options,
                                                       const MysqlConfig& config);

// Locks the session, pings (always), reconnects from the kept options on failure.
std::expected<void, std::string> mysql_ping_or_reconnect(const MysqlConnection& connection);

// Fills the TLS members of MySQL options from the mode and files.
std::expected<void, std::string> apply_mysql_tls(SslMode mode, const SslFiles& files,
                                                 MysqlConnectOptions& options);

inline constexpr const char* kMysqlNeedsPkcs12 =
    "No MySQL, o certificado do cliente precisa ser um arquivo PKCS#12 (.p12 ou .pfx). Converta "
    "com: openssl pkcs12 -export -in cert.pem -inkey chave.pem -out cliente.p12 -passout pass:";

// A session idle for longer than this is pinged before use.
inline constexpr std::chrono::seconds kMysqlIdlePing{30};

inline constexpr const char* kMysqlOnlySystemSchemas =
    "O servidor não tem nenhum banco além dos de sistema: crie um (CREATE DATABASE) ou informe o nome";

// The last error of a client handle. The library records none when an allocation fails
// (mysql_use_result, mysql_store_result): that is then the reason given.
MysqlError mysql_error_of(st_mysql* client);

// The reason a prepared statement on `client` failed. A fetch that reads an error packet or
// loses the connection leaves the error on the connection, not on the statement.
MysqlError mysql_stmt_error_of(st_mysql_stmt* stmt, st_mysql* client);

// A new client connection (owned by the caller; mysql_close it), or the translated error.
std::expected<st_mysql*, std::string> mysql_conn_new(const MysqlConnectOptions& options);

// A copy of `options` naming `database`; the tunnel handle is shared.
MysqlConnectOptions mysql_options_with_database(const MysqlConnectOptions& options,
                                                std::string database);

// "10.11.6-MariaDB-1:10.11.6+maria~ubu2204" -> "10.11.6"; the "5.5.5-" prefix MariaDB sends
// to old clients is dropped, so "5.5.5-10.6.12-MariaDB-log" -> "10.6.12".
std::string mysql_version_number(std::string_view version_text);

// The server of `client` as a script's versioned comments see it (10.11.6-MariaDB: 101106, and
// MariaDB), with the session's database. REQUIRES: the session lock is held.
MysqlScriptServer mysql_script_server(st_mysql* client);

// The locked session of a connection; unlocks when dropped. The analysis cannot follow a lock
// held by an object returned from a function: whoever touches the session's state through it
// states the lock with `shared().session.mutex.assert_held()`.
class MysqlLock {
 public:
  MysqlLock(std::unique_lock<platform::Mutex> lock, MysqlShared& shared)
      : lock_(std::move(lock)), shared_(&shared) {}
  st_mysql* client() const {
    shared_->session.mutex.assert_held();
    return shared_->session.handle;
  }
  MysqlShared& shared() const { return *shared_; }

 private:
  std::unique_lock<platform::Mutex> lock_;
  MysqlShared* shared_;
};

// Locks the session; ends a result kept open on it unless `keep_open_result`; pings it first
// when idle for more than kMysqlIdlePing (or always with `force_ping`) and reconnects when the
// ping fails. A kept result is never pinged under: its rows are still on their way.
std::expected<MysqlLock, std::string> lock_mysql_conn(const MysqlConnection& connection,
                                                      bool force_ping = false,
                                                      bool keep_open_result = false);

// Reads every row of a plain query; the first column of the first row, if any.
std::expected<std::optional<std::string>, MysqlError> mysql_first_value(st_mysql* client,
                                                                        std::string_view sql);

}  // namespace tavoln::db
