// A PostgreSQL session through an SSH tunnel: the client dials the tunnel's local end while
// verify-full still checks the certificate against the stored host name.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "db/cancel.h"
#include "db/open.h"
#include "db/postgres/pg_test_support.h"
#include "db/postgres/runner.h"
#include "db/script.h"
#include "db/ssh/test_sshd.h"
#include "db/ssh/tunnel.h"
#include "support/labels.h"
#include "support/poll.h"

namespace tavoln::db {
namespace {
using namespace test_ssh;

TAVOLN_TEST_LABELS(PgThroughTunnelSsh, ssh, pg, threads);

TEST(PgThroughTunnelSsh, VerifyFullThroughTheTunnelAndIdentityKeepsTheStoredHost) {
  TAVOLN_REQUIRE_PG();
  const fs::path dir = test::fresh_temp_dir("pg-tunnel");
  ClientKey key = make_client_key(dir, "id", "-t ed25519 -N ''");
  TestSshd sshd(dir / "sshd", std::vector<std::string>{key.pub}, "");
  if (!sshd.start()) {
    if (test::in_ci()) FAIL() << "sshd did not start";
    GTEST_SKIP() << "sshd did not start";
  }
  Responder responder;
  SshEnvironment env;
  env.host_keys = {dir / "user_known_hosts", dir / "tavoln_known_hosts", responder.sender()};
  SshTunnelOptions o;
  o.host = "127.0.0.1";
  o.port = sshd.port();
  o.user = test_user();
  o.auth = {SshLoginMethod::KeyFile, key.file};
  test::PgServer pg = test::pg_server();
  auto tunnel = open_ssh_tunnel(o, "", "127.0.0.1", static_cast<std::uint16_t>(pg.port), env);
  ASSERT_TRUE(tunnel) << tunnel.error();

  PgConfig cfg;
  cfg.host = "localhost";  // the name in the server's certificate
  cfg.port = static_cast<std::uint16_t>(pg.port);
  cfg.user = pg.user;
  cfg.database = pg.db;
  cfg.ssl = SslMode::VerifyFull;
  cfg.ssl_files.ca = pg.ca;
  auto settings = pg_connect_settings(cfg, pg.password);
  ASSERT_TRUE(settings) << settings.error();
  route_through_tunnel(settings->config.hostaddr, settings->config.port, settings->tunnel, *tunnel);
  std::weak_ptr<SshTunnel> alive = *tunnel;
  tunnel->reset();
  {
    auto c = pg_open_session(std::make_shared<const PgConnectSettings>(*settings),
                             std::make_shared<const PgConfig>(cfg));
    settings->tunnel.reset();
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(run_script(*c, "SELECT 40 + 2", 0, 1)->rows[0][0], CellValue::integer(42));
    EXPECT_EQ(std::get<PgConfig>(connection_identity(*c)).host, "localhost");
    EXPECT_FALSE(alive.expired());  // the connection holds the tunnel

    // The cancel goes through the tunnel over TLS too: without the plaintext key it still
    // stops the statement.
    auto& shared = *c->shared;
    std::string pid;
    {
      std::lock_guard lock(shared.cancel_mutex);
      auto keyless = std::make_shared<PgCancelKey>(*shared.cancel);
      keyless->token = nullptr;
      pid = std::to_string(keyless->backend_pid);
      shared.cancel = std::move(keyless);
    }
    Connection watcher = test::open_pg();
    // Cancelled only once the server shows it running: a cancel that comes first stops nothing.
    std::thread canceller([&] {
      (void)test::poll_until(
          [&] {
            auto r = run_script(watcher,
                                "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' "
                                "AND query LIKE 'FETCH%' AND pid = " +
                                    pid,
                                0, 1);
            return r && r->rows[0][0] == CellValue::integer(1);
          },
          std::chrono::seconds(40));
      cancel_running_query(*c);
    });
    auto r = run_postgres(*c, "SELECT pg_sleep(60)", 0, 1);
    canceller.join();
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(r->results.back().is_error());
    EXPECT_EQ(std::get<StatementError>(r->results.back().outcome).message, "Consulta cancelada");
  }
  // And lets it go with its last copy (the cancel's thread holds one until it is done).
  EXPECT_TRUE(test::poll_until([&] { return alive.expired(); }, std::chrono::seconds(20)));
}

}  // namespace
}  // namespace tavoln::db
