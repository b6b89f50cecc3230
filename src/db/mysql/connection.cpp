// Client connections, open_mysql with the default-database choice and version, and the
// session guard with idle ping and reconnection.
#include "db/mysql/connection.h"

#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "db/base/ascii.h"
#include "db/base/connect_limit.h"
#include "db/base/network_messages.h"
#include "db/base/target.h"
#include "db/base/tls.h"
#include "db/mysql/libmariadb_loader.h"
#include "db/mysql/local_files.h"
#include "platform/mutex.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

// CR_OUT_OF_MEMORY: the library sets no error of its own when an allocation fails.
const MysqlError kMysqlOutOfMemory{2008, "HY000", "MySQL client ran out of memory"};

// What the client library takes from the environment where the connection's own options
// decide: LIBMYSQL_PLUGINS names shared objects it loads at start-up and MARIADB_PLUGIN_DIR
// the folder it loads them (and every authentication plugin a server asks for) from;
// MYSQL_PWD stands in for a null password, MYSQL_TCP_PORT for port 0, MYSQL_UNIX_PORT and
// MARIADB_UNIX_PORT for the socket. Cleared before the library starts and before each
// connect, so a connection is what its target says and no folder the environment names
// gets code into the process. (MYSQL_HOME and MARIADB_HOME only place option files, which
// are never read here.)
void clear_mariadb_environment() {
  static constexpr const char* kNames[] = {"LIBMYSQL_PLUGINS", "MARIADB_PLUGIN_DIR",
                                           "MYSQL_PWD",        "MYSQL_TCP_PORT",
                                           "MYSQL_UNIX_PORT",  "MARIADB_UNIX_PORT"};
  // Usually nothing is set and nothing changes; unsetenv never reallocates the environment,
  // so a getenv on another thread still reads valid strings.
  static platform::Mutex mutex;
  const platform::MutexLock lock(mutex);
  for (const char* name : kNames)
    if (std::getenv(name)) ::unsetenv(name);
}

// REQUIRES: `identity` holds the PEM files of o.tls_pkcs12 when that is set.
// `offers_tls` is set to false when the server's greeting came without the TLS capability.
std::expected<st_mysql*, MysqlError> connect_once(const MysqlConnectOptions& o, bool tls,
                                                  const TlsSetup* identity,
                                                  bool* offers_tls = nullptr) {
  clear_mariadb_environment();
  // The library's global set-up is not thread-safe: done once before any handle.
  static std::once_flag library_once;
  std::call_once(library_once, [] { libmariadb().mysql_library_init(0, nullptr, nullptr); });
  MYSQL* m = libmariadb().mysql_init(nullptr);
  if (!m) return std::unexpected(kMysqlOutOfMemory);
  // TCP even for "localhost": the local socket would let root in without a password.
  unsigned protocol = MYSQL_PROTOCOL_TCP;
  libmariadb().mysql_optionsv(m, MYSQL_OPT_PROTOCOL, &protocol);
  my_bool off = 0;
  libmariadb().mysql_optionsv(m, MYSQL_OPT_RECONNECT,
                              &off);  // reconnection is ours, on a fresh handle
  // The capability is agreed on connecting, for the import's own LOAD DATA; every other file
  // request is refused by the handler, so a server never reads our files.
  unsigned infile = 1;
  libmariadb().mysql_optionsv(m, MYSQL_OPT_LOCAL_INFILE, &infile);
  mysql_refuse_local_files(m);
  libmariadb().mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  unsigned timeout = o.connect_timeout_secs;
  libmariadb().mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  for (const std::string& cmd : o.init_commands)
    libmariadb().mysql_optionsv(m, MYSQL_INIT_COMMAND, cmd.c_str());
  if (tls) {
    my_bool on = 1;
    libmariadb().mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &on);
    // With a CA (or CA folder) the library checks the chain; VERIFY_SERVER_CERT adds the host.
    if (o.tls_ca) libmariadb().mysql_optionsv(m, MYSQL_OPT_SSL_CA, o.tls_ca->c_str());
    else if (!o.tls_accept_any_cert)
      libmariadb().mysql_optionsv(m, MYSQL_OPT_SSL_CAPATH, "/etc/ssl/certs");
    if (identity) {
      libmariadb().mysql_optionsv(m, MYSQL_OPT_SSL_CERT, identity->cert.c_str());
      libmariadb().mysql_optionsv(m, MYSQL_OPT_SSL_KEY, identity->key.c_str());
    }
    my_bool verify = (!o.tls_accept_any_cert && !o.tls_skip_host_check) ? 1 : 0;
    libmariadb().mysql_optionsv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
  }
  // Results of CALL need MULTI_RESULTS; MULTI_STATEMENTS stays off (the splitter splits).
  unsigned long flags = CLIENT_MULTI_RESULTS | (o.found_rows ? CLIENT_FOUND_ROWS : 0);
  // An empty password, not a null one: for null the library reads MYSQL_PWD.
  const char* password = o.password.c_str();
  const char* db = o.database && !o.database->empty() ? o.database->c_str() : nullptr;
  if (!libmariadb().mysql_real_connect(m, o.host.c_str(), o.user.c_str(), password, db, o.port,
                                       nullptr, flags)) {
    MysqlError e = mysql_error_of(m);
    // The capabilities stay readable after a failed handshake; none at all means the
    // greeting never came.
    unsigned long capabilities = 0;
    if (offers_tls &&
        libmariadb().mariadb_get_infov(m, MARIADB_CONNECTION_SERVER_CAPABILITIES, &capabilities) ==
            0 &&
        capabilities != 0)
      *offers_tls = (capabilities & CLIENT_SSL) != 0;
    libmariadb().mysql_close(m);
    return std::unexpected(std::move(e));
  }
  // Without a certificate check the library goes on in plain text when the server offers no
  // TLS, enforce or not: that session is not the one asked for.
  if (tls && !libmariadb().mysql_get_ssl_cipher(m)) {
    if (offers_tls) *offers_tls = false;
    libmariadb().mysql_close(m);
    return std::unexpected(
        MysqlError{2026, "HY000",
                   "SSL connection error: SSL is required, but the server does not support it"});
  }
  return m;
}

// The library's words for a server that ran past the connect limit, or that answered the
// TLS hello with something that is no TLS, as the messages every engine gives.
std::optional<std::string> connect_limit_error(const MysqlError& e, const MysqlConnectOptions& o,
                                               std::chrono::steady_clock::duration took) {
  const auto limit = std::chrono::seconds(std::max(1u, o.connect_timeout_secs));
  if (is_mysql_io_error(e.code) && took >= limit - std::chrono::milliseconds(200))
    return no_answer_message("servidor", o.host, o.port, limit);
  if (e.code == 2026 && (e.message.find("wrong version number") != std::string::npos ||
                         e.message.find("packet length too long") != std::string::npos))
    return no_tls_message(o.host, o.port);
  return std::nullopt;
}

struct Closer {
  void operator()(MYSQL* m) const { libmariadb().mysql_close(m); }
};
using ClientPtr = std::unique_ptr<MYSQL, Closer>;

// Replaces the session's client by a new one from the kept options.
std::expected<void, std::string> reconnect(MysqlShared& shared)
    EXCLUSIVE_LOCKS_REQUIRED(shared.session.mutex) {
  auto fresh = mysql_conn_new(*shared.options);
  if (!fresh) return std::unexpected(with_cause(kReconnectFailed, fresh.error()));
  shared.session.kept.reset();
  if (shared.session.handle) libmariadb().mysql_close(shared.session.handle);
  shared.session.handle = *fresh;
  shared.connection_id.store(static_cast<std::uint32_t>(libmariadb().mysql_thread_id(*fresh)));
  // The server rolled back whatever the old session had open; say so at the next COMMIT.
  if (shared.in_transaction.exchange(false)) shared.transaction_lost.store(true);
  shared.applied_timeout.store(0);
  shared.write_wait_set.store(false);
  shared.reconnect_count.fetch_add(1);
  return {};
}

}  // namespace

MysqlError mysql_error_of(st_mysql* client) {
  if (libmariadb().mysql_errno(client) == 0) return kMysqlOutOfMemory;
  return MysqlError{libmariadb().mysql_errno(client), libmariadb().mysql_sqlstate(client),
                    libmariadb().mysql_error(client)};
}

MysqlError mysql_stmt_error_of(MYSQL_STMT* stmt, st_mysql* client) {
  if (libmariadb().mysql_stmt_errno(stmt) != 0)
    return MysqlError{libmariadb().mysql_stmt_errno(stmt), libmariadb().mysql_stmt_sqlstate(stmt),
                      libmariadb().mysql_stmt_error(stmt)};
  return mysql_error_of(client);
}

std::expected<st_mysql*, std::string> mysql_conn_new(const MysqlConnectOptions& options) {
  TAVOLN_CHECK(load_libmariadb());
  // The client library reads PEM files: the PKCS#12 identity is written out privately for
  // the handshake and removed afterwards.
  std::shared_ptr<const TlsSetup> identity;
  if (options.tls && options.tls_pkcs12) {
    SslFiles files;
    files.cert = options.tls_pkcs12->string();
    TAVOLN_TRY(auto built, build_tls_setup(SslMode::Require, files));
    identity = built;
  }
  bool offers_tls = true;
  const auto started = std::chrono::steady_clock::now();
  auto first = connect_once(options, options.tls, identity.get(), &offers_tls);
  if (first) return *first;
  if (auto limit =
          connect_limit_error(first.error(), options, std::chrono::steady_clock::now() - started))
    return std::unexpected(*limit);
  // "prefer": plain text only when the server has no TLS at all, never after a failed
  // certificate check (that would hand the password to whoever answered).
  if (options.tls && options.tls_prefer && !offers_tls) {
    auto plain = connect_once(options, false, nullptr);
    if (plain) return *plain;
    return std::unexpected(translate_mysql_error(plain.error()));
  }
  // CR_SSL_CONNECTION_ERROR: with the host check on, this text is a certificate for another name.
  if (first.error().code == 2026 && !options.tls_skip_host_check && !options.tls_accept_any_cert &&
      first.error().message.find("Validation of SSL server certificate failed") !=
          std::string::npos)
    return std::unexpected(tls_host_mismatch_text(options.host, first.error().message));
  return std::unexpected(translate_mysql_error(first.error()));
}

MysqlConnectOptions mysql_options_with_database(const MysqlConnectOptions& options,
                                                std::string database) {
  MysqlConnectOptions out = options;
  out.database = std::move(database);
  return out;
}

std::string mysql_version_number(std::string_view v) {
  if (v.starts_with("5.5.5-") && ascii_lower(v).find("mariadb") != std::string::npos)
    v.remove_prefix(6);
  return std::string(v.substr(0, v.find('-')));
}

MysqlScriptServer mysql_script_server(st_mysql* client) {
  const char* info = libmariadb().mysql_get_server_info(client);
  return {static_cast<std::uint32_t>(libmariadb().mysql_get_server_version(client)),
          info != nullptr && ascii_lower(info).find("mariadb") != std::string::npos,
          client->db != nullptr ? std::string(client->db) : std::string()};
}

std::expected<std::optional<std::string>, MysqlError> mysql_first_value(st_mysql* client,
                                                                        std::string_view sql) {
  if (libmariadb().mysql_real_query(client, sql.data(), sql.size()) != 0)
    return std::unexpected(mysql_error_of(client));
  MYSQL_RES* res = libmariadb().mysql_store_result(client);
  if (!res) {
    if (libmariadb().mysql_field_count(client) != 0) return std::unexpected(mysql_error_of(client));
    return std::optional<std::string>();
  }
  std::optional<std::string> value;
  if (MYSQL_ROW row = libmariadb().mysql_fetch_row(res);
      row && libmariadb().mysql_num_fields(res) > 0 && row[0]) {
    unsigned long* lengths = libmariadb().mysql_fetch_lengths(res);
    value = std::string(row[0], lengths[0]);
  }
  libmariadb().mysql_free_result(res);
  return value;
}

std::expected<MysqlConnection, std::string> open_mysql(const MysqlConnectOptions& options,
                                                       const MysqlConfig& config) {
  return connect_mysql(mysql_options_with_database(options, config.database), config);
}

std::expected<MysqlConnection, std::string> connect_mysql(const MysqlConnectOptions& given_options,
                                                          const MysqlConfig& given_config) {
  auto options = std::make_shared<MysqlConnectOptions>(
      mysql_options_with_database(given_options, given_config.database));
  auto config = std::make_shared<MysqlConfig>(given_config);
  TAVOLN_TRY(auto opened, mysql_conn_new(*options));
  ClientPtr client(opened);

  if (config->database.empty()) {
    auto chosen = mysql_first_value(
        client.get(),
        "SELECT schema_name FROM information_schema.schemata WHERE schema_name NOT IN "
        "('information_schema', 'mysql', 'performance_schema', 'sys') ORDER BY schema_name");
    if (!chosen) return std::unexpected(translate_mysql_error(chosen.error()));
    if (!*chosen) return std::unexpected(std::string(kMysqlOnlySystemSchemas));
    if (libmariadb().mysql_select_db(client.get(), (*chosen)->c_str()) != 0)
      return std::unexpected(translate_mysql_error(mysql_error_of(client.get())));
    *options = mysql_options_with_database(*options, **chosen);
    config->database = **chosen;
  }
  auto version = mysql_first_value(client.get(), "SELECT VERSION()");
  if (!version) return std::unexpected(translate_mysql_error(version.error()));
  const std::string text = version->value_or("");

  auto shared = std::make_shared<MysqlShared>();
  shared->version = mysql_version_number(text);
  shared->connection_id.store(
      static_cast<std::uint32_t>(libmariadb().mysql_thread_id(client.get())));
  {
    const platform::MutexLock lock(shared->session.mutex);  // for the analysis: not shared yet
    shared->session.handle = client.release();
    shared->session.last_use = std::chrono::steady_clock::now();
  }
  shared->options = std::move(options);
  shared->config = std::move(config);
  MysqlConnection c;
  c.shared = std::move(shared);
  c.mariadb = ascii_lower(text).find("mariadb") != std::string::npos;
  c.query_timeout = false;
  return c;
}

std::expected<MysqlLock, std::string> lock_mysql_conn(const MysqlConnection& connection,
                                                      bool force_ping, bool keep_open_result) {
  MysqlShared& shared = *connection.shared;
  std::unique_lock lock(shared.session.mutex);
  shared.session.mutex.assert_held();  // by `lock`, which the MysqlLock takes over
  if (!keep_open_result) shared.session.kept.reset();
  const auto now = std::chrono::steady_clock::now();
  const auto idle = now > shared.session.last_use ? now - shared.session.last_use
                                                  : std::chrono::steady_clock::duration::zero();
  if (!shared.session.kept && (force_ping || idle > kMysqlIdlePing || !shared.session.handle)) {
    if (!shared.session.handle || libmariadb().mysql_ping(shared.session.handle) != 0) {
      TAVOLN_CHECK(reconnect(shared));
    }
  }
  shared.session.last_use = std::chrono::steady_clock::now();
  return MysqlLock(std::move(lock), shared);
}

std::expected<void, std::string> mysql_ping_or_reconnect(const MysqlConnection& connection) {
  TAVOLN_CHECK(lock_mysql_conn(connection, true));
  return {};
}

MysqlSession::~MysqlSession() {
  kept.reset();
  if (handle) libmariadb().mysql_close(handle);
}

std::expected<void, std::string> apply_mysql_tls(SslMode mode, const SslFiles& files,
                                                 MysqlConnectOptions& options) {
  if (mode == SslMode::Disable) {
    options.tls = false;
    return {};
  }
  if (files.cert && !is_pkcs12_file(files)) return std::unexpected(kMysqlNeedsPkcs12);
  options.tls = true;
  options.tls_accept_any_cert = (mode == SslMode::Prefer || mode == SslMode::Require) && !files.ca;
  options.tls_skip_host_check = mode != SslMode::VerifyFull;
  if (files.ca) options.tls_ca = *files.ca;
  if (files.cert) options.tls_pkcs12 = *files.cert;
  options.tls_prefer = mode == SslMode::Prefer;
  return {};
}

}  // namespace tavoln::db
