// The watched-transaction tests' fixture: a client whose clock runs `between` at the start of
// its second exchange, a second connection (`rival`) writing meanwhile, and names under a
// prefix of each test's own, removed afterwards. Used by the key command and item edit tests.
#pragma once

#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "db/redis/client.h"
#include "support/redis_connect.h"
#include "support/servers.h"

namespace tavoln::db::test_fixture {

class WatchedClientRedis : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_REDIS();
    prefix = "watch" + std::to_string(::getpid()) + ":" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ":";
    // The clock runs `between` once, on its third reading: the start of the second exchange
    // of a create (after WATCH and EXISTS, before the transaction).
    auto opened = db::open_redis_client(test::redis_plain_options(), config(), [this] {
      if (armed && ++readings == 3 && between) between();
      return std::chrono::steady_clock::time_point{};
    });
    ASSERT_TRUE(opened) << opened.error();
    client = *opened;
    rival = test::redis_admin_connection();
    ASSERT_TRUE(rival);
  }
  void TearDown() override {
    if (client) test::drop_redis_keys(*client, prefix + "*");
  }
  static db::RedisConfig config() {
    const test::RedisServer s = test::redis_server();
    db::RedisConfig c;
    c.host = s.host;
    c.port = static_cast<std::uint16_t>(s.port);
    return c;
  }
  db::RespValue ask(const db::RedisCommand& command) {
    auto r = rival->write_commands_read_replies({command});
    EXPECT_TRUE(r);
    return r ? (*r)[0] : db::RespValue{};
  }
  std::int64_t number(const db::RedisCommand& command) {
    return db::reply_as_i64(ask(command)).value_or(-99);
  }
  std::string text(const db::RedisCommand& command) {
    return db::reply_to_string(ask(command)).value_or("(nil)");
  }

  std::string prefix;
  std::shared_ptr<db::RedisClient> client;
  std::unique_ptr<db::RedisConnection> rival;
  std::atomic<bool> armed = false;
  std::atomic<int> readings = 0;
  std::function<void()> between;
};

}  // namespace tavoln::db::test_fixture
