// Tunnels against a real sshd: forwarding over the Unix socket and the loopback port,
// many channels at once, reconnection, keepalive, other users refused, and real
// PostgreSQL and MariaDB queries through the tunnel and through a jump host.
#include "db/ssh/tunnel.h"

#include <mysql.h>
#include <pwd.h>
#include <sys/resource.h>
#include <libpq-fe.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/ssh/test_sshd.h"
#include "support/labels.h"
#include "support/loopback.h"
#include "support/read_file.h"
#include "support/servers.h"

namespace tavoln::db {
namespace {
using namespace test_ssh;

class SshTunnelSsh : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::fresh_temp_dir("ssh-tunnel");
    key = make_client_key(dir, "id", "-t ed25519 -N ''");
    sshd =
        std::make_unique<TestSshd>(dir / "sshd", std::vector<std::string>{key.pub}, extra_config());
    if (!sshd->start()) {
      if (test::in_ci()) FAIL() << "sshd did not start";
      GTEST_SKIP() << "sshd did not start";
    }
  }
  virtual std::string extra_config() { return ""; }

  SshTunnelOptions options() {
    SshTunnelOptions o;
    o.host = "127.0.0.1";
    o.port = sshd->port();
    o.user = test_user();
    o.auth = {SshLoginMethod::KeyFile, key.file};
    return o;
  }
  SshEnvironment environment() {
    SshEnvironment env;
    env.host_keys = {dir / "user_known_hosts", dir / "tavoln_known_hosts", responder.sender()};
    return env;
  }
  std::shared_ptr<SshTunnel> open_to(const std::string& host, std::uint16_t port,
                                     SshTunnelOptions o) {
    auto t = open_ssh_tunnel(o, "", host, port, environment());
    EXPECT_TRUE(t) << (t ? "" : t.error());
    return t ? *t : nullptr;
  }

  fs::path dir;
  ClientKey key;
  Responder responder;
  std::unique_ptr<TestSshd> sshd;
};

TAVOLN_TEST_LABELS(SshTunnelSsh, ssh, threads);

TEST_F(SshTunnelSsh, ForwardsOverTheSocketAndTheLoopbackPort) {
  EchoServer echo;
  auto tunnel = open_to("127.0.0.1", echo.port(), options());
  ASSERT_TRUE(tunnel);
  auto other = open_to("127.0.0.1", echo.port(), options());
  ASSERT_TRUE(other);
  EXPECT_NE(tunnel->local_port(), 0);
  EXPECT_NE(tunnel->local_port(), other->local_port());
  EXPECT_NE(tunnel->socket_path(), other->socket_path());
  struct stat st {};
  ASSERT_EQ(::stat(tunnel->socket_dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  int u = connect_unix(tunnel->socket_path());
  EXPECT_EQ(round_trip(u, "over the socket"), "over the socket");
  int t = connect_tcp(tunnel->local_port());
  EXPECT_EQ(round_trip(t, "over the port"), "over the port");
  ::close(u);
  ::close(t);

  // Ten channels at once, each with its own data, over the one SSH connection.
  std::vector<std::thread> clients;
  std::atomic<int> good{0};
  for (int i = 0; i < 10; ++i) {
    clients.emplace_back([&, i] {
      std::string data(300 * 1024, static_cast<char>('a' + i));
      int fd = i % 2 ? connect_tcp(tunnel->local_port()) : connect_unix(tunnel->socket_path());
      if (round_trip(fd, data) == data) ++good;
      ::close(fd);
    });
  }
  for (auto& c : clients) c.join();
  EXPECT_EQ(good, 10);
  EXPECT_EQ(tunnel->sessions_opened(), 1u);
  EXPECT_EQ(sshd->accepted_logins(2), 2);  // one login per tunnel

  // The session is driven by a thread named for it.
  int named = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    if (test::read_file(task.path() / "comm") == "tavoln-ssh\n") ++named;
  }
  EXPECT_GE(named, 2);

  // Dropping the tunnel cuts a connection in the middle of its stream at once.
  int streaming = connect_tcp(tunnel->local_port());
  ASSERT_EQ(round_trip(streaming, "partial"), "partial");
  fs::path socket_dir = tunnel->socket_dir();
  tunnel.reset();
  EXPECT_FALSE(fs::exists(socket_dir));
  pollfd p{streaming, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  char c;
  EXPECT_LE(::recv(streaming, &c, 1, 0), 0);
  ::close(streaming);
}

// The first connection is read only after `delay`, then answers "<bytes> <sum>" at its end;
// every later one echoes at once.
void read_late(int c, int number, std::chrono::milliseconds delay) {
  char buf[65536];
  ssize_t n;
  if (number > 0) {
    while ((n = ::recv(c, buf, sizeof buf, 0)) > 0)
      ::send(c, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
    return;
  }
  std::this_thread::sleep_for(delay);
  std::uint64_t bytes = 0, sum = 0;
  while ((n = ::recv(c, buf, sizeof buf, 0)) > 0) {
    for (ssize_t k = 0; k < n; ++k) sum = sum * 31 + static_cast<unsigned char>(buf[k]);
    bytes += static_cast<std::uint64_t>(n);
  }
  std::string answer = fmt::format("{} {}", bytes, sum);
  ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
}

// A database that stops reading fills its channel's window; that channel's data must wait
// whole (even past libssh's own timeout), while other channels keep moving.
TEST_F(SshTunnelSsh, AChannelWithoutWindowWaitsWholeWhileOthersMove) {
  test::LoopbackServer server(
      [](int c, int number) { read_late(c, number, std::chrono::milliseconds(4000)); });
  SshEnvironment env = environment();
  env.connect_timeout = std::chrono::milliseconds(1500);
  auto opened = open_ssh_tunnel(options(), "", "127.0.0.1", server.port(), env);
  ASSERT_TRUE(opened) << opened.error();
  auto tunnel = *opened;

  std::string data(16u << 20, '\0');
  std::uint64_t sum = 0;
  for (size_t k = 0; k < data.size(); ++k) {
    data[k] = static_cast<char>((k * 7 + k / 65536) % 251);
    sum = sum * 31 + static_cast<unsigned char>(data[k]);
  }
  int slow = connect_tcp(tunnel->local_port());
  ASSERT_GE(slow, 0);
  std::thread writer([&] {
    for (size_t off = 0; off < data.size();) {
      ssize_t n = ::send(slow, data.data() + off, data.size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    ::shutdown(slow, SHUT_WR);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the slow channel is open first
  int other = connect_tcp(tunnel->local_port());
  EXPECT_EQ(round_trip(other, "still moving"), "still moving");
  ::close(other);
  writer.join();

  std::string answer;
  char buf[256];
  ssize_t n;
  pollfd p{slow, POLLIN, 0};
  while (::poll(&p, 1, 20000) == 1 && (n = ::recv(slow, buf, sizeof buf, 0)) > 0)
    answer.append(buf, static_cast<size_t>(n));
  ::close(slow);
  EXPECT_EQ(answer, fmt::format("{} {}", data.size(), sum));
}

TEST_F(SshTunnelSsh, ADroppedSessionIsRebuiltByTheNextConnection) {
  EchoServer echo;
  auto tunnel = open_to("127.0.0.1", echo.port(), options());
  ASSERT_TRUE(tunnel);
  int before = connect_tcp(tunnel->local_port());
  EXPECT_EQ(round_trip(before, "one"), "one");
  sshd->kill_sessions();
  // The forwarded connection of the dead session ends.
  char c;
  pollfd p{before, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  EXPECT_LE(::recv(before, &c, 1, 0), 0);
  ::close(before);

  // Two connections arrive together: one new login serves both.
  int after = connect_unix(tunnel->socket_path());
  int also = connect_tcp(tunnel->local_port());
  EXPECT_EQ(round_trip(after, "two"), "two");
  EXPECT_EQ(round_trip(also, "three"), "three");
  ::close(after);
  ::close(also);
  EXPECT_EQ(tunnel->sessions_opened(), 2u);
  EXPECT_EQ(sshd->accepted_logins(2), 2);
}

TEST_F(SshTunnelSsh, UnreachableDatabaseClosesEachConnection) {
  auto tunnel = open_to("127.0.0.1", free_port(), options());
  ASSERT_TRUE(tunnel);  // no channel is opened at start
  for (int i = 0; i < 2; ++i) {
    int fd = connect_tcp(tunnel->local_port());
    ASSERT_GE(fd, 0);
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    char c;
    EXPECT_LE(::recv(fd, &c, 1, 0), 0);
    ::close(fd);
  }
}

TEST_F(SshTunnelSsh, AFailedAcceptRestsTheListenersThenAcceptsAgain) {
  EchoServer echo;
  auto tunnel = open_to("127.0.0.1", echo.port(), options());
  ASSERT_TRUE(tunnel);
  // Made before the limit: connect() then needs no new descriptor, accept() does.
  int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  const int lowest_free = ::dup(0);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  rlimit none_left = old;
  none_left.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none_left), 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(tunnel->local_port());
  const int connected = ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // A bounded run with every accept failing: a loop that went straight back to poll would
  // fail hundreds of thousands of times here; resting 200 ms after each, about five.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::uint64_t failed = tunnel->failed_accepts();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
  ASSERT_EQ(connected, 0) << std::strerror(errno);
  EXPECT_GE(failed, 1u);
  EXPECT_LE(failed, 10u);
  // Once descriptors are back, the waiting connection is taken and forwarded.
  EXPECT_EQ(round_trip(client, "after the rest"), "after the rest");
  ::close(client);
}

TEST_F(SshTunnelSsh, OtherUsersCannotUseTheTunnel) {
  passwd* other = ::getpwnam("tavoln-test");
  if (::getuid() != 0 || !other) GTEST_SKIP() << "needs root and the user tavoln-test";
  EchoServer echo;
  auto tunnel = open_to("127.0.0.1", echo.port(), options());
  ASSERT_TRUE(tunnel);
  auto as_other = [&](const std::string& script) {
    return sh("runuser -u tavoln-test -- bash -c '" + script + "'");
  };
  // The port: the connection is accepted by the kernel, then closed without forwarding.
  std::string tcp = fmt::format(
      "exec 3<>/dev/tcp/127.0.0.1/{}; echo hello >&3; read -r -t 5 line <&3; [ \"$line\" = hello ]",
      tunnel->local_port());
  EXPECT_EQ(sh("bash -c '" + tcp + "'"), 0);  // the probe itself works for us
  EXPECT_NE(as_other(tcp), 0);
  // The socket sits in a folder only we can enter.
  std::string unix_probe = fmt::format("test -r {} || test -x {}", tunnel->socket_path().string(),
                                       tunnel->socket_dir().string());
  EXPECT_NE(as_other(unix_probe), 0);
  // We still can.
  int fd = connect_tcp(tunnel->local_port());
  EXPECT_EQ(round_trip(fd, "hello"), "hello");
  ::close(fd);
}

class SshTunnelKeepaliveSsh : public SshTunnelSsh {
  // The server drops a client that stays silent for two seconds.
  std::string extra_config() override { return "ClientAliveInterval 1\nClientAliveCountMax 1"; }
};

TAVOLN_TEST_LABELS(SshTunnelKeepaliveSsh, ssh, threads);

TEST_F(SshTunnelKeepaliveSsh, AnIdleTunnelStaysUp) {
  EchoServer echo;
  SshTunnelOptions o = options();
  o.keepalive_secs = 1;
  auto tunnel = open_to("127.0.0.1", echo.port(), o);
  ASSERT_TRUE(tunnel);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  int fd = connect_tcp(tunnel->local_port());
  EXPECT_EQ(round_trip(fd, "still here"), "still here");
  ::close(fd);
  EXPECT_EQ(tunnel->sessions_opened(), 1u);
  EXPECT_EQ(test::read_file(sshd->dir() / "sshd.log").find("not responding"), std::string::npos);
}

// PostgreSQL and MariaDB of the harness, reached through the tunnel (and the jump host).
class SshTunnelDatabasesSsh : public SshTunnelSsh {};

std::string pg_query_through(const SshTunnel& t, const test::PgServer& pg) {
  std::string conninfo = fmt::format(
      "host={} port={} user={} password={} dbname={} sslmode=disable connect_timeout=10",
      t.socket_dir().string(), t.socket_port(), pg.user, pg.password, pg.db);
  PGconn* c = PQconnectdb(conninfo.c_str());
  std::string out;
  if (PQstatus(c) != CONNECTION_OK) {
    out = std::string("error: ") + PQerrorMessage(c);
  } else {
    PGresult* r = PQexec(c, "SELECT 40 + 2");
    out = PQresultStatus(r) == PGRES_TUPLES_OK ? PQgetvalue(r, 0, 0) : PQresultErrorMessage(r);
    PQclear(r);
  }
  PQfinish(c);
  return out;
}

std::string mysql_query_through(const SshTunnel& t, const test::MysqlServer& my, bool tcp) {
  MYSQL* m = mysql_init(nullptr);
  unsigned int timeout = 10;
  mysql_optionsv(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  my_bool no = 0;
  mysql_optionsv(m, MYSQL_OPT_SSL_ENFORCE, &no);
  std::string out;
  MYSQL* ok = tcp ? mysql_real_connect(m, "127.0.0.1", my.user.c_str(), my.password.c_str(),
                                       my.db.c_str(), t.local_port(), nullptr, 0)
                  : mysql_real_connect(m, "localhost", my.user.c_str(), my.password.c_str(),
                                       my.db.c_str(), 0, t.socket_path().c_str(), 0);
  if (!ok) {
    out = std::string("error: ") + mysql_error(m);
  } else if (mysql_query(m, "SELECT 6 * 7") == 0) {
    MYSQL_RES* r = mysql_store_result(m);
    MYSQL_ROW row = mysql_fetch_row(r);
    out = row && row[0] ? row[0] : "";
    mysql_free_result(r);
  } else {
    out = std::string("error: ") + mysql_error(m);
  }
  mysql_close(m);
  return out;
}

TAVOLN_TEST_LABELS(SshTunnelDatabasesSsh, ssh, pg, mysql, threads);

TEST_F(SshTunnelDatabasesSsh, PostgresQueryThroughTunnelAndJumpHost) {
  TAVOLN_REQUIRE_PG();
  test::PgServer pg = test::pg_server();
  auto direct = open_to(pg.host, static_cast<std::uint16_t>(pg.port), options());
  ASSERT_TRUE(direct);
  EXPECT_EQ(pg_query_through(*direct, pg), "42");

  SshTunnelOptions jump = options();
  jump.bastion = SshJumpHost{"127.0.0.1", sshd->port(), ""};
  auto hopped = open_to(pg.host, static_cast<std::uint16_t>(pg.port), jump);
  ASSERT_TRUE(hopped);
  EXPECT_EQ(pg_query_through(*hopped, pg), "42");
}

TEST_F(SshTunnelDatabasesSsh, MariadbQueryThroughTunnelAndJumpHost) {
  TAVOLN_REQUIRE_MYSQL();
  test::MysqlServer my = test::mysql_server();
  auto direct = open_to(my.host, static_cast<std::uint16_t>(my.port), options());
  ASSERT_TRUE(direct);
  EXPECT_EQ(mysql_query_through(*direct, my, false), "42");
  EXPECT_EQ(mysql_query_through(*direct, my, true), "42");

  SshTunnelOptions jump = options();
  jump.bastion = SshJumpHost{"127.0.0.1", sshd->port(), ""};
  auto hopped = open_to(my.host, static_cast<std::uint16_t>(my.port), jump);
  ASSERT_TRUE(hopped);
  EXPECT_EQ(mysql_query_through(*hopped, my, false), "42");
}

}  // namespace
}  // namespace tavoln::db
