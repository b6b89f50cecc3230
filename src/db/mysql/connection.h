// MySQL and MariaDB connections: one client connection from the kept options (TCP only, no
// library reconnect, no LOAD DATA LOCAL, utf8mb4, TLS with a plain fallback for "prefer"),
// opening a Connection with the default-database choice, and the session guard that pings an
// idle session and reconnects it. Everything blocks on the network: background work only.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "db/messages.h"
#include "db/connection.h"
#include "db/engines.h"

namespace tavoln::db {

// A session idle for longer than this is pinged before use.
inline constexpr std::chrono::seconds kMysqlIdlePing{30};

inline constexpr const char* kMysqlOnlySystemSchemas =
    "O servidor não tem nenhum banco além dos de sistema: crie um (CREATE DATABASE) ou informe o nome";

// The last error of a client handle.
MysqlError mysql_error_of(st_mysql* client);

// A new client connection (owned by the caller; mysql_close it), or the translated error.
std::expected<st_mysql*, std::string> mysql_conn_new(const MysqlConnectOptions& options);

// A copy of `options` naming `database`; the tunnel handle is shared.
MysqlConnectOptions mysql_options_with_database(const MysqlConnectOptions& options,
                                                std::string database);

// "10.11.6-MariaDB-1:10.11.6+maria~ubu2204" -> "10.11.6"; the "5.5.5-" prefix MariaDB sends
// to old clients is dropped, so "5.5.5-10.6.12-MariaDB-log" -> "10.6.12".
std::string mysql_version_number(std::string_view version_text);

// The locked session of a connection; unlocks when dropped.
class MysqlLock {
 public:
  MysqlLock(std::unique_lock<std::mutex> lock, MysqlShared& shared)
      : lock_(std::move(lock)), shared_(&shared) {}
  st_mysql* client() const { return shared_->session.handle; }
  MysqlShared& shared() const { return *shared_; }

 private:
  std::unique_lock<std::mutex> lock_;
  MysqlShared* shared_;
};

// Locks the session; pings it first when idle for more than kMysqlIdlePing (or always with
// `force_ping`) and reconnects when the ping fails.
std::expected<MysqlLock, std::string> lock_mysql_conn(const MysqlConnection& connection,
                                                      bool force_ping = false);

// Reads every row of a plain query; the first column of the first row, if any.
std::expected<std::optional<std::string>, MysqlError> mysql_first_value(st_mysql* client,
                                                                        std::string_view sql);

}  // namespace tavoln::db
