// Connections to the plain port of the test Redis (tests/servers/start): the options a test
// client starts from, a client opened as the program opens one, a client that never reaches a
// server, a connection for setting up and watching keys, and clearing a test's keys. Test
// thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "db/open.h"
#include "db/redis/client.h"
#include "db/redis/connection.h"
#include "db/redis/resp.h"
#include "support/servers.h"

namespace tavoln::test {

inline db::RedisConnectOptions redis_plain_options() {
  RedisServer s = redis_server();
  db::RedisConnectOptions o;
  o.host = s.host;
  o.tls_server_name = s.host;
  o.port = static_cast<std::uint16_t>(s.port);
  o.password = s.password;
  return o;
}

// Opened as the home screen opens a Redis connection; null (and the test failed) when the
// server cannot be reached.
inline std::shared_ptr<db::RedisClient> redis_test_client(std::uint32_t database = 0,
                                                          bool read_only = false) {
  const RedisServer s = redis_server();
  db::RedisConfig c;
  c.host = s.host;
  c.port = static_cast<std::uint16_t>(s.port);
  c.database = database;
  c.read_only = read_only;
  auto opened = db::open_connection(c, false, db::ConnectionSecrets{s.password, ""});
  EXPECT_TRUE(opened) << (opened ? "" : opened.error());
  return opened ? opened->redis() : nullptr;
}

// A client whose every command fails to connect (port 1), for tests without a server.
inline std::shared_ptr<db::RedisClient> unreachable_redis_client(db::RedisServerInfo server = {},
                                                                 bool read_only = false) {
  db::RedisConnectOptions options;
  options.host = "127.0.0.1";
  options.tls_server_name = options.host;
  options.port = 1;
  db::RedisConfig config;
  config.host = options.host;
  config.port = options.port;
  config.read_only = read_only;
  return std::make_shared<db::RedisClient>(nullptr, options, config, std::move(server));
}

// Logged in to database 0; null (and the test failed) when the server cannot be reached.
inline std::unique_ptr<db::RedisConnection> redis_admin_connection() {
  auto c = db::redis_connect_fallback(redis_plain_options(), 0);
  EXPECT_TRUE(c) << c.error();
  return c ? std::move(*c) : nullptr;
}

// Removes every key matching `pattern` from the client's database.
inline void drop_redis_keys(db::RedisClient& c, const std::string& pattern) {
  std::string cursor = "0";
  do {
    auto r = c.exchange({{"SCAN", cursor, "MATCH", pattern, "COUNT", "10000"}});
    if (!r) return;
    auto parts = db::reply_into_list((*r)[0]);
    if (parts.size() < 2) return;
    cursor = db::reply_to_string(parts[0]).value_or("0");
    db::RedisCommand unlink{"UNLINK"};
    for (const db::RespValue& k : db::reply_into_list(parts[1]))
      if (const auto* b = std::get_if<db::RespBulk>(&k.v)) unlink.push_back(b->bytes);
    if (unlink.size() > 1) (void)c.exchange({unlink});
  } while (cursor != "0");
}

}  // namespace tavoln::test
