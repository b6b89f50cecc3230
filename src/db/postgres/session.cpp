// Opening, reconnecting and locking PostgreSQL sessions; transaction-state probe.
#include "db/postgres/session.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <vector>

#include "db/base/connect_limit.h"
#include "db/base/parse_int.h"
#include "db/postgres/libpq_loader.h"
#include "db/postgres/util.h"
#include "platform/child_process.h"
#include "platform/mutex.h"
#include "platform/try.h"

namespace tavoln::db {

PgClient::~PgClient() {
  if (conn) libpq().PQfinish(conn);
}

bool PgClient::is_closed() const { return !conn || libpq().PQstatus(conn) != CONNECTION_OK; }

PgError pg_error_of(const PGresult* result, const PGconn* conn) {
  PgError e;
  const char* state = result ? libpq().PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  if (state && *state) {
    PgServerReport r;
    auto field = [result](int code) {
      const char* v = libpq().PQresultErrorField(result, code);
      return std::string(v ? v : "");
    };
    r.sqlstate = state;
    r.primary = field(PG_DIAG_MESSAGE_PRIMARY);
    r.detail = field(PG_DIAG_MESSAGE_DETAIL);
    r.hint = field(PG_DIAG_MESSAGE_HINT);
    r.column = field(PG_DIAG_COLUMN_NAME);
    r.constraint = field(PG_DIAG_CONSTRAINT_NAME);
    std::string pos = field(PG_DIAG_STATEMENT_POSITION);
    r.position = parse_int<int>(pos).value_or(0);
    e.report = std::move(r);
    return e;
  }
  const char* text = result ? libpq().PQresultErrorMessage(result) : "";
  if (!text || !*text) text = conn ? libpq().PQerrorMessage(conn) : "";
  e.client_text = text;
  return e;
}

std::expected<void, std::string> pg_exec(PGconn* conn, const char* sql) {
  PgResult r(libpq().PQexec(conn, sql));
  if (pg_result_ok(r.get())) return {};
  return std::unexpected(pg_error_text(r.get(), conn));
}

void pg_drain(PGconn* conn) {
  while (PGresult* r = libpq().PQgetResult(conn)) libpq().PQclear(r);
}

std::shared_ptr<pg_cancel> pg_cancel_token(PGconn* conn) {
  PGcancel* c = libpq().PQgetCancel(conn);
  if (!c) return nullptr;
  return std::shared_ptr<pg_cancel>(c, [](PGcancel* p) { libpq().PQfreeCancel(p); });
}

std::shared_ptr<const PgCancelKey> pg_cancel_key(PGconn* conn) {
  auto key = std::make_shared<PgCancelKey>();
  key->token = pg_cancel_token(conn);
  key->backend_pid = libpq().PQbackendPID(conn);
  key->tls = libpq().PQsslInUse(conn) != 0;
  return key;
}

namespace {

void silent_notices(void*, const char*) {}

// A path that can never exist (a file under /dev/null): tells libpq "no such file" so its
// defaults under ~/.postgresql are never read.
constexpr const char* kNoFile = "/dev/null/none";

// What libpq takes from the environment but cannot be told otherwise: an empty keyword value
// means "look in the environment" (password, hostaddr, requirepeer, user, dbname), a service
// name fills every parameter left unset, and PGDATESTYLE, PGTZ and PGGEQO go straight into
// the startup packet. The connection is what the target says, so these are cleared.
void clear_libpq_environment() {
  static constexpr const char* kNames[] = {
      "PGSERVICE", "PGSERVICEFILE", "PGSYSCONFDIR", "PGHOSTADDR", "PGPASSWORD", "PGREQUIREPEER",
      "PGUSER",    "PGDATABASE",    "PGDATESTYLE",  "PGTZ",       "PGGEQO"};
  // Usually nothing is set and nothing changes; unsetenv never reallocates the environment,
  // so a getenv on another thread still reads valid strings.
  static platform::Mutex mutex;
  const platform::MutexLock lock(mutex);
  for (const char* name : kNames)
    if (std::getenv(name)) ::unsetenv(name);
}

PGconn* connect_with(const PgConnectSettings& s, const char* sslmode) {
  const PgClientConfig& c = s.config;
  std::vector<const char*> keys;
  std::vector<std::string> values;
  values.reserve(40);
  auto add = [&](const char* k, std::string v) {
    keys.push_back(k);
    values.push_back(std::move(v));
  };
  // Every parameter PQconndefaults lists with an environment variable is given here.
  add("host", c.host);
  if (!c.hostaddr.empty()) add("hostaddr", c.hostaddr);
  add("port", std::to_string(c.port));
  add("user", c.user);
  if (!c.password.empty()) add("password", c.password);
  // libpq's own default database is the user's name.
  add("dbname", c.dbname.empty() ? c.user : c.dbname);
  add("application_name", c.application_name);
  // libpq fills an empty value from PGOPTIONS: a blank keeps the environment out.
  add("options", c.options.empty() ? std::string(" ") : c.options);
  add("connect_timeout", std::to_string(c.connect_timeout_secs));
  add("client_encoding", "UTF8");
  add("passfile", kNoFile);
  add("gssencmode", "disable");
  add("krbsrvname", "postgres");
  add("gsslib", "gssapi");
  add("sslmode", sslmode);
  add("sslcompression", "0");
  add("sslsni", "1");
  add("ssl_min_protocol_version", "TLSv1.2");
  add("ssl_max_protocol_version", "TLSv1.3");  // the highest libpq knows: no cap
  add("sslcrl", kNoFile);
  add("sslcrldir", kNoFile);
  add("sslpassword", "\x01");  // never prompt on a terminal for an encrypted key
  add("target_session_attrs", "any");
  add("channel_binding", "prefer");
  const TlsSetup* tls = s.tls.get();
  add("sslrootcert", tls && !tls->rootcert.empty() ? tls->rootcert : kNoFile);
  add("sslcert", tls && !tls->cert.empty() ? tls->cert : kNoFile);
  add("sslkey", tls && !tls->key.empty() ? tls->key : kNoFile);
  std::vector<const char*> vals;
  for (const std::string& v : values) vals.push_back(v.c_str());
  keys.push_back(nullptr);
  vals.push_back(nullptr);
  clear_libpq_environment();
  return libpq().PQconnectdbParams(keys.data(), vals.data(), 0);
}

// The user's empty user name still has to reach the server as empty: libpq would put the
// OS user in, so an empty name is sent as-is and the server refuses it.
std::expected<PGconn*, std::string> finish_connect(PGconn* conn) {
  if (!conn) return std::unexpected(std::string("sem memória para a conexão"));
  if (libpq().PQstatus(conn) != CONNECTION_OK) {
    std::string text = translate_pg_error(PgError{std::nullopt, libpq().PQerrorMessage(conn)});
    libpq().PQfinish(conn);
    return std::unexpected(text);
  }
  libpq().PQsetNoticeProcessor(conn, silent_notices, nullptr);
  return conn;
}

// libpq's words for a server that ran past connect_timeout, or that answered the TLS
// request with something else than yes or no, as the messages every engine gives.
std::optional<std::string> connect_limit_error(PGconn* conn, const PgClientConfig& c) {
  if (!conn || libpq().PQstatus(conn) == CONNECTION_OK) return std::nullopt;
  const std::string_view text = libpq().PQerrorMessage(conn);
  if (text.find("timeout expired") != std::string_view::npos) {
    // libpq waits two seconds at least.
    const auto waited = std::chrono::seconds(std::max(2u, c.connect_timeout_secs));
    return no_answer_message("servidor", c.host, c.port, waited);
  }
  if (text.find("invalid response to SSL negotiation") != std::string_view::npos)
    return no_tls_message(c.host, c.port);
  return std::nullopt;
}

std::expected<PGconn*, std::string> finish_connect(PGconn* conn, const PgClientConfig& c) {
  if (auto limit = connect_limit_error(conn, c)) {
    libpq().PQfinish(conn);
    return std::unexpected(*limit);
  }
  return finish_connect(conn);
}

}  // namespace

std::expected<PGconn*, std::string> pg_connect_raw(const PgConnectSettings& settings) {
  TAVOLN_CHECK(load_libpq());
  if (!settings.tls) return finish_connect(connect_with(settings, "disable"), settings.config);
  PGconn* conn = connect_with(settings, settings.tls->sslmode.c_str());
  if (conn && libpq().PQstatus(conn) != CONNECTION_OK && settings.tls->plaintext_fallback) {
    // "prefer": plaintext only when the server has no TLS at all, never after a failed
    // certificate check (that would hand the password to whoever answered).
    std::string_view text = libpq().PQerrorMessage(conn);
    if (text.find("server does not support SSL") != std::string_view::npos) {
      libpq().PQfinish(conn);
      conn = connect_with(settings, "disable");
    }
  }
  return finish_connect(conn, settings.config);
}

std::expected<PostgresConnection, std::string> pg_open_session(
    std::shared_ptr<const PgConnectSettings> settings, std::shared_ptr<const PgConfig> config) {
  TAVOLN_TRY(auto conn, pg_connect_raw(*settings));
  auto client = std::make_unique<PgClient>(conn);
  PgResult r(libpq().PQexec(client->conn, "SHOW server_version"));
  if (!r || libpq().PQresultStatus(r.get()) != PGRES_TUPLES_OK || libpq().PQntuples(r.get()) != 1) {
    if (r && libpq().PQresultStatus(r.get()) == PGRES_TUPLES_OK)
      return std::unexpected(std::string("query returned an unexpected number of rows"));
    const char* m =
        r ? libpq().PQresultErrorMessage(r.get()) : libpq().PQerrorMessage(client->conn);
    std::string text = m ? m : "";
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return std::unexpected(text);
  }
  std::string_view full = libpq().PQgetvalue(r.get(), 0, 0);
  std::size_t b = full.find_first_not_of(" \t\n");
  std::string version;
  if (b != std::string_view::npos) {
    std::size_t e = full.find_first_of(" \t\n", b);
    version = std::string(full.substr(b, e == std::string_view::npos ? e : e - b));
  }
  auto shared = std::make_shared<PgShared>();
  {
    // No other thread sees the session yet; the locks are for the analysis.
    const platform::MutexLock client_lock(shared->client_mutex);
    const platform::MutexLock cancel_lock(shared->cancel_mutex);
    shared->cancel = pg_cancel_key(client->conn);
    shared->database = libpq().PQdb(client->conn);
    shared->client = std::move(client);
  }
  shared->settings = std::move(settings);
  shared->config = std::move(config);
  shared->version = std::move(version);
  return PostgresConnection{std::move(shared), false};
}

std::expected<PostgresConnection, std::string> pg_connect(const PgConnectSettings& settings,
                                                          std::shared_ptr<const PgConfig> config,
                                                          const std::string& database) {
  auto copy = std::make_shared<PgConnectSettings>(settings);  // same TLS files, same tunnel
  copy->config.dbname = database;
  // The kept configuration names the database too: the session stands for the new one.
  std::shared_ptr<const PgConfig> target = config;
  if (config) {
    auto switched = std::make_shared<PgConfig>(*config);
    switched->database = database;
    target = std::move(switched);
  }
  return pg_open_session(std::move(copy), std::move(target));
}

std::expected<void, std::string> pg_reconnect(PgShared& shared) {
  auto conn = pg_connect_raw(*shared.settings);
  if (!conn) return std::unexpected(with_cause(kReconnectFailed, conn.error()));
  shared.client = std::make_unique<PgClient>(*conn);
  shared.types.forget_user_types();  // the server may have been rebuilt behind the address
  {
    const platform::MutexLock lock(shared.cancel_mutex);
    shared.cancel = pg_cancel_key(*conn);
  }
  shared.applied_timeout.store(0);
  {
    const platform::MutexLock lock(shared.state_mutex);
    shared.state.origins.clear();
    shared.state.transaction = static_cast<std::uint8_t>(TransactionState::None);
    shared.state.setup_done = false;
  }
  shared.reconnect_count.fetch_add(1);
  return {};
}

std::expected<TransactionState, std::string> pg_transaction_state(PGconn* conn) {
  // libpq tracks the server's own indicator from every ReadyForQuery message.
  switch (libpq().PQtransactionStatus(conn)) {
    case PQTRANS_IDLE: return TransactionState::None;
    case PQTRANS_INTRANS: return TransactionState::Open;
    case PQTRANS_INERROR: return TransactionState::Aborted;
    default: break;
  }
  PgResult r(libpq().PQexec(conn, "SELECT transaction_timestamp() <> statement_timestamp()"));
  if (r && libpq().PQresultStatus(r.get()) == PGRES_TUPLES_OK) {
    bool open = libpq().PQntuples(r.get()) > 0 &&
                std::string_view(libpq().PQgetvalue(r.get(), 0, 0)) == "t";
    return open ? TransactionState::Open : TransactionState::None;
  }
  const char* state = r ? libpq().PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
  if (state && std::string_view(state) == "25P02") return TransactionState::Aborted;
  return std::unexpected(pg_error_text(r.get(), conn));
}

std::expected<TransactionState, std::string> pg_in_transaction(PgShared& shared, PGconn* conn) {
  std::uint8_t cached;
  {
    const platform::MutexLock lock(shared.state_mutex);
    cached = shared.state.transaction;
  }
  if (cached != kTxUnknown) return static_cast<TransactionState>(cached);
  TAVOLN_TRY(auto answer, pg_transaction_state(conn));
  const platform::MutexLock lock(shared.state_mutex);
  shared.state.transaction = static_cast<std::uint8_t>(answer);
  return answer;
}

std::expected<PgLock, std::string> lock_live_pg_client(const PostgresConnection& connection) {
  std::unique_lock lock(connection.shared->client_mutex);
  PgShared& shared = *connection.shared;
  shared.client_mutex.assert_held();  // by `lock`, which the PgLock takes over
  if (shared.client && !shared.client->is_closed()) {
    pg_drain(shared.client->conn);  // a validity check that timed out may have left one
    if (!shared.client->is_closed()) return PgLock(connection.shared, std::move(lock));
  }
  TAVOLN_CHECK(pg_reconnect(shared));
  return PgLock(connection.shared, std::move(lock));
}

std::expected<PgLock, std::string> lock_pg_client(const PostgresConnection& connection) {
  TAVOLN_TRY(auto lock, lock_live_pg_client(connection));
  const platform::MutexLock state(connection.shared->state_mutex);
  connection.shared->state.transaction = kTxUnknown;
  connection.shared->state.origins.clear();
  return lock;
}

namespace {
std::atomic<PgClockNow> validity_clock{&std::chrono::steady_clock::now};
}  // namespace

PgClockNow pg_set_validity_clock(PgClockNow now) {
  return validity_clock.exchange(now ? now : &std::chrono::steady_clock::now);
}

bool pg_is_valid(PGconn* conn, int timeout_ms) {
  if (!conn || libpq().PQstatus(conn) != CONNECTION_OK) return false;
  if (!libpq().PQsendQuery(conn, "")) return false;
  const PgClockNow now = validity_clock.load();
  const auto deadline = now() + std::chrono::milliseconds(timeout_ms);
  bool ok = true;
  for (;;) {
    if (!libpq().PQconsumeInput(conn)) return false;
    while (!libpq().PQisBusy(conn)) {
      PGresult* r = libpq().PQgetResult(conn);
      if (!r) return ok;
      auto s = libpq().PQresultStatus(r);
      if (s != PGRES_EMPTY_QUERY && s != PGRES_COMMAND_OK) ok = false;
      libpq().PQclear(r);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now());
    if (left.count() <= 0) return false;
    pollfd p{libpq().PQsocket(conn), POLLIN, 0};
    int n = poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno != EINTR) return false;
  }
}

std::expected<PgOwnWork, std::string> PgOwnWork::begin(PGconn* conn, const char* begin_sql) {
  const bool nested = libpq().PQtransactionStatus(conn) != PQTRANS_IDLE;
  TAVOLN_CHECK(pg_exec(conn, nested ? "SAVEPOINT tavoln_work" : begin_sql));
  return PgOwnWork(conn, nested);
}

std::expected<void, std::string> PgOwnWork::commit(bool server_text) {
  PGconn* conn = conn_;
  PgResult r(libpq().PQexec(conn, nested_ ? "RELEASE SAVEPOINT tavoln_work" : "COMMIT"));
  if (pg_result_ok(r.get())) {
    conn_ = nullptr;
    return {};
  }
  if (!nested_) conn_ = nullptr;
  return std::unexpected(server_text ? pg_raw_error_text(r.get(), conn)
                                     : pg_error_text(r.get(), conn));
}

void PgOwnWork::rollback() {
  PGconn* conn = std::exchange(conn_, nullptr);
  if (!conn) return;
  pg_drain(conn);
  if (!nested_) {
    (void)pg_exec(conn, "ROLLBACK");
    return;
  }
  (void)pg_exec(conn, "ROLLBACK TO SAVEPOINT tavoln_work");
  (void)pg_exec(conn, "RELEASE SAVEPOINT tavoln_work");
}

void pg_send_cancel(const PgConnectSettings& settings, const PgCancelKey& key) {
  if (!key.tls) {
    if (!key.token) return;
    char buf[256];
    libpq().PQcancel(key.token.get(), buf, sizeof buf);  // outcome dropped on purpose
    return;
  }
  if (key.backend_pid <= 0) return;
  PgConnectSettings s = settings;  // same address (a tunnel's local end), TLS files, tunnel
  s.config.connect_timeout_secs = kPgCancelConnectSecs;
  if (!s.tls) return;  // a TLS session always has TLS settings
  if (s.tls->plaintext_fallback) {
    auto strict = std::make_shared<TlsSetup>(*s.tls);
    strict->plaintext_fallback = false;  // the session ran over TLS: so does its cancel
    s.tls = std::move(strict);
  }
  auto conn = pg_connect_raw(s);
  if (!conn) return;  // the run goes on, as after a lost cancel request
  PgClient client(*conn);
  const std::string sql =
      "SELECT pg_catalog.pg_cancel_backend(" + std::to_string(key.backend_pid) + ")";
  PgResult r(libpq().PQexec(client.conn, sql.c_str()));  // outcome dropped on purpose
}

void pg_cancel_running(const PostgresConnection& connection) {
  PgShared& shared = *connection.shared;
  shared.cancelled.store(true);
  std::shared_ptr<const PgCancelKey> key;
  {
    const platform::MutexLock lock(shared.cancel_mutex);
    key = shared.cancel;
  }
  if (!key || !shared.settings) return;
  // Through a tunnel the token's address and the settings' are the tunnel's local end.
  platform::spawn_own_thread(
      [settings = shared.settings, key] { pg_send_cancel(*settings, *key); });
}

}  // namespace tavoln::db
