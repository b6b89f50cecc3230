// PostgreSQL sessions: version text, cancel, reconnect after the backend was killed, and the
// validity check against a stopped backend.
#include "db/postgres/session.h"
#include "db/open.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "db/base/messages.h"
#include "db/cancel.h"
#include "db/postgres/runner.h"
#include "db/script.h"
#include "pg_test_support.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/scoped_env.h"

namespace tavoln::db {
namespace {

namespace fs = std::filesystem;

std::int64_t backend_pid(const Connection& c) {
  auto r = run_script(c, "SELECT pg_backend_pid()", 0, 1);
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r ? std::get<std::int64_t>(r->rows[0][0].v) : 0;
}

// Waits (at most 20 s) until backend `pid` executes a statement whose text is LIKE `pattern`.
void wait_until_running(const Connection& watcher, std::int64_t pid, std::string_view pattern) {
  const std::string sql = fmt::format(
      "SELECT count(*) FROM pg_stat_activity WHERE pid = {} AND state = 'active' AND query LIKE "
      "'{}'",
      pid, pattern);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < give_up) {
    auto r = run_script(watcher, sql, 0, 1);
    if (!r || std::get<std::int64_t>(r->rows[0][0].v) > 0) return;
  }
}

class PgSessionPg : public ::testing::Test {
 protected:
  void SetUp() override { TAVOLN_REQUIRE_PG(); }
};

TAVOLN_TEST_LABELS(PgSessionPg, pg, threads);

TEST_F(PgSessionPg, OpensWithVersionAndNoTransaction) {
  Connection c = test::open_pg();
  EXPECT_TRUE(engine_version_text(c).starts_with("PostgreSQL 15"));
  EXPECT_EQ(engine_version_text(c).find(' ', 11), std::string::npos);
  EXPECT_EQ(in_transaction(c).value(), TransactionState::None);
  EXPECT_EQ(reconnect_count(c), 0u);
  EXPECT_TRUE(ping_or_reconnect(c));
}

TEST_F(PgSessionPg, EnvironmentDefaultsDoNotChangeTheTarget) {
  setenv("PGOPTIONS", "-c default_transaction_read_only=on", 1);
  setenv("PGSSLMODE", "verify-full", 1);
  setenv("PGSSLROOTCERT", "/nao/existe.crt", 1);
  setenv("PGGSSENCMODE", "require", 1);
  Connection c = test::open_pg();
  EXPECT_TRUE(execute_script(c, "CREATE TEMP TABLE env_ok (a int)"));
  unsetenv("PGOPTIONS");
  unsetenv("PGSSLMODE");
  unsetenv("PGSSLROOTCERT");
  unsetenv("PGGSSENCMODE");
}

// Names of the settings the server took from the client's startup packet.
std::string client_set(const Connection& c) {
  auto r = run_script(c,
                      "SELECT string_agg(name, ',' ORDER BY name) FROM pg_settings "
                      "WHERE source = 'client' AND name IN ('DateStyle', 'TimeZone', 'geqo')",
                      0, 1);
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r ? value_to_string(r->rows[0][0]) : std::string("<erro>");
}

TEST_F(PgSessionPg, VariablesLibpqReadsFromTheEnvironmentAreIgnored) {
  const fs::path dir = test::fresh_temp_dir("pg-env");
  const std::string service_file = (dir / "pg_service.conf").string();
  {
    std::ofstream out(service_file);
    out << "[alvo]\nport=1\nhostaddr=127.0.0.2\n";
  }
  struct Case {
    const char* name;
    std::string value;
  } cases[] = {
      {"PGHOSTADDR", "127.0.0.2"},  // nothing listens there
      {"PGSERVICE", "tavoln_sem_servico"},
      {"PGSERVICE", "alvo"},
      {"PGSSLMAXPROTOCOLVERSION", "TLSv1.1"},  // below the minimum: no range left
      {"PGTZ", "Pacific/Chatham"},
      {"PGDATESTYLE", "SQL, DMY"},
      {"PGGEQO", "off"},
  };
  test::ScopedEnv file("PGSERVICEFILE", service_file);
  for (const Case& c : cases) {
    test::ScopedEnv env(c.name, c.value);
    auto conn = pg_open_session(std::make_shared<const PgConnectSettings>(test::pg_test_settings()),
                                nullptr);
    EXPECT_TRUE(conn) << c.name << "=" << c.value << ": " << (conn ? "" : conn.error());
    if (conn) {
      EXPECT_EQ(client_set(*conn), "") << c.name << "=" << c.value;
    }
  }
  // A target without a password does not log in with PGPASSWORD's.
  test::ScopedEnv password("PGPASSWORD", test::pg_server().password);
  PgConnectSettings s = test::pg_test_settings();
  s.config.password.clear();
  auto conn = pg_open_session(std::make_shared<const PgConnectSettings>(s), nullptr);
  EXPECT_FALSE(conn);
  // A stored password still logs in with the password file shut out.
  EXPECT_TRUE(pg_open_session(std::make_shared<const PgConnectSettings>(test::pg_test_settings()),
                              nullptr));
}

TEST_F(PgSessionPg, ConnectingToAnotherDatabaseStandsForThatDatabase) {
  auto settings = std::make_shared<const PgConnectSettings>(test::pg_test_settings());
  PgConfig stored;
  stored.host = settings->config.host;
  stored.port = settings->config.port;
  stored.user = settings->config.user;
  stored.database = settings->config.dbname;
  auto first = pg_open_session(settings, std::make_shared<const PgConfig>(stored));
  ASSERT_TRUE(first) << first.error();
  auto other = pg_connect(*settings, first->shared->config, "postgres");
  ASSERT_TRUE(other) << other.error();
  auto db = run_script(*other, "SELECT current_database()", 0, 1);
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(db->rows[0][0], CellValue::text("postgres"));
  ASSERT_TRUE(other->shared->config);
  EXPECT_EQ(other->shared->config->database, "postgres");
  EXPECT_EQ(other->shared->settings->config.dbname, "postgres");
  // Further sessions of the switched connection stay on the new database.
  auto further = open_query_connection(Connection{*other});
  ASSERT_TRUE(further) << further.error();
  EXPECT_EQ(further->postgres().shared->config->database, "postgres");
  EXPECT_EQ(std::get<PgConfig>(connection_identity(*further)).database, "postgres");
  // The first connection keeps its own.
  EXPECT_EQ(first->shared->config->database, stored.database);
}

TEST_F(PgSessionPg, WrongPasswordIsWordedInPortuguese) {
  PgConnectSettings s = test::pg_test_settings();
  s.config.password = "errada";
  auto c = pg_open_session(std::make_shared<const PgConnectSettings>(s), nullptr);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "Usuário ou senha incorretos");
  s.config.port = 1;  // nothing listens there
  c = pg_open_session(std::make_shared<const PgConnectSettings>(s), nullptr);
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().starts_with("Não foi possível conectar ao servidor")) << c.error();
}

TEST_F(PgSessionPg, CancelStopsTheRunningStatementAndKeepsTheSession) {
  Connection c = test::open_pg();
  Connection watcher = test::open_pg();
  const std::int64_t pid = backend_pid(c);
  for (bool in_block : {false, true}) {
    // Cancelled only once the sleep runs: a cancel before the run starts is not for it.
    std::thread canceller([&] {
      wait_until_running(watcher, pid, "FETCH%");
      cancel_running_query(c);
    });
    const std::string sql =
        std::string(in_block ? "BEGIN; " : "") + "SELECT pg_sleep(30); SELECT 2";
    const auto t0 = std::chrono::steady_clock::now();
    auto r = run_postgres(c.postgres(), sql, 0, 10);
    canceller.join();
    ASSERT_TRUE(r) << r.error();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    ASSERT_TRUE(r->results.back().is_error());
    EXPECT_EQ(std::get<StatementError>(r->results.back().outcome).message, "Consulta cancelada");
    EXPECT_EQ(in_transaction(c).value(),
              in_block ? TransactionState::Aborted : TransactionState::None);
    if (in_block) {
      ASSERT_TRUE(execute_script(c, "ROLLBACK"));
    }
    auto again = run_script(c, "SELECT 1", 0, 1);
    ASSERT_TRUE(again) << again.error();
  }
}

// A TLS session is cancelled through a TLS session of its own: with the plaintext request
// made impossible (no key), the statement still stops. Without TLS the plain request does.
TEST_F(PgSessionPg, CancelOfATlsSessionNeverSendsThePlainRequest) {
  struct Case {
    SslMode mode;
    bool tls;
  };
  for (const Case& k :
       {Case{SslMode::Require, true}, Case{SslMode::Prefer, true}, Case{SslMode::Disable, false}}) {
    SCOPED_TRACE(static_cast<int>(k.mode));
    Connection c = test::open_pg(test::pg_test_settings(k.mode));
    Connection watcher = test::open_pg();
    const std::int64_t pid = backend_pid(c);
    PgShared& shared = *c.postgres().shared;
    {
      std::lock_guard lock(shared.cancel_mutex);
      ASSERT_TRUE(shared.cancel);
      EXPECT_EQ(shared.cancel->tls, k.tls);
      EXPECT_EQ(shared.cancel->backend_pid, pid);
      if (k.tls) {
        auto keyless = std::make_shared<PgCancelKey>(*shared.cancel);
        keyless->token = nullptr;  // PQcancel has nothing to send
        shared.cancel = std::move(keyless);
      }
    }
    std::thread canceller([&] {
      wait_until_running(watcher, pid, "FETCH%");
      cancel_running_query(c);
    });
    auto r = run_postgres(c.postgres(), "SELECT pg_sleep(30)", 0, 10);
    canceller.join();
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(r->results.back().is_error());
    EXPECT_EQ(std::get<StatementError>(r->results.back().outcome).message, "Consulta cancelada");
    auto again = run_script(c, "SELECT 1", 0, 1);
    ASSERT_TRUE(again) << again.error();
  }
}

// A cancel whose request reaches the server between two statements finds nothing to stop
// there; the run still ends before the next one.
TEST_F(PgSessionPg, CancelThatMissedTheServerStopsTheNextStatement) {
  Connection c = test::open_pg();
  Connection watcher = test::open_pg();
  const std::int64_t pid = backend_pid(c);
  std::thread flagger([&] {
    wait_until_running(watcher, pid, "FETCH%");
    c.postgres().shared->cancelled.store(true);  // as if the request came too late
  });
  auto r = run_postgres(c.postgres(), "SELECT pg_sleep(0.5); SELECT 2", 0, 10);
  flagger.join();
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->results.size(), 2u);
  EXPECT_FALSE(r->results[0].is_error());
  ASSERT_TRUE(r->results[1].is_error());
  EXPECT_EQ(std::get<StatementError>(r->results[1].outcome).message, kQueryCancelled);
  // The next run starts afresh.
  auto again = run_postgres(c.postgres(), "SELECT 1", 0, 1);
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(again->results[0].is_error());
}

TEST_F(PgSessionPg, TerminatedBackendReconnectsForEveryCopy) {
  Connection c = test::open_pg();
  Connection copy = c;
  Connection killer = test::open_pg();
  ASSERT_TRUE(execute_script(c, "BEGIN"));
  const std::int64_t pid = backend_pid(c);
  ASSERT_TRUE(execute_script(killer, "SELECT pg_terminate_backend(" + std::to_string(pid) + ")"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The first run finds the session dead only when it talks to it.
  auto first = run_postgres(c.postgres(), "SELECT 1", 0, 1);
  if (first && first->results.back().is_error())
    first = run_postgres(c.postgres(), "SELECT 1", 0, 1);
  ASSERT_TRUE(first) << first.error();
  EXPECT_FALSE(first->results.back().is_error());
  EXPECT_EQ(reconnect_count(copy), 1u);
  EXPECT_NE(backend_pid(copy), pid);
  EXPECT_EQ(in_transaction(copy).value(), TransactionState::None);
  EXPECT_EQ(c.postgres().shared->applied_timeout.load(), 0u);
}

// A clock that stands 1 ms short of the validity deadline for a few readings, then reaches
// it: the check must keep waiting until then and give up right after.
std::atomic<int> fake_clock_reads{0};
std::chrono::steady_clock::time_point fake_clock_now() {
  static const auto start = std::chrono::steady_clock::now();
  const int n = fake_clock_reads.fetch_add(1);
  if (n == 0) return start;
  return start + std::chrono::milliseconds(kPgValidityTimeoutMs - (n < 5 ? 1 : 0));
}

TEST_F(PgSessionPg, ValidityCheckGivesUpOnAStoppedBackend) {
  Connection c = test::open_pg();
  const std::int64_t pid = backend_pid(c);
  ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGSTOP), 0);
  const PgClockNow real = pg_set_validity_clock(&fake_clock_now);
  auto r = ping_or_reconnect(c);
  pg_set_validity_clock(real);
  kill(static_cast<pid_t>(pid), SIGCONT);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "O servidor não respondeu a tempo");
  // It read the clock past every reading short of the deadline, and stopped at the deadline.
  EXPECT_EQ(fake_clock_reads.load(), 6);
  EXPECT_EQ(reconnect_count(c), 0u);
  // Once the backend runs again the next check gets its answer, on the same session.
  auto again = ping_or_reconnect(c);
  EXPECT_TRUE(again) << (again ? "" : again.error());
  EXPECT_EQ(reconnect_count(c), 0u);
  auto after = run_script(c, "SELECT 7", 0, 1);
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(after->rows[0][0], CellValue::integer(7));
}

TEST_F(PgSessionPg, FurtherConnectionsAreIndependentSessions) {
  Connection c = test::open_pg();
  auto q = open_query_connection(c);
  ASSERT_TRUE(q) << q.error();
  EXPECT_TRUE(query_timeout_enabled(*q));
  EXPECT_FALSE(query_timeout_enabled(c));
  EXPECT_NE(backend_pid(*q), backend_pid(c));
  auto u = open_unlimited_connection(*q);
  ASSERT_TRUE(u) << u.error();
  EXPECT_FALSE(query_timeout_enabled(*u));
}

}  // namespace
}  // namespace tavoln::db
