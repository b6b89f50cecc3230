// Opening Redis targets against the harness's Redis 7, as a table of logins and TLS modes;
// IPv6 literal hosts and how texts write them; a write to a server that hung up over TLS;
// and real RESP3 replies (HELLO 3, DEBUG PROTOCOL, client-side caching pushes).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "db/base/connect_limit.h"
#include "db/open.h"
#include "db/redis/client.h"
#include "support/labels.h"
#include "support/loopback.h"
#include "support/redis_connect.h"
#include "support/servers.h"

namespace tavoln::db {
namespace {

RespValue bulk(std::string s) { return RespValue{RespBulk{std::move(s)}}; }
RespValue integer(std::int64_t n) { return RespValue{n}; }

TAVOLN_TEST_LABELS(RedisConnectCasesRedis, redis);

// Runs every case through open_connection and then either asks the server what it sees or compares
// the error text. The user without the right to CLIENT SETNAME must still get in: naming the
// connection is a courtesy, not a condition.
TEST(RedisConnectCasesRedis, LoginsDatabasesAndTlsModes) {
  TAVOLN_REQUIRE_REDIS();
  test::RedisServer s = test::redis_server();
  // The test CA is also "the system's" here: a chosen CA file must then still be the only one
  // trusted, so another file as CA fails even though the system would trust the server.
  ::setenv("SSL_CERT_FILE", s.ca.c_str(), 1);
  // The case "require, plain port" waits out this whole limit, because plain Redis stays silent on
  // a TLS hello. Its expected text says "1 segundo", so the two must change together.
  set_connect_limit(std::chrono::milliseconds(1000));
  const std::string setname_user = "no_setname_" + std::to_string(::getpid());
  // Kept open to the end, as the same connection removes the user again after the cases.
  auto a = test::redis_admin_connection();
  ASSERT_TRUE(a);
  ASSERT_TRUE(
      a->write_commands_read_replies({{"ACL", "SETUSER", setname_user, "on", ">senha-do-teste",
                                       "~*", "&*", "+@all", "-client|setname"}}));

  const auto plain = static_cast<std::uint16_t>(s.port);
  const auto tls = static_cast<std::uint16_t>(s.tls_port);
  const SslFiles ca{s.ca, std::nullopt, std::nullopt};
  const SslFiles other_ca{s.client_cert, std::nullopt, std::nullopt};  // signed no server
  struct Case {
    // Printed with each failure, to tell which row it was.
    const char* what;
    std::string host;
    std::uint16_t port;
    std::string user, password;
    // 64 is the first number past the harness's databases, which run from 0 to 63, so SELECT is
    // what fails there and not the login.
    std::uint32_t database;
    // Prefer goes on in plain text on the plain port, yet fails on the TLS port with the wrong CA:
    // a failed certificate check must not lead to an unencrypted connection.
    SslMode mode;
    SslFiles files;
    std::string error;  // empty: opens; else the error text, or its start when it ends in "…"
    // Set only in rows that must end up encrypted; false asks for nothing, as the check below
    // shows.
    bool over_tls = false;
  } cases[] = {
      {"password", s.host, plain, "", s.password, 0, SslMode::Disable, {}, ""},
      {"ACL user", s.host, plain, s.acl_user, s.acl_password, 1, SslMode::Disable, {}, ""},
      {"WRONGPASS",
       s.host,
       plain,
       s.acl_user,
       "errada",
       0,
       SslMode::Disable,
       {},
       "Usuário ou senha incorretos"},
      {"SELECT past databases",
       s.host,
       plain,
       "",
       s.password,
       64,
       SslMode::Disable,
       {},
       "Não foi possível entrar no banco 64: Esse banco não existe no servidor"},
      {"ACL denies client|setname",
       s.host,
       plain,
       setname_user,
       "senha-do-teste",
       0,
       SslMode::Disable,
       {},
       ""},
      {"verify-full, right name", s.host, tls, "", s.password, 0, SslMode::VerifyFull, ca, "",
       true},
      // "127.1" reaches 127.0.0.1 but is a name, and the certificate does not carry it.
      {"verify-full, wrong name", "127.1", tls, "", s.password, 0, SslMode::VerifyFull, ca,
       "Falha no SSL/TLS com 127.1:" + std::to_string(tls) +
           ": o certificado do servidor não vale para o host \"127.1\"…"},
      {"verify-full, other CA", s.host, tls, "", s.password, 0, SslMode::VerifyFull, other_ca,
       "Falha no SSL/TLS com …"},
      {"verify-ca", "127.1", tls, "", s.password, 0, SslMode::VerifyCa, ca, "", true},
      {"verify-ca, other CA", s.host, tls, "", s.password, 0, SslMode::VerifyCa, other_ca,
       "Falha no SSL/TLS com …"},
      {"prefer, plain port", s.host, plain, "", s.password, 0, SslMode::Prefer, {}, ""},
      {"prefer, wrong CA", s.host, tls, "", s.password, 0, SslMode::Prefer, other_ca,
       "Falha no SSL/TLS com " + s.host + ":" + std::to_string(tls) + ": …"},
      {"require, plain port",
       s.host,
       plain,
       "",
       s.password,
       0,
       SslMode::Require,
       {},
       "O servidor " + s.host + ":" + std::to_string(plain) + " não respondeu em 1 segundo"},
  };
  for (const Case& c : cases) {
    RedisConfig t;
    t.host = c.host;
    t.port = c.port;
    t.user = c.user;
    t.database = c.database;
    t.ssl = c.mode;
    t.ssl_files = c.files;
    auto opened = open_connection(t, false, ConnectionSecrets{c.password, ""});
    // An empty text stands for success, so a row that should fail must name its error.
    if (c.error.empty()) {
      ASSERT_TRUE(opened) << c.what << ": " << opened.error();
      RedisClient& client = *opened->redis();
      // Asks the server itself which database this connection is in, instead of believing the
      // client's own record.
      auto info = redis_run_command(client, {"CLIENT", "INFO"});
      ASSERT_TRUE(info) << c.what << ": " << info.error();
      const std::string text = reply_to_string(*info).value_or("");
      EXPECT_NE(text.find("db=" + std::to_string(c.database)), std::string::npos) << c.what;
      // Works in one direction only: with over_tls set the client must use TLS, while without it
      // both sides are false whatever the client uses.
      EXPECT_EQ(client.connect_options().tls && c.over_tls, c.over_tls) << c.what;
      continue;
    }
    ASSERT_FALSE(opened) << c.what;
    const std::string& e = opened.error();
    // The mark "…" takes three bytes in UTF-8, so three are cut off, and rfind from position 0
    // checks that the error starts with the rest. "Falha no SSL/TLS com …" thus compares 21 bytes
    // and leaves the address and the reason open.
    if (c.error.ends_with("…"))
      EXPECT_EQ(e.rfind(c.error.substr(0, c.error.size() - 3), 0), 0u) << c.what << ": " << e;
    else EXPECT_EQ(e, c.error) << c.what;
  }
  (void)a->write_commands_read_replies({{"ACL", "DELUSER", setname_user}});
  ::unsetenv("SSL_CERT_FILE");
}

// Relays one connection from [::1] to the real server on 127.0.0.1.
class Ipv6Relay {
 public:
  // The address is zeroed, so the port asked for is 0 and the system picks a free one; getsockname
  // then reads back which it was.
  explicit Ipv6Relay(int target) {
    listen_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    socklen_t len = sizeof a;
    // Stays false on a machine without an IPv6 loopback, and the test then skips itself instead of
    // failing.
    bound_ = ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
             ::listen(listen_, 4) == 0;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin6_port);
    // Starts even when binding failed: accept4 then fails at once and the thread ends, so the
    // destructor can always join it.
    thread_ = std::thread([this, target] {
      for (;;) {
        // Connections are relayed one after the other; the next is accepted only when the last has
        // been pumped to its end.
        const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        const int s = test::connect_loopback(target);
        if (s >= 0) test::pump_both_ways(c, s);
        ::close(s);
        ::close(c);
      }
    });
  }
  // The shutdown wakes the thread out of accept4, which closing the descriptor alone would not do
  // for certain. The descriptor is closed only after the join, so the thread cannot meet its
  // number in another use.
  ~Ipv6Relay() {
    ::shutdown(listen_, SHUT_RDWR);
    thread_.join();
    ::close(listen_);
  }
  bool bound() const { return bound_; }
  std::uint16_t port() const { return port_; }

 private:
  int listen_ = -1;
  bool bound_ = false;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

TAVOLN_TEST_LABELS(RedisIpv6Redis, redis, threads);

TEST(RedisIpv6Redis, LiteralHostsConnectAndTextsBracketThem) {
  TAVOLN_REQUIRE_REDIS();
  Ipv6Relay relay(test::redis_server().port);
  if (!relay.bound()) GTEST_SKIP() << "no IPv6 loopback here";
  // The host may be written with or without brackets, and both must reach the same address.
  for (const char* host : {"::1", "[::1]"}) {
    RedisConnectOptions o = test::redis_plain_options();
    o.host = host;
    o.tls_server_name = host;
    o.port = relay.port();
    // Both rounds go through the same relay, which serves one connection at a time, so this one
    // must not outlive its round.
    auto c = redis_connect_fallback(o, 0);
    ASSERT_TRUE(c) << host << ": " << c.error();
    auto pong = (*c)->write_commands_read_replies({{"PING"}});
    ASSERT_TRUE(pong);
    EXPECT_EQ((*pong)[0], RespValue{RespSimple{"PONG"}});
    // Nothing is expected to listen on port 1, so the connection is refused. The text must read
    // [::1]:1 for both ways of writing the host: brackets are added once and never doubled.
    o.port = 1;
    auto refused = redis_connect_fallback(o, 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "Não foi possível conectar em [::1]:1: o servidor recusou a conexão (ele está no "
              "ar? a porta está certa?)")
        << host;
  }
  // Without brackets the port would read as one more group of the address. A name has no colons
  // and stays as it is.
  EXPECT_EQ(redis_address_text("::1", 6379), "[::1]:6379");
  EXPECT_EQ(redis_address_text("[fe80::1]", 6379), "[fe80::1]:6379");
  EXPECT_EQ(redis_address_text("cache.example", 6380), "cache.example:6380");
}

TAVOLN_TEST_LABELS(RedisTlsWriteRedis, redis);

// OpenSSL writes with write(): a server that hung up must fail the write, not raise SIGPIPE.
TEST(RedisTlsWriteRedis, WritingToAServerThatHungUpFailsTheCommand) {
  TAVOLN_REQUIRE_REDIS();
  test::RedisServer s = test::redis_server();
  RedisConnectOptions o = test::redis_plain_options();
  o.port = static_cast<std::uint16_t>(s.tls_port);
  // Settings without a client certificate; the CA file alone lets the server's certificate be
  // verified.
  o.tls = RedisTlsSettings{};
  o.tls->ca_file = s.ca;
  auto c = redis_connect_fallback(o, 0);
  ASSERT_TRUE(c) << c.error();
  auto id = (*c)->write_commands_read_replies({{"CLIENT", "ID"}});
  ASSERT_TRUE(id);
  // The kill comes from a second connection, so the TLS client learns of it only when it next uses
  // its socket.
  auto a = test::redis_admin_connection();
  ASSERT_TRUE(a);
  auto killed = a->write_commands_read_replies(
      {{"CLIENT", "KILL", "ID", std::to_string(reply_as_i64((*id)[0]).value_or(0))}});
  ASSERT_TRUE(killed);
  // The reply is the number of connections killed; 1 proves that the right one is gone before the
  // writes begin.
  ASSERT_EQ((*killed)[0], integer(1));
  const std::string key = "tls_hung_up_" + std::to_string(::getpid());
  bool failed = false;
  // The system may still take a write just after the kill into its buffer, so up to eight are
  // tried. Each value is 1 MiB (1 << 20 bytes), large enough for the write itself to run into the
  // closed connection. A SIGPIPE would end the program before the check below.
  for (int i = 0; i < 8 && !failed; ++i)
    failed = !(*c)->write_commands_read_replies({{"SET", key, std::string(1 << 20, 'x')}});
  EXPECT_TRUE(failed);
}

TAVOLN_TEST_LABELS(RedisRespThreeRedis, redis);

// Checks the reader against what Redis really sends in RESP3, above all that extra frames are not
// counted as replies.
TEST(RedisRespThreeRedis, HelloThreeDebugProtocolAndTrackingPushes) {
  TAVOLN_REQUIRE_REDIS();
  auto c = test::redis_admin_connection();
  ASSERT_TRUE(c);
  auto hello = c->write_commands_read_replies({{"HELLO", "3"}});
  ASSERT_TRUE(hello) << hello->size();
  // RESP2 would answer HELLO with a flat array, so a map shows that the connection has switched to
  // RESP3.
  ASSERT_TRUE(std::holds_alternative<RespMap>((*hello)[0].v));
  struct Case {
    const char* kind;
    // What the reader makes of each kind: a set becomes an array, a big number keeps its digits as
    // text, a verbatim string loses its format prefix, and an attribute or a push is dropped in
    // favour of the reply behind it.
    RespValue want;
  } cases[] = {
      {"string", bulk("Hello World")},
      {"integer", integer(12345)},
      {"double", RespValue{3.141}},
      {"bignum", RespValue{RespSimple{"1234567999999999999999999999999999999"}}},
      {"null", RespValue{RespNil{}}},
      {"array", RespValue{RespArray{integer(0), integer(1), integer(2)}}},
      {"set", RespValue{RespArray{integer(0), integer(1), integer(2)}}},
      {"map", RespValue{RespMap{{integer(0), RespValue{false}},
                                {integer(1), RespValue{true}},
                                {integer(2), RespValue{false}}}}},
      {"attrib", bulk("Some real reply following the attribute")},
      {"push", bulk("Some real reply following the push reply")},
      {"verbatim", bulk("This is a verbatim\nstring")},
      {"true", RespValue{true}},
      {"false", RespValue{false}},
  };
  std::vector<RedisCommand> batch;
  // Redis 7 refuses DEBUG unless its configuration allows it, so the harness's server has to be
  // set up for that.
  for (const Case& k : cases) batch.push_back({"DEBUG", "PROTOCOL", k.kind});
  // Guards the count: if a push or an attribute were taken for a reply, all later ones would move
  // by one and the last would not be PONG.
  batch.push_back({"PING"});
  auto replies = c->write_commands_read_replies(batch);
  ASSERT_TRUE(replies) << replies.error().text;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ((*replies)[i], cases[i].want) << cases[i].kind;
  EXPECT_EQ(replies->back(), RespValue{RespSimple{"PONG"}});

  // Client-side caching: our own write of a key we read sends us an invalidation push,
  // which answers none of the commands around it.
  const std::string key = "resp3_tracking_" + std::to_string(::getpid());
  // With tracking on, the GET makes the server remember that this connection has read the key,
  // which prepares the first push.
  auto tracked = c->write_commands_read_replies(
      {{"CLIENT", "TRACKING", "on"}, {"SET", key, "1"}, {"GET", key}});
  ASSERT_TRUE(tracked);
  EXPECT_EQ((*tracked)[2], bulk("1"));
  // Redis forgets a tracked key once it has announced the change. Each round's SET therefore sets
  // off a push for the GET before it, and its own GET registers the key again for the next round.
  for (int round = 0; round < 3; ++round) {
    auto after = c->write_commands_read_replies(
        {{"SET", key, std::to_string(round)}, {"GET", key}, {"ECHO", "par"}});
    ASSERT_TRUE(after);
    EXPECT_EQ((*after)[0], RespValue{RespSimple{"OK"}}) << round;
    EXPECT_EQ((*after)[1], bulk(std::to_string(round))) << round;
    // ECHO comes last so that a push taken for a reply would show here as a shifted answer.
    EXPECT_EQ((*after)[2], bulk("par")) << round;
  }
  (void)c->write_commands_read_replies({{"DEL", key}});
}

}  // namespace
}  // namespace tavoln::db
