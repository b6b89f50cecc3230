// Opening Redis targets through open_connection against the harness's Redis: the probe's
// server information, TLS modes with the target's files, and what the probe makes of the
// replies of other server kinds.
#include "db/redis/client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "db/open.h"
#include "support/labels.h"
#include "support/loopback.h"
#include "support/servers.h"

namespace tavoln::db {
namespace {

RespValue bulk(std::string s) { return RespValue{RespBulk{std::move(s)}}; }

// Hands redis_server_info three replies made by hand, in the order server text, cluster text,
// database count, so it needs no server. A product's own version line wins over the redis_version
// beside it: the second case gives 1.14.0, with "df-v" cut off, and not 7.2.4.
TEST(RedisServerInfoFromProbe, KindsVersionsClusterAndDatabases) {
  struct Case {
    std::string info;
    // The count can come as an array of name and value, as a map with an integer value, or as
    // something unusable: an error, an empty array or nil.
    RespValue databases;
    // KeyDB has no version line of its own here; the executable's path is the one thing in that
    // text which tells it from plain Redis.
    RedisServerKind kind;
    // Empty when the text has no version line at all, which is still read as plain Redis.
    std::string version;
    // The count after its limits: 0 is raised to 1, 100000 is cut to 10000, and a reply without a
    // usable number falls back to 16.
    std::uint32_t count;
  } cases[] = {
      {"# Server\r\nredis_version:7.0.15\r\n", RespValue{RespArray{bulk("databases"), bulk("16")}},
       RedisServerKind::Redis, "7.0.15", 16},
      {"# Server\r\nredis_version:7.2.4\r\ndragonfly_version:df-v1.14.0\r\n",
       RespValue{RespArray{bulk("databases"), bulk("0")}}, RedisServerKind::Dragonfly, "1.14.0", 1},
      {"dragonfly_version:1.2\r\n", RespValue{RespArray{bulk("databases"), bulk("100000")}},
       RedisServerKind::Dragonfly, "1.2", 10000},
      {"server_name:Valkey\r\nredis_version:7.2.4\r\n", RespValue{RespError{"ERR unknown command"}},
       RedisServerKind::Valkey, "7.2.4", 16},
      {"valkey_version:8.0.1\r\nredis_version:7.2.4\r\n", RespValue{RespArray{}},
       RedisServerKind::Valkey, "8.0.1", 16},
      {"redis_version:6.3.4\r\nexecutable:/usr/bin/keydb-server\r\n",
       RespValue{RespMap{{bulk("databases"), RespValue{std::int64_t{4}}}}}, RedisServerKind::KeyDb,
       "6.3.4", 4},
      {"# Server\r\n", RespValue{RespNil{}}, RedisServerKind::Redis, "", 16},
  };
  for (const Case& c : cases) {
    RedisServerInfo info =
        redis_server_info({bulk(c.info), bulk("cluster_enabled:0\r\n"), c.databases});
    EXPECT_EQ(info.kind, c.kind) << c.info;
    EXPECT_EQ(info.version, c.version) << c.info;
    EXPECT_EQ(info.databases, c.count) << c.info;
    EXPECT_FALSE(info.cluster);
  }
  // The cluster flag is read from the second reply alone: an empty server text and a nil count
  // beside it do not get in its way.
  EXPECT_TRUE(redis_server_info(
                  {bulk(""), bulk("# Cluster\r\ncluster_enabled:1\r\n"), RespValue{RespNil{}}})
                  .cluster);
}

// A loopback server that speaks just enough RESP: it reads each command with our own reader
// and writes the bytes `reply` gives for it (the connection's number counts from 0). No
// real server can send a malformed reply, so this one stands in for a broken proxy.
class ScriptedRedis : private RespByteSource {
 public:
  using Reply = std::function<std::string(int connection, const std::vector<std::string>& command)>;
  // The listener has to exist before the thread starts, because serve() polls it at once. The
  // thread starts in the body, when all members are already initialised.
  explicit ScriptedRedis(Reply reply) : reply_(std::move(reply)) {
    listener_ = test::listen_loopback(port_, 4);
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters: the flag ends both loops of serve(), the join waits until the thread has
  // left them, and only then is the listener closed, so the thread never polls a descriptor that
  // is gone.
  ~ScriptedRedis() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }
  int connections() const { return connections_; }

 private:
  // Serves one connection at a time. A second client waits in the listen queue until the first has
  // hung up, so a client that reconnects must close its old connection first or it gets no answer.
  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      // The 50 ms limit lets the loop look at stop_ again while no client comes; without it the
      // destructor's join could wait forever.
      if (::poll(&p, 1, 50) <= 0) continue;
      client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client_ < 0) continue;
      // The old value is the connection's number, so the first client is 0 while connections()
      // already gives 1.
      const int number = connections_++;
      // A reader for each connection, so nothing held from the last client is taken for a command
      // of the next. It gets its bytes through read_some() below.
      RespReader reader(*this);
      while (!stop_) {
        auto command = read_resp_value(reader);
        if (!command) break;  // the client hung up
        std::vector<std::string> words;
        // A word that is no string becomes an empty one instead of being dropped, so the later
        // words keep their positions.
        for (const RespValue& w : reply_into_list(*command))
          words.push_back(reply_to_string(w).value_or(""));
        const std::string out = reply_(number, words);
        // MSG_NOSIGNAL turns a write to a client that hung up into an error here; a SIGPIPE would
        // end the whole test program.
        if (::send(client_, out.data(), out.size(), MSG_NOSIGNAL) < 0) break;
      }
      ::close(client_);
    }
  }
  // Gives 0, the end of the stream, when the client hung up, when recv fails and when the server
  // is stopping. read_resp_value then fails and serve() leaves its command loop.
  std::expected<std::size_t, RedisIoError> read_some(char* out, std::size_t n) override {
    while (!stop_) {
      pollfd p{client_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t got = ::recv(client_, out, n, 0);
      return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    return 0;
  }

  Reply reply_;
  int listener_ = -1;
  // Not atomic, since only the server's thread touches it: serve() sets it and read_some() reads
  // it.
  int client_ = -1;
  std::uint16_t port_ = 0;
  // Atomic because the test's thread reads it while serve() counts.
  std::atomic<int> connections_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The broken reply leaves "+stale" unread on connection 0. A client that kept that connection
// would take it as the answer to the second GET; one that reconnects becomes connection 1 and gets
// "+fresh".
TEST(RedisClientProtocolError, ClosesTheConnectionSoTheNextCommandGetsItsOwnReply) {
  ScriptedRedis server([](int connection, const std::vector<std::string>& command) -> std::string {
    const std::string& name = command.empty() ? std::string() : command[0];
    // INFO, CONFIG and PING get just enough for open_redis_client to succeed, and any other
    // command except GET gets OK, so only the GETs decide the test.
    if (name == "INFO") return "$0\r\n\r\n";
    if (name == "CONFIG") return "*0\r\n";
    if (name == "PING") return "+PONG\r\n";
    if (name != "GET") return "+OK\r\n";
    // The first connection answers with a broken length and stray bytes behind it.
    return connection == 0 ? "$-100\r\n+stale\r\n" : "+fresh\r\n";
  });
  RedisConnectOptions options;
  options.host = "127.0.0.1";
  options.tls_server_name = options.host;
  options.port = server.port();
  RedisConfig config;
  config.host = options.host;
  config.port = options.port;
  auto client = open_redis_client(options, config);
  ASSERT_TRUE(client) << client.error();

  auto broken = (*client)->exchange({{"GET", "a"}});
  ASSERT_FALSE(broken) << "read as a reply";
  EXPECT_EQ(broken.error(), "Resposta inválida do servidor: tamanho inválido");
  auto next = (*client)->exchange({{"GET", "b"}});
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ((*next)[0], RespValue{RespSimple{"fresh"}});
  // Exactly two: the connection opened at first and the one that replaced it after the broken
  // reply.
  EXPECT_EQ(server.connections(), 2);
}

// Database 2 is not the one a new connection starts in, so "db=2" in a later reply proves that it
// was selected. The password is not part of the config; it goes to open_connection separately.
RedisConfig target() {
  test::RedisServer s = test::redis_server();
  RedisConfig c;
  c.host = s.host;
  c.port = static_cast<std::uint16_t>(s.port);
  c.database = 2;
  return c;
}

TAVOLN_TEST_LABELS(OpenRedisRedis, redis);

TEST(OpenRedisRedis, ProbeDescribesTheServerAndTheClientRunsCommands) {
  TAVOLN_REQUIRE_REDIS();
  test::RedisServer s = test::redis_server();
  auto opened = open_connection(target(), false, ConnectionSecrets{s.password, ""});
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_FALSE(opened->is_sql());
  RedisClient& client = *opened->redis();
  EXPECT_EQ(client.server().kind, RedisServerKind::Redis);
  EXPECT_TRUE(client.server().version.starts_with("7.")) << client.server().version;
  EXPECT_FALSE(client.server().cluster);
  // Not the 16 the probe falls back to, so the number must have been read from the server.
  EXPECT_EQ(client.server().databases, 64u);
  EXPECT_EQ(client.database(), 2u);
  EXPECT_EQ(client.config(), target());
  EXPECT_GE(client.control_socket(), 0);
  // The server's own view of this connection shows that the database and the client name really
  // arrived there.
  auto r = client.exchange({{"CLIENT", "INFO"}});
  ASSERT_TRUE(r) << r.error();
  const std::string info = reply_to_string((*r)[0]).value_or("");
  EXPECT_NE(info.find("db=2"), std::string::npos) << info;
  EXPECT_NE(info.find("name=Tavoln"), std::string::npos) << info;

  auto wrong = open_connection(target(), false, ConnectionSecrets{"errada", ""});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "Usuário ou senha incorretos");
}

TEST(OpenRedisRedis, CancelBreaksOffABlockedCommandAlsoAfterAReconnect) {
  TAVOLN_REQUIRE_REDIS();
  test::RedisServer s = test::redis_server();
  auto opened = open_connection(target(), false, ConnectionSecrets{s.password, ""});
  ASSERT_TRUE(opened) << opened.error();
  RedisClient& client = *opened->redis();
  // The server drops our connection; the next batch that fails makes the client reconnect.
  auto id = client.exchange({{"CLIENT", "ID"}});
  ASSERT_TRUE(id) << id.error();
  // Redis spares the calling connection in CLIENT KILL unless SKIPME is "no", so without it our
  // own id would not be dropped.
  const std::string own = std::to_string(reply_as_i64((*id)[0]).value_or(-1));
  (void)client.exchange({{"CLIENT", "KILL", "ID", own, "SKIPME", "no"}});
  bool reconnected = false;
  // The first PING may still meet the dead connection and fail, so a few tries are allowed and the
  // loop ends at the first success.
  for (int i = 0; i < 3 && !reconnected; ++i) reconnected = client.exchange({{"PING"}}).has_value();
  ASSERT_TRUE(reconnected);

  // Nothing pushes to this key, so BLPOP would block for its full 30 seconds; the process id keeps
  // other runs off it.
  const std::string key = "cancel_after_reconnect_" + std::to_string(::getpid());
  std::atomic<bool> done = false;
  std::expected<std::vector<RespValue>, std::string> blocked;
  std::thread t([&] {
    blocked = client.exchange({{"BLPOP", key, "30"}});
    done = true;
  });
  // There is no telling when BLPOP has reached the server, and a cancel sent too early may have
  // nothing to break off, so it is repeated every 10 ms until the call returns.
  while (!done) {
    client.cancel();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The thread writes `blocked`, so it may be read only after the join.
  t.join();
  // Running out its time would have given a nil reply, which is a value and not an error.
  EXPECT_FALSE(blocked) << "the blocked command ran to its end";
  auto after = client.exchange({{"PING"}});
  ASSERT_TRUE(after) << after.error();
}

TEST(OpenRedisRedis, TlsModesWithTheTargetFiles) {
  TAVOLN_REQUIRE_REDIS();
  test::RedisServer s = test::redis_server();
  RedisConfig t = target();
  t.port = static_cast<std::uint16_t>(s.tls_port);
  struct Case {
    SslMode mode;
    SslFiles files;
    bool opens;
  } cases[] = {
      {SslMode::Require, {}, true},  // any certificate without a CA
      {SslMode::VerifyCa, {}, false},  // the test CA is no system root
      {SslMode::VerifyCa, {s.ca, std::nullopt, std::nullopt}, true},
      {SslMode::VerifyFull, {s.ca, s.client_cert, s.client_key}, true},
  };
  for (const Case& c : cases) {
    t.ssl = c.mode;
    t.ssl_files = c.files;
    auto opened = open_connection(t, false, ConnectionSecrets{s.password, ""});
    EXPECT_EQ(opened.has_value(), c.opens)
        << static_cast<int>(c.mode) << (opened ? "" : ": " + opened.error());
  }
  // A certificate without its key is refused with a text that asks for the key, though the CA and
  // the mode are those of the last case that opens.
  t.ssl = SslMode::VerifyFull;
  t.ssl_files = SslFiles{s.ca, s.client_cert, std::nullopt};
  auto no_key = open_connection(t, false, ConnectionSecrets{s.password, ""});
  ASSERT_FALSE(no_key);
  EXPECT_EQ(no_key.error(), "Informe também a chave privada do certificado do cliente");
}

}  // namespace
}  // namespace tavoln::db
