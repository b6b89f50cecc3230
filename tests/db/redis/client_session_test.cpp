// What a client's session keeps across a renewed connection, against the harness's Redis 7,
// each connection dropped by CLIENT KILL from a second one: a WATCHed write is refused rather
// than sent unchecked, an earlier HELLO 3 still holds, and status and error replies longer
// than a scalar line read whole. The client's clock is the test's, for the idle ping.
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "db/redis/client.h"
#include "db/redis/errors.h"
#include "db/redis/exec.h"
#include "db/redis/keys.h"
#include "support/labels.h"
#include "support/redis_connect.h"
#include "support/servers.h"

namespace tavoln::db {
namespace {

class ClientSessionRedis : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_REDIS();
    prefix = "session" + std::to_string(::getpid()) + ":" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ":";
    const test::RedisServer s = test::redis_server();
    RedisConfig c;
    c.host = s.host;
    c.port = static_cast<std::uint16_t>(s.port);
    auto opened =
        open_redis_client(test::redis_plain_options(), c, [this] { return start + elapsed; });
    ASSERT_TRUE(opened) << opened.error();
    client = *opened;
    rival = test::redis_admin_connection();
    ASSERT_TRUE(rival);
  }
  void TearDown() override {
    if (client) test::drop_redis_keys(*client, prefix + "*");
  }
  RespValue ask(const RedisCommand& command) {
    auto r = rival->write_commands_read_replies({command});
    EXPECT_TRUE(r);
    return r ? (*r)[0] : RespValue{};
  }
  // Drops the client's connection on the server's side.
  void kill_client() {
    auto id = redis_run_command(*client, {"CLIENT", "ID"});
    ASSERT_TRUE(id) << id.error();
    ASSERT_EQ(ask({"CLIENT", "KILL", "ID", std::to_string(reply_as_i64(*id).value_or(-1))}),
              RespValue{std::int64_t{1}});
  }

  // Public for the cases' steps.
 public:
  std::string prefix;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::chrono::seconds elapsed{0};
  std::shared_ptr<RedisClient> client;
  std::unique_ptr<RedisConnection> rival;
};

TAVOLN_TEST_LABELS(ClientSessionRedis, redis);

// Between the WATCH and the transaction the connection is killed; the transaction finds that
// out on its own exchange, after an idle ping renewed the connection, or after another command
// did. In none does the write reach the server.
TEST_F(ClientSessionRedis, AWatchedWriteAfterTheConnectionWasLostIsRefused) {
  struct Case {
    const char* name;
    std::function<void(ClientSessionRedis&)> between;
  } cases[] = {
      {"killed only", [](ClientSessionRedis&) {}},
      {"idle ping renews",
       [](ClientSessionRedis& t) { t.elapsed += kRedisIdlePing + std::chrono::seconds(1); }},
      {"another command renews",
       [](ClientSessionRedis& t) {
         (void)redis_run_command(*t.client, {"PING"});  // fails on the dead connection
         auto pong = redis_run_command(*t.client, {"PING"});
         ASSERT_TRUE(pong) << pong.error();
       }},
  };
  const RedisKeyType string_type{RedisKeyType::Kind::String, {}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = prefix + c.name;
    ask({"SET", key, "old"});
    const std::uint64_t reconnects = client->reconnect_count();
    auto read = redis_watch_loaded(*client, key, string_type, {{"GET", key}});
    ASSERT_TRUE(read) << read.error();
    kill_client();
    c.between(*this);
    auto wrote = redis_exec_watched(*client, {{"SET", key, "new"}}, kRedisKeyBusyText);
    ASSERT_FALSE(wrote) << "the write went out unchecked";
    EXPECT_EQ(wrote.error(), kRedisWatchLostText);
    EXPECT_EQ(ask({"GET", key}), RespValue{RespBulk{"old"}});
    EXPECT_GT(client->reconnect_count(), reconnects);
    // The refusal ends the watch: the next write is checked anew and lands.
    ASSERT_TRUE(redis_watch_loaded(*client, key, string_type));
    auto again = redis_exec_watched(*client, {{"SET", key, "new"}}, kRedisKeyBusyText);
    EXPECT_TRUE(again) << again.error();
    EXPECT_EQ(ask({"GET", key}), RespValue{RespBulk{"new"}});
  }
}

// A transaction without a WATCH before it runs on a renewed connection as before.
TEST_F(ClientSessionRedis, AnUnwatchedTransactionIsNotRefused) {
  const std::string key = prefix + "plain";
  kill_client();
  (void)redis_run_command(*client, {"PING"});
  auto ran = redis_exec_transaction(*client, {{"SET", key, "v"}});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(ask({"GET", key}), RespValue{RespBulk{"v"}});
}

// A renewed connection speaks RESP3 again after HELLO 3, and RESP2 again after HELLO 2.
TEST_F(ClientSessionRedis, Hello3HoldsAcrossAReconnect) {
  const std::string key = prefix + "h";
  ask({"HSET", key, "f", "v"});
  const RespValue as_map{RespMap{RespPair{RespValue{RespBulk{"f"}}, RespValue{RespBulk{"v"}}}}};
  const RespValue as_array{RespArray{RespValue{RespBulk{"f"}}, RespValue{RespBulk{"v"}}}};
  ASSERT_TRUE(redis_run_command(*client, {"HELLO", "3"}));
  EXPECT_EQ(client->protocol(), 3);
  EXPECT_EQ(redis_run_command(*client, {"HGETALL", key}), as_map);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    kill_client();
    (void)redis_run_command(*client, {"PING"});  // the dead connection's failure
    EXPECT_EQ(redis_run_command(*client, {"HGETALL", key}), as_map);
    EXPECT_EQ(client->protocol(), 3);
  }
  ASSERT_TRUE(redis_run_command(*client, {"HELLO", "2"}));
  kill_client();
  (void)redis_run_command(*client, {"PING"});
  EXPECT_EQ(redis_run_command(*client, {"HGETALL", key}), as_array);
  EXPECT_EQ(client->protocol(), 2);
}

// A script's status or error reply of any length reads whole, and the connection stays.
TEST_F(ClientSessionRedis, LongStatusAndErrorRepliesReadWhole) {
  const std::uint64_t reconnects = client->reconnect_count();
  for (const int n : {0, 1, 65533, 65536, 70000, 1 << 20}) {
    SCOPED_TRACE(n);
    const std::string rep = "string.rep('x', " + std::to_string(n) + ")";
    auto status =
        redis_run_command(*client, {"EVAL", "return redis.status_reply(" + rep + ")", "0"});
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(*status, RespValue{RespSimple{std::string(static_cast<std::size_t>(n), 'x')}});
    auto error = redis_run_command(
        *client, {"EVAL", "return redis.error_reply('ERR ' .. " + rep + ")", "0"});
    ASSERT_TRUE(error) << error.error();
    const auto* e = std::get_if<RespError>(&error->v);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text, "ERR " + std::string(static_cast<std::size_t>(n), 'x'));
  }
  EXPECT_EQ(client->reconnect_count(), reconnects);
}

}  // namespace
}  // namespace tavoln::db
