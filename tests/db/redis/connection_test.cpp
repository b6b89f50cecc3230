// Redis connections against the harness's Redis 7: password and ACL logins, database
// selection, pipelined batches with binary arguments, TLS with and without a client
// certificate, the plain-text retry of "prefer" for a server without TLS (and never after a
// failed certificate check), and the wording of refusals.
#include "db/redis/connection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "db/redis/errors.h"
#include "support/labels.h"
#include "support/loopback.h"
#include "support/redis_connect.h"
#include "support/servers.h"

namespace tavoln::db {
namespace {

TEST(RedisErrorTexts, CodesAndKnownMessages) {
  struct Case {
    const char* reply;
    std::string want;
  } cases[] = {
      {"WRONGTYPE Operation against a key holding the wrong kind of value",
       "A chave guarda outro tipo de valor (ex.: um hash, não um texto)"},
      {"MOVED 3999 127.0.0.1:6381",
       "A chave fica em outro nó do cluster (MOVED 3999 127.0.0.1:6381). O modo cluster ainda não é suportado"},
      {"NOPERM this user has no permissions",
       "Sem permissão (ACL do usuário): NOPERM this user has no permissions"},
      {"ERR unknown command 'FOO', with args beginning with: ",
       "Comando desconhecido: unknown command 'FOO', with args beginning with: "},
      {"ERR AUTH <password> called without any password configured for the default user. Are you sure your configuration is correct?",
       "O servidor não tem senha: deixe o campo de senha vazio"},
      {"ERR DB index is out of range", "Esse banco não existe no servidor"},
      {"WRONGPASS invalid username-password pair or user is disabled.",
       "Usuário ou senha incorretos"},
      {"ERR syntax error", "ERR syntax error"},
      {"wrongtype lower case", "wrongtype lower case"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(redis_error_text(c.reply), c.want) << c.reply;
  EXPECT_EQ(redis_io_error_text({RedisIoKind::TimedOut, "x"}), "o servidor não respondeu a tempo");
  EXPECT_EQ(redis_io_error_text({RedisIoKind::UnexpectedEof, "o servidor fechou a conexão"}),
            "a conexão com o servidor caiu");
  EXPECT_EQ(
      redis_io_error_text({RedisIoKind::InvalidData, "Resposta inválida do servidor: linha vazia"}),
      "Resposta inválida do servidor: linha vazia");
}

TEST(RedisCommandEncoding, ArraysOfBulkStrings) {
  EXPECT_EQ(encode_redis_commands({{"SET", "", "a\r\nb"}, {"PING"}}),
            "*3\r\n$3\r\nSET\r\n$0\r\n\r\n$4\r\na\r\nb\r\n*1\r\n$4\r\nPING\r\n");
}

RedisTlsSettings tls_settings(bool with_client_cert) {
  test::RedisServer s = test::redis_server();
  RedisTlsSettings t;
  t.ca_file = s.ca;
  if (with_client_cert) {
    t.cert_file = s.client_cert;
    t.key_file = s.client_key;
  }
  return t;
}

TAVOLN_TEST_LABELS(RedisConnectionRedis, redis);

TEST(RedisConnectionRedis, PipelinedBatchWithBinaryValuesInTheSelectedDatabase) {
  TAVOLN_REQUIRE_REDIS();
  auto c = redis_connect_fallback(test::redis_plain_options(), 3);
  ASSERT_TRUE(c) << c.error();
  const std::string key = "tavoln:conn:" + std::to_string(::getpid());
  const std::string value("a\r\n\0b", 5);
  auto r = (*c)->write_commands_read_replies(
      {{"SET", key, value}, {"GET", key}, {"CLIENT", "GETNAME"}, {"LPUSH", key, "x"}, {"DEL", key}});
  ASSERT_TRUE(r) << r.error().text;
  ASSERT_EQ(r->size(), 5u);
  EXPECT_EQ((*r)[1], RespValue{RespBulk{value}});
  EXPECT_EQ((*r)[2], RespValue{RespBulk{"Tavoln"}});
  EXPECT_TRUE(std::holds_alternative<RespError>((*r)[3].v));  // an error reply is a value
  EXPECT_EQ((*r)[4], RespValue{std::int64_t{1}});
  // The key lived in database 3, not in 0.
  auto zero = redis_connect_fallback(test::redis_plain_options(), 0);
  ASSERT_TRUE(zero) << zero.error();
  auto seen = (*zero)->write_commands_read_replies(
      {{"SET", key, "0"}, {"SELECT", "3"}, {"EXISTS", key}, {"SELECT", "0"}, {"DEL", key}});
  ASSERT_TRUE(seen);
  EXPECT_EQ((*seen)[2], RespValue{std::int64_t{0}});
}

TEST(RedisConnectionRedis, LoginsAndTheirRefusals) {
  TAVOLN_REQUIRE_REDIS();
  test::RedisServer s = test::redis_server();
  RedisConnectOptions acl = test::redis_plain_options();
  acl.user = s.acl_user;
  acl.password = s.acl_password;
  auto ok = redis_connect_fallback(acl, 0);
  ASSERT_TRUE(ok) << ok.error();
  auto who = (*ok)->write_commands_read_replies({{"ACL", "WHOAMI"}});
  ASSERT_TRUE(who);
  EXPECT_EQ((*who)[0], RespValue{RespBulk{s.acl_user}});

  RedisConnectOptions wrong = test::redis_plain_options();
  wrong.password = "errada";
  auto refused = redis_connect_fallback(wrong, 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Usuário ou senha incorretos");

  RedisConnectOptions none = test::redis_plain_options();
  none.password.clear();
  auto noauth = redis_connect_fallback(none, 0);
  ASSERT_FALSE(noauth);
  EXPECT_EQ(noauth.error(), "O servidor pede senha: informe a senha da conexão");

  auto db = redis_connect_fallback(test::redis_plain_options(), 999);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error(), "Não foi possível entrar no banco 999: Esse banco não existe no servidor");

  RedisConnectOptions closed = test::redis_plain_options();
  closed.port = 1;
  auto refused_port = redis_connect_fallback(closed, 0);
  ASSERT_FALSE(refused_port);
  EXPECT_EQ(refused_port.error(),
            "Não foi possível conectar em " + s.host +
                ":1: o servidor recusou a conexão (ele está no ar? a porta está certa?)");
}

TEST(RedisConnectionRedis, TlsWithAndWithoutClientCertificate) {
  TAVOLN_REQUIRE_REDIS();
  test::RedisServer s = test::redis_server();
  for (bool cert : {false, true}) {
    RedisConnectOptions o = test::redis_plain_options();
    o.port = static_cast<std::uint16_t>(s.tls_port);
    o.tls = tls_settings(cert);
    auto c = redis_connect_fallback(o, 0);
    ASSERT_TRUE(c) << cert << ": " << c.error();
    EXPECT_TRUE((*c)->uses_tls());
    auto pong = (*c)->write_commands_read_replies({{"PING"}});
    ASSERT_TRUE(pong);
    EXPECT_EQ((*pong)[0], RespValue{RespSimple{"PONG"}});
  }
  // A name the certificate does not carry fails the host check, not the chain.
  RedisConnectOptions other = test::redis_plain_options();
  other.port = static_cast<std::uint16_t>(s.tls_port);
  other.tls = tls_settings(false);
  other.tls_server_name = "outro.example";
  auto bad = redis_connect_fallback(other, 0);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("Falha no SSL/TLS com ", 0), 0u) << bad.error();
  other.tls->verify_host = false;
  EXPECT_TRUE(redis_connect_fallback(other, 0));
  // An address is checked against the certificate's IP names (it names 127.0.0.1 only).
  other.tls->verify_host = true;
  other.tls_server_name = "127.0.0.2";
  EXPECT_FALSE(redis_connect_fallback(other, 0));
  other.tls_server_name = "127.0.0.1";
  EXPECT_TRUE(redis_connect_fallback(other, 0));
  // Without the CA the chain cannot be verified.
  RedisConnectOptions no_ca = test::redis_plain_options();
  no_ca.port = static_cast<std::uint16_t>(s.tls_port);
  no_ca.tls = RedisTlsSettings{};
  EXPECT_FALSE(redis_connect_fallback(no_ca, 0));
}

TEST(RedisConnectionRedis, PreferredTlsNeverRetriesInPlainTextAfterAFailedCertificateCheck) {
  TAVOLN_REQUIRE_REDIS();
  test::RedisServer s = test::redis_server();
  // An unverifiable chain on the TLS port fails in the TLS layer, preferred or required.
  for (bool prefer : {false, true}) {
    RedisConnectOptions o = test::redis_plain_options();
    o.port = static_cast<std::uint16_t>(s.tls_port);
    o.tls = RedisTlsSettings{};
    o.tls_fallback = prefer;
    auto c = redis_connect_fallback(o, 0);
    ASSERT_FALSE(c) << prefer;
    EXPECT_EQ(c.error().rfind("Falha no SSL/TLS com ", 0), 0u) << prefer << ": " << c.error();
    EXPECT_NE(c.error().find("certificate"), std::string::npos) << c.error();
  }
  // A wrong password over working TLS is not a TLS problem: no retry.
  RedisConnectOptions wrong = test::redis_plain_options();
  wrong.port = static_cast<std::uint16_t>(s.tls_port);
  wrong.tls = tls_settings(false);
  wrong.tls_fallback = true;
  wrong.password = "errada";
  auto refused = redis_connect_fallback(wrong, 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Usuário ou senha incorretos");
}

// Relays a client to the real plain-text server at `target`, but answers a TLS hello at once
// as Redis does when the hello holds a line break (otherwise Redis waits for one): an error
// line.
void relay_answering_tls_hello(int target, int c) {
  unsigned char first = 0;
  if (recv(c, &first, 1, MSG_PEEK) != 1) return;
  if (first == 0x16) {
    const std::string reply = "-ERR unknown command '\x16\x03\x01', with args beginning with: \r\n";
    send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
    return;
  }
  const int s = test::connect_loopback(target);
  if (s < 0) return;
  test::pump_both_ways(c, s);
  close(s);
}

TEST(RedisConnectionRedis, PreferredTlsRetriesInPlainTextWhenTheServerHasNoTls) {
  TAVOLN_REQUIRE_REDIS();
  const int target = test::redis_server().port;
  test::LoopbackServer relay([target](int c, int) { relay_answering_tls_hello(target, c); });
  for (bool prefer : {false, true}) {
    RedisConnectOptions o = test::redis_plain_options();
    o.port = static_cast<std::uint16_t>(relay.port());
    o.tls = tls_settings(false);
    o.tls_fallback = prefer;
    auto c = redis_connect_fallback(o, 0);
    ASSERT_EQ(c.has_value(), prefer) << (c ? "" : c.error());
    if (!c) {
      EXPECT_EQ(c.error().rfind("Falha no SSL/TLS com ", 0), 0u) << c.error();
      continue;
    }
    EXPECT_FALSE((*c)->uses_tls());
    auto pong = (*c)->write_commands_read_replies({{"PING"}});
    ASSERT_TRUE(pong);
    EXPECT_EQ((*pong)[0], RespValue{RespSimple{"PONG"}});
  }
}

// The real plain Redis stays silent on a TLS hello (it waits for a line break the hello has
// not got): "prefer" learns from a plain PING on a second connection that nothing speaks TLS
// there, instead of waiting out the connect limit, and retries in plain text; the TLS port
// still answers the hello and keeps TLS, preferred or not.
TEST(RedisConnectionRedis, PreferredTlsOnThePlainServerRetriesAtOnce) {
  TAVOLN_REQUIRE_REDIS();
  test::RedisServer s = test::redis_server();
  RedisConnectOptions o = test::redis_plain_options();
  o.tls = tls_settings(false);
  o.tls_fallback = true;
  bool without_tls = false;
  auto tls_try = redis_connect(o, 0, o.tls, &without_tls);
  ASSERT_FALSE(tls_try);
  EXPECT_EQ(tls_try.error(), "Falha no SSL/TLS com " + s.host + ":" + std::to_string(s.port) +
                                 ": o servidor não usa SSL/TLS nessa porta")
      << "the hello's answer was waited for";
  EXPECT_TRUE(without_tls);
  auto c = redis_connect_fallback(o, 0);
  ASSERT_TRUE(c) << c.error();
  EXPECT_FALSE((*c)->uses_tls());
  for (bool prefer : {false, true}) {
    RedisConnectOptions t = test::redis_plain_options();
    t.port = static_cast<std::uint16_t>(s.tls_port);
    t.tls = tls_settings(false);
    t.tls_fallback = prefer;
    auto secure = redis_connect_fallback(t, 0);
    ASSERT_TRUE(secure) << prefer << ": " << secure.error();
    EXPECT_TRUE((*secure)->uses_tls());
  }
}

}  // namespace
}  // namespace tavoln::db
