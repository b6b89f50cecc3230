// SSH logins end on the server: every failed login and every tunnel whose last user went
// leaves no session behind on a real sshd, counted by its established connections.
#include <gtest/gtest.h>

#include "db/open.h"
#include "db/ssh/session.h"
#include "db/ssh/test_sshd.h"
#include "db/ssh/tunnel.h"
#include "support/labels.h"
#include "support/poll.h"
#include "support/read_file.h"
#include "support/scoped_env.h"
#include "support/servers.h"

namespace tavoln::db {
namespace {
using namespace test_ssh;

// Connections the server side of `port` holds open (established, or closed by the peer and
// not yet by the server).
int server_sessions(std::uint16_t port) {
  std::istringstream tcp(test::read_file("/proc/net/tcp"));
  std::string line;
  std::getline(tcp, line);
  int n = 0;
  while (std::getline(tcp, line)) {
    std::istringstream ls(line);
    std::string sl, local, remote, st;
    ls >> sl >> local >> remote >> st;
    const size_t colon = local.find(':');
    if (colon == std::string::npos || (st != "01" && st != "08")) continue;
    if (std::stoul(local.substr(colon + 1), nullptr, 16) == port) ++n;
  }
  return n;
}

// Polls until the count is back to `expected`, with a deadline far above what closing takes.
int settled_sessions(std::uint16_t port, int expected) {
  int n = 0;
  test::poll_until([&] { return (n = server_sessions(port)) == expected; },
                   std::chrono::seconds(20), std::chrono::milliseconds(50));
  return n;
}

TAVOLN_TEST_LABELS(SshLoginsEndSsh, ssh, threads);

TEST(SshLoginsEndSsh, EveryFailureAndEveryDroppedTunnelEndsItsServerSession) {
  const fs::path dir = test::fresh_temp_dir("ssh-close");
  ClientKey key = make_client_key(dir, "id", "-t ed25519 -N ''");
  ClientKey enc = make_client_key(dir, "enc", "-t ed25519 -N k3y-pass");
  TestSshd sshd(dir / "sshd", std::vector<std::string>{key.pub, enc.pub}, "");
  if (!sshd.start()) {
    if (test::in_ci()) FAIL() << "sshd did not start";
    GTEST_SKIP() << "sshd did not start";
  }
  const bool passwords = !test_password().empty();
  const std::uint16_t closed_port = free_port();
  EchoServer echo;

  // Trusted from the start, so only the case about trust is asked.
  std::ofstream(dir / "trusted") << "[127.0.0.1]:" << sshd.port() << " " << sshd.host_key_pub();
  Responder trusting;
  Responder refusing(false);
  auto environment = [&](const Responder& r, bool trusted) {
    SshEnvironment env;
    env.host_keys = {dir / "user_known_hosts",
                     trusted ? dir / "trusted" : dir / "fresh_known_hosts", r.sender()};
    return env;
  };
  auto login = [&](SshLogin auth) {
    SshTunnelOptions o;
    o.host = "127.0.0.1";
    o.port = sshd.port();
    o.user = test_user();
    o.auth = std::move(auth);
    return o;
  };
  const SshLogin with_key{SshLoginMethod::KeyFile, key.file};

  struct Case {
    const char* what;
    bool needs_password;
    std::function<std::string()> run;  // the error, or "" when it connected and was dropped
  };
  auto tunnel_error = [](auto opened) { return opened ? std::string() : opened.error(); };
  const std::vector<Case> cases = {
      {"wrong password", true,
       [&] {
         return tunnel_error(open_ssh_tunnel(login({SshLoginMethod::Password, {}}), "wrong",
                                             "127.0.0.1", echo.port(),
                                             environment(trusting, true)));
       }},
      {"wrong key pass phrase", false,
       [&] {
         return tunnel_error(open_ssh_tunnel(login({SshLoginMethod::KeyFile, enc.file}), "nope",
                                             "127.0.0.1", echo.port(),
                                             environment(trusting, true)));
       }},
      {"host key refused", false,
       [&] {
         return tunnel_error(open_ssh_tunnel(login(with_key), "", "127.0.0.1", echo.port(),
                                             environment(refusing, false)));
       }},
      {"jump host cannot reach the server", false,
       [&] {
         SshTunnelOptions o = login(with_key);
         o.port = closed_port;
         o.bastion = SshJumpHost{"127.0.0.1", sshd.port(), ""};
         return tunnel_error(
             open_ssh_tunnel(o, "", "127.0.0.1", echo.port(), environment(trusting, true)));
       }},
      {"keyboard-interactive question cancelled", true,
       [&] {
         return tunnel_error(open_ssh_tunnel(login({SshLoginMethod::Password, {}}), "", "127.0.0.1",
                                             echo.port(), environment(trusting, true)));
       }},
      {"engine connect fails through a fresh tunnel", false,
       [&] {
         // open_connection takes this process's SSH environment: its program known_hosts
         // lives in the data folder.
         const fs::path data = dir / "data";
         fs::create_directories(data);
         std::ofstream(data / "known_hosts")
             << "[127.0.0.1]:" << sshd.port() << " " << sshd.host_key_pub();
         test::ScopedEnv data_dir("TAVOLN_DATA_DIR", data.string());
         PgConfig pg;
         pg.host = "127.0.0.1";
         pg.port = closed_port;  // nothing listens behind the tunnel
         pg.user = "nobody";
         pg.ssh = SshConfig{
             "127.0.0.1", sshd.port(), test_user(), SshKeyFile{key.file.string()}, std::nullopt, 0};
         auto opened = open_connection(pg, false, ConnectionSecrets{"", ""});
         return opened ? std::string() : opened.error();
       }},
      {"connected, then the last user drops the tunnel", false,
       [&] {
         auto t = open_ssh_tunnel(login(with_key), "", "127.0.0.1", echo.port(),
                                  environment(trusting, true));
         if (!t) return "did not connect: " + t.error();
         EXPECT_EQ(round_trip(connect_tcp((*t)->local_port()), "ping"), "ping");
         std::shared_ptr<SshTunnel> second_user = *t;
         t->reset();
         second_user.reset();
         return std::string();
       }},
  };

  // The sshd is this test's own: once its start-up probe is gone, it holds no connection.
  ASSERT_EQ(settled_sessions(sshd.port(), 0), 0);
  for (const Case& c : cases) {
    if (c.needs_password && !passwords) continue;  // password logins are off for this user
    const std::string error = c.run();
    EXPECT_EQ(error.empty(), std::string(c.what).starts_with("connected"))
        << c.what << ": " << error;
    EXPECT_EQ(settled_sessions(sshd.port(), 0), 0) << c.what;
  }
}

}  // namespace
}  // namespace tavoln::db
