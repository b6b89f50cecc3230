// Opening a stored connection target: passwords from the keyring (or given by the caller),
// the SSH tunnel in front of a server, TLS settings, then the engine's session. Blocks
// (network, files, possibly an SSH prompt): background work only.
#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "db/base/target.h"
#include "db/connection.h"

namespace tavoln::db {

// What the connection form passes when the user typed the secrets.
struct ConnectionSecrets {
  std::string password;
  std::string ssh_secret;  // SSH password or key pass phrase
};

class RedisClient;  // the Redis client, built by its own module

struct OpenedConnection {
  std::variant<Connection, std::shared_ptr<RedisClient>> v;
  bool is_sql() const { return std::holds_alternative<Connection>(v); }
  const Connection& sql() const { return std::get<Connection>(v); }
  const std::shared_ptr<RedisClient>& redis() const {
    return std::get<std::shared_ptr<RedisClient>>(v);
  }
};

// What an open abandoned by its caller ends with.
inline constexpr const char* kOpenCancelled = "Conexão cancelada";

// `cancel`, when given, may be set from any thread to abandon the open: it is looked at
// between the steps (secrets, tunnel, engine), and what a step opened after it was set is
// closed again; the error is then kOpenCancelled. A step already running ends first (each
// within the connect limit).
// Without `secrets`, the ones stored under target_secret_account(target) are used.
std::expected<OpenedConnection, std::string> open_connection(
    const DbTarget& target, bool create, const std::optional<ConnectionSecrets>& secrets,
    const std::atomic<bool>* cancel = nullptr);

// The keyring account of a target's secrets when no saved connection owns them (recent and
// unsaved connections): its connection key and, for a tunnel, the SSH method, key file and
// jump host, so that two tunnels that differ only there never share a secret. The SSH
// secret's account is platform::ssh_account of it.
std::string target_secret_account(const DbTarget& target);

// The connect settings of a PostgreSQL target (tunnel endpoint already chosen).
std::expected<PgConnectSettings, std::string> pg_connect_settings(const PgConfig& config,
                                                                  const std::string& password);

// The MySQL options of a target (tunnel endpoint already chosen).
std::expected<MysqlConnectOptions, std::string> mysql_connect_options(const MysqlConfig& config,
                                                                      const std::string& password);

// The target the connection stands for (no password): key of per-connection stored data.
DbTarget connection_identity(const Connection& connection);
// The same for an open Redis client: the target it was opened from.
DbTarget connection_identity(const RedisClient& client);

// Why a connection that kept nothing to open it with (an opened file or session handed in
// as is) gives no second session.
inline constexpr const char* kCannotReopen =
    "esta conexão não guardou os dados para abrir outra sessão";

// A new, independent session to the same target, from what the connection kept, with the
// query-timeout flag on (query tabs) or off (export, activity); kCannotReopen when it kept
// none.
std::expected<Connection, std::string> open_query_connection(const Connection& connection);
std::expected<Connection, std::string> open_unlimited_connection(const Connection& connection);

// Points a session's options at the tunnel's local end and keeps the tunnel running with
// them. `dialled` is the address the client dials: PostgreSQL's hostaddr (the stored host
// stays the name verify-full checks the certificate against), MySQL's and Redis's host.
void route_through_tunnel(std::string& dialled, std::uint16_t& port,
                          std::shared_ptr<SshTunnel>& kept, std::shared_ptr<SshTunnel> tunnel);

}  // namespace tavoln::db
