// open_connection and connection_identity: stored targets to live sessions and back, and
// further sessions to the target of an open one.
#include "db/open.h"

#include <fmt/format.h>

#include "db/base/connect_limit.h"
#include "db/base/target.h"
#include "db/base/text_encoding.h"
#include "db/base/tls.h"
#include "db/base/utf8.h"
#include "db/redis/client.h"
#include "db/ssh/tunnel.h"
#include "platform/credentials.h"
#include "platform/try.h"

namespace tavoln::db {

// Fills in the server's direct address; open_connection redirects it afterwards when a tunnel is
// in use. No connection is made here, so a failure can come only from the TLS setup.
std::expected<PgConnectSettings, std::string> pg_connect_settings(const PgConfig& config,
                                                                  const std::string& password) {
  PgConnectSettings s;
  s.config.host = config.host;
  s.config.port = config.port;
  s.config.user = config.user;
  s.config.password = password;
  s.config.dbname = config.database;
  s.config.application_name = "Tavoln";
  s.config.connect_timeout_secs = connect_limit_secs();
  // Passed as a startup option, so the default is in force from the session's first transaction,
  // with no separate statement to send.
  if (config.read_only) s.config.options = "-c default_transaction_read_only=on";
  TAVOLN_TRY(auto tls, build_tls_setup(config.ssl, config.ssl_files));
  s.tls = tls;
  return s;
}

std::expected<MysqlConnectOptions, std::string> mysql_connect_options(const MysqlConfig& config,
                                                                      const std::string& password) {
  MysqlConnectOptions o;
  o.host = config.host;
  o.port = config.port;
  o.user = config.user;
  o.password = password;
  // With no database configured, `o.database` keeps its initial state instead of being set to an
  // empty name.
  if (!config.database.empty()) o.database = config.database;
  o.connect_timeout_secs = connect_limit_secs();
  o.init_commands.emplace_back("SET NAMES utf8mb4");
  // SESSION scope makes this hold for the transactions that follow in the session; without that
  // word it would cover only the next one.
  if (config.read_only) o.init_commands.emplace_back("SET SESSION TRANSACTION READ ONLY");
  o.found_rows = true;
  // Writes the TLS choices into `o` and ends the function with the error if they cannot be
  // applied.
  TAVOLN_CHECK(apply_mysql_tls(config.ssl, config.ssl_files, o));
  return o;
}

// `dialled` and `port` are overwritten, so the real server address must already have been used or
// saved elsewhere. `tunnel` must not be null. Storing it in `kept` ties the tunnel's life to the
// settings that dial it.
void route_through_tunnel(std::string& dialled, std::uint16_t& port,
                          std::shared_ptr<SshTunnel>& kept, std::shared_ptr<SshTunnel> tunnel) {
  dialled = "127.0.0.1";
  // Has to come before the move below, which leaves `tunnel` empty.
  port = tunnel->local_port();
  kept = std::move(tunnel);
}

namespace {

// Where an SSH tunnel must lead for a server target.
std::pair<std::string, std::uint16_t> server_address(const DbTarget& target) {
  return std::visit(
      [](const auto& t) -> std::pair<std::string, std::uint16_t> {
        // A file has no address, so it yields an empty host and port 0; every other target type
        // must have `host` and `port` members for this to compile.
        if constexpr (std::is_same_v<std::decay_t<decltype(t)>, SqliteTarget>) return {"", 0};
        else return {t.host, t.port};
      },
      target);
}

// Lets the engines' differing session types share one result type: an error passes through
// unchanged, and a session is moved into a Connection.
template <class T>
std::expected<OpenedConnection, std::string> as_opened(std::expected<T, std::string> c) {
  TAVOLN_TRY(T connection, std::move(c));
  return OpenedConnection{Connection{std::move(connection)}};
}

std::expected<OpenedConnection, std::string> open_redis(const RedisConfig& redis,
                                                        const std::string& password,
                                                        std::shared_ptr<SshTunnel> tunnel) {
  TAVOLN_TRY(auto tls, redis_tls_settings(redis.ssl, redis.ssl_files));
  RedisConnectOptions options;
  options.tls = std::move(tls);
  options.host = redis.host;
  options.port = redis.port;
  // Must follow the two assignments above, which would otherwise put the direct address back and
  // bypass the tunnel.
  if (tunnel) route_through_tunnel(options.host, options.port, options.tunnel, std::move(tunnel));
  options.tls_server_name = redis.host;
  options.user = redis.user;
  options.password = password;
  // Only Prefer allows the fallback; the other modes leave it off.
  options.tls_fallback = redis.ssl == SslMode::Prefer;
  TAVOLN_TRY(auto client, open_redis_client(std::move(options), redis));
  return OpenedConnection{std::move(client)};
}

}  // namespace

std::expected<OpenedConnection, std::string> open_connection(
    const DbTarget& target, bool create, const std::optional<ConnectionSecrets>& given,
    const std::atomic<bool>* cancel) {
  // A null `cancel` means the call cannot be cancelled. The flag is polled between steps, so a
  // step already running, such as opening the tunnel, finishes first.
  auto cancelled = [cancel] { return cancel && cancel->load(); };
  if (cancelled()) return std::unexpected(std::string(kOpenCancelled));
  ConnectionSecrets secrets;
  // Secrets passed in replace the stored ones entirely: an empty password in `given` is used as it
  // is and triggers no lookup.
  if (given) {
    secrets = *given;
  } else if (!std::holds_alternative<SqliteTarget>(target)) {
    const std::string key = target_secret_account(target);
    // A password that cannot be loaded becomes an empty one, so opening goes on and the server
    // decides whether to accept it.
    secrets.password = platform::load_password(key).value_or("");
    secrets.ssh_secret = platform::load_password(platform::ssh_account(key)).value_or("");
  }
  // The tunnel starts first and stops with the result, or with the error when opening fails.
  std::shared_ptr<SshTunnel> tunnel;
  if (const SshConfig* ssh = target_ssh(target)) {
    // Read from the target itself, since this is the address the far end of the tunnel must reach.
    const auto [host, port] = server_address(target);
    if (cancelled()) return std::unexpected(std::string(kOpenCancelled));
    TAVOLN_TRY(auto t, open_ssh_tunnel(*ssh, secrets.ssh_secret, host, port));
    tunnel = t;
  }
  if (cancelled()) return std::unexpected(std::string(kOpenCancelled));
  using Result = std::expected<OpenedConnection, std::string>;
  // The TAVOLN_TRY uses inside these lambdas return from the lambda alone, so their errors land in
  // `opened` and still pass the last cancellation check. `create` matters only to the SQLite
  // branch.
  Result opened = std::visit(
      Overloaded{[&](const SqliteTarget& file) -> Result {
                   // A workspace's file is kept among the saved and recent connections,
                   // whose stored texts are UTF-8.
                   if (!is_valid_utf8(file.path))
                     return std::unexpected(
                         fmt::format("Não foi possível abrir {}: o caminho não é um texto "
                                     "Unicode válido",
                                     utf8_lossy(file.path)));
                   return as_opened(open_sqlite_file(file.path, create, file.read_only));
                 },
                 [&](const PgConfig& pg) -> Result {
                   TAVOLN_TRY(auto settings, pg_connect_settings(pg, secrets.password));
                   // The tunnel address goes into hostaddr, which leaves config.host with the
                   // server's own name. Passing `tunnel` by copy gives the settings their own
                   // share, which outlives this function's local one.
                   if (tunnel)
                     route_through_tunnel(settings.config.hostaddr, settings.config.port,
                                          settings.tunnel, tunnel);
                   return as_opened(pg_open_session(
                       std::make_shared<const PgConnectSettings>(std::move(settings)),
                       std::make_shared<const PgConfig>(pg)));
                 },
                 [&](const MysqlConfig& my) -> Result {
                   TAVOLN_TRY(auto options, mysql_connect_options(my, secrets.password));
                   if (tunnel)
                     route_through_tunnel(options.host, options.port, options.tunnel, tunnel);
                   return as_opened(connect_mysql(options, my));
                 },
                 [&](const RedisConfig& redis) -> Result {
                   return open_redis(redis, secrets.password, tunnel);
                 }},
      target);
  // A session that came after the caller gave up is closed here, with its tunnel.
  if (cancelled()) return std::unexpected(std::string(kOpenCancelled));
  return opened;
}

namespace {

// Keeps the separators of the account's SSH part unambiguous.
std::string account_part(std::string_view s) {
  std::string out;
  for (char c : s) {
    // '%' is escaped too, so that different inputs cannot meet: "a&b" becomes "a%26b", while a
    // literal "a%26b" becomes "a%2526b".
    if (c == '&' || c == '%' || c == '#' || c == '@')
      append_percent_escape(out, static_cast<unsigned char>(c));
    else out += c;
  }
  return out;
}

}  // namespace

// This text is the key under which open_connection looks up saved passwords, so any change to its
// format makes those already stored unreachable. Targets without SSH use connection_key alone.
// With SSH, the login method and any jump host are added, for example
// "&auth=key:/k/id&jump=ana@gate:22", so that different routes to one server keep separate
// secrets.
std::string target_secret_account(const DbTarget& target) {
  std::string account = connection_key(target);
  const SshConfig* ssh = target_ssh(target);
  if (!ssh) return account;
  account += std::visit(
      Overloaded{[](const SshPassword&) { return std::string("&auth=password"); },
                 [](const SshKeyFile& key) { return "&auth=key:" + account_part(key.path); },
                 [](const SshAgent&) { return std::string("&auth=agent"); }},
      ssh->auth);
  if (ssh->bastion) {
    account += fmt::format("&jump={}@{}:{}", account_part(ssh->bastion->user),
                           account_part(ssh->bastion->host), ssh->bastion->port);
  }
  return account;
}

DbTarget connection_identity(const Connection& connection) {
  return on_engine(
      connection,
      [](const SqliteConnection& s) -> DbTarget {
        // A session without a path gives an empty one.
        return SqliteTarget{s.path ? s.path->string() : std::string(), s.read_only};
      },
      [](const PostgresConnection& pg) -> DbTarget {
        const PgShared& shared = *pg.shared;
        PgConfig config;
        // The stored configuration is preferred. Without it, only host, port and user can be
        // recovered from the connect settings, and the remaining fields except the database keep
        // their defaults.
        if (shared.config) {
          config = *shared.config;
        } else {
          config.host = shared.settings->config.host;
          config.port = shared.settings->config.port;
          config.user = shared.settings->config.user;
        }
        config.database = shared.database;  // the database actually connected to
        return config;
      },
      [](const MysqlConnection& my) -> DbTarget {
        // Without a stored configuration the result is a default MysqlConfig, which does not
        // identify the server.
        return my.shared->config ? *my.shared->config : MysqlConfig{};
      });
}

DbTarget connection_identity(const RedisClient& client) { return client.config(); }

namespace {

// Reuses the settings held by the open session, so no password is looked up and no new tunnel is
// started here. A session that lacks them gives kCannotReopen.
std::expected<Connection, std::string> open_further(const Connection& connection,
                                                    bool query_timeout) {
  using Result = std::expected<Connection, std::string>;
  Result opened = on_engine(
      connection,
      [](const SqliteConnection& s) -> Result {
        if (!s.path) return std::unexpected(std::string(kCannotReopen));
        // Passing false for `create` means a further session is not asked to make a missing file.
        return open_sqlite_file(*s.path, false, s.read_only);
      },
      [](const PostgresConnection& pg) -> Result {
        if (!pg.shared || !pg.shared->settings) return std::unexpected(std::string(kCannotReopen));
        const PgShared& shared = *pg.shared;
        // Uses the database the session is connected to, which can differ from the one in the
        // stored configuration.
        return pg_connect(*shared.settings, shared.config, shared.database);
      },
      [](const MysqlConnection& my) -> Result {
        if (!my.shared || !my.shared->options || !my.shared->config)
          return std::unexpected(std::string(kCannotReopen));
        return open_mysql(*my.shared->options, *my.shared->config);
      });
  // Applied only to a session that opened; an error is returned untouched.
  if (opened) set_query_timeout(*opened, query_timeout);
  return opened;
}

}  // namespace

// The new session is separate from `connection` and has the query timeout switched on.
std::expected<Connection, std::string> open_query_connection(const Connection& connection) {
  return open_further(connection, true);
}

// Differs from open_query_connection only in switching the query timeout off.
std::expected<Connection, std::string> open_unlimited_connection(const Connection& connection) {
  return open_further(connection, false);
}

}  // namespace tavoln::db
