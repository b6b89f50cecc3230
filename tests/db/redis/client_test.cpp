// Opening Redis targets through open_connection against the harness's Redis: the probe's
// server information, TLS modes with the target's files, and what the probe makes of the
// replies of other server kinds.
#include "db/redis/client.h"

#include <gtest/gtest.h>

#include "db/open.h"
#include "support/servers.h"

namespace tavoln::db {
namespace {

RespValue bulk(std::string s) { return RespValue{RespBulk{std::move(s)}}; }

TEST(RedisServerInfoFromProbe, KindsVersionsClusterAndDatabases) {
  struct Case {
    std::string info;
    RespValue databases;
    RedisServerKind kind;
    std::string version;
    std::uint32_t count;
  } cases[] = {
      {"# Server\r\nredis_version:7.0.15\r\n", RespValue{RespArray{bulk("databases"), bulk("16")}}, RedisServerKind::Redis, "7.0.15", 16},
      {"# Server\r\nredis_version:7.2.4\r\ndragonfly_version:df-v1.14.0\r\n", RespValue{RespArray{bulk("databases"), bulk("0")}}, RedisServerKind::Dragonfly, "1.14.0", 1},
      {"dragonfly_version:1.2\r\n", RespValue{RespArray{bulk("databases"), bulk("100000")}}, RedisServerKind::Dragonfly, "1.2", 10000},
      {"server_name:Valkey\r\nredis_version:7.2.4\r\n", RespValue{RespError{"ERR unknown command"}}, RedisServerKind::Valkey, "7.2.4", 16},
      {"valkey_version:8.0.1\r\nredis_version:7.2.4\r\n", RespValue{RespArray{}}, RedisServerKind::Valkey, "8.0.1", 16},
      {"redis_version:6.3.4\r\nexecutable:/usr/bin/keydb-server\r\n", RespValue{RespMap{{bulk("databases"), RespValue{std::int64_t{4}}}}}, RedisServerKind::KeyDb, "6.3.4", 4},
      {"# Server\r\n", RespValue{RespNil{}}, RedisServerKind::Redis, "", 16},
  };
  for (const Case& c : cases) {
    RedisServerInfo info = redis_server_info({bulk(c.info), bulk("cluster_enabled:0\r\n"), c.databases});
    EXPECT_EQ(info.kind, c.kind) << c.info;
    EXPECT_EQ(info.version, c.version) << c.info;
    EXPECT_EQ(info.databases, c.count) << c.info;
    EXPECT_FALSE(info.cluster);
  }
  EXPECT_TRUE(redis_server_info({bulk(""), bulk("# Cluster\r\ncluster_enabled:1\r\n"), RespValue{RespNil{}}}).cluster);
}

RedisConfig target() {
  test::RedisServer s = test::redis_server();
  RedisConfig c;
  c.host = s.host;
  c.port = static_cast<std::uint16_t>(s.port);
  c.database = 2;
  return c;
}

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
  EXPECT_EQ(client.server().databases, 16u);
  EXPECT_EQ(client.database(), 2u);
  EXPECT_EQ(client.config(), target());
  EXPECT_GE(client.control_socket(), 0);
  auto r = client.exchange({{"CLIENT", "INFO"}});
  ASSERT_TRUE(r) << r.error();
  const std::string info = reply_to_string((*r)[0]).value_or("");
  EXPECT_NE(info.find("db=2"), std::string::npos) << info;
  EXPECT_NE(info.find("name=Tavoln"), std::string::npos) << info;

  auto wrong = open_connection(target(), false, ConnectionSecrets{"errada", ""});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "Usuário ou senha incorretos");
}

TEST(OpenRedisRedis, TlsModesWithTheTargetFiles) {
  TAVOLN_REQUIRE_REDIS();
  test::RedisServer s = test::redis_server();
  RedisConfig t = target();
  t.port = static_cast<std::uint16_t>(s.tls_port);
  struct Case { SslMode mode; SslFiles files; bool opens; } cases[] = {
      {SslMode::Require, {}, true},  // any certificate without a CA
      {SslMode::VerifyCa, {}, false},  // the test CA is no system root
      {SslMode::VerifyCa, {s.ca, std::nullopt, std::nullopt}, true},
      {SslMode::VerifyFull, {s.ca, s.client_cert, s.client_key}, true},
  };
  for (const Case& c : cases) {
    t.ssl = c.mode;
    t.ssl_files = c.files;
    auto opened = open_connection(t, false, ConnectionSecrets{s.password, ""});
    EXPECT_EQ(opened.has_value(), c.opens) << static_cast<int>(c.mode) << (opened ? "" : ": " + opened.error());
  }
  t.ssl = SslMode::VerifyFull;
  t.ssl_files = SslFiles{s.ca, s.client_cert, std::nullopt};
  auto no_key = open_connection(t, false, ConnectionSecrets{s.password, ""});
  ASSERT_FALSE(no_key);
  EXPECT_EQ(no_key.error(), "Informe também a chave privada do certificado do cliente");
}

}  // namespace
}  // namespace tavoln::db
