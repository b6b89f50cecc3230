// Connections to the plain port of the test Redis (tests/servers/start): the options a test
// client starts from, and a connection for setting up and watching keys. Test thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "db/redis/connection.h"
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

// Logged in to database 0; null (and the test failed) when the server cannot be reached.
inline std::unique_ptr<db::RedisConnection> redis_admin_connection() {
  auto c = db::redis_connect_fallback(redis_plain_options(), 0);
  EXPECT_TRUE(c) << c.error();
  return c ? std::move(*c) : nullptr;
}

}  // namespace tavoln::test
