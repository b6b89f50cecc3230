// The database the client follows through transactions, against the harness's Redis 7 on a
// database of its own: a SELECT queued inside MULTI counts only once EXEC ran it, so a
// reconnect after DISCARD, a nil EXEC or a failed SELECT goes back to the database in use.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "db/redis/client.h"
#include "support/labels.h"
#include "support/redis_connect.h"
#include "support/servers.h"

namespace tavoln::db {
namespace {

TAVOLN_TEST_LABELS(RedisClientMultiRedis, redis);

// The database the server has the client's connection on.
std::string server_db(RedisClient& client) {
  auto info = redis_run_command(client, {"CLIENT", "INFO"});
  if (!info) return "error: " + info.error();
  const std::string text = reply_to_string(*info).value_or("");
  const std::size_t at = text.find(" db=");
  return at == std::string::npos ? text : text.substr(at + 4, text.find(' ', at + 4) - at - 4);
}

TEST(RedisClientMultiRedis, QueuedSelectCountsOnlyWhenExecRanIt) {
  TAVOLN_REQUIRE_REDIS();
  test::RedisServer s = test::redis_server();
  RedisConfig config;
  config.host = s.host;
  config.port = static_cast<std::uint16_t>(s.port);
  config.database = 9;
  auto opened = open_redis_client(test::redis_plain_options(), config);
  ASSERT_TRUE(opened) << opened.error();
  RedisClient& client = **opened;
  const std::string key = "client_multi:" + std::to_string(::getpid());
  struct Case {
    const char* what;
    std::vector<RedisCommand> batch;
    std::uint32_t database;
    bool in_multi = false;  // the connection waits for EXEC or DISCARD: nothing else to ask
  };
  const std::vector<Case> cases = {
      {"discarded", {{"MULTI"}, {"SELECT", "3"}, {"DISCARD"}}, 9},
      {"queued, not yet run", {{"MULTI"}, {"SELECT", "3"}}, 9, true},
      {"then discarded", {{"DISCARD"}}, 9},
      {"aborted by a bad command", {{"MULTI"}, {"SELECT", "3"}, {"NOSUCH"}, {"EXEC"}}, 9},
      {"out of range inside EXEC", {{"MULTI"}, {"SELECT", "99999"}, {"EXEC"}}, 9},
      {"run by EXEC", {{"MULTI"}, {"PING"}, {"SELECT", "8"}, {"EXEC"}}, 8},
      {"back outside MULTI", {{"SELECT", "9"}}, 9},
      {"nil EXEC after a WATCHed change", {{"WATCH", key}, {"MULTI"}, {"SELECT", "8"}, {"EXEC"}}, 9},
      {"RESET", {{"SELECT", "8"}, {"RESET"}}, 0},
      {"AUTH after RESET, then SELECT", {{"AUTH", s.password}, {"SELECT", "9"}}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what).starts_with("nil EXEC")) {
      // Another connection changes the key between WATCH and EXEC.
      ASSERT_TRUE(redis_run_pipeline(client, {c.batch[0], c.batch[1], c.batch[2]}));
      auto admin = test::redis_admin_connection();
      ASSERT_NE(admin, nullptr);
      ASSERT_TRUE(admin->write_commands_read_replies({{"SELECT", "9"}, {"SET", key, "x"}}));
      auto exec = redis_run_pipeline(client, {c.batch[3]});
      ASSERT_TRUE(exec);
      EXPECT_EQ(exec->front(), RespValue{RespNil{}});
      ASSERT_TRUE(admin->write_commands_read_replies({{"SELECT", "9"}, {"DEL", key}}));
    } else {
      ASSERT_TRUE(redis_run_pipeline(client, c.batch));
    }
    EXPECT_EQ(client.database(), c.database);
    // RESET logged the connection out: no reconnect check.
    if (c.in_multi || c.database == 0) continue;
    EXPECT_EQ(server_db(client), std::to_string(c.database));
    // A reconnect goes to the same database.
    cancel_running_command(client);
    EXPECT_EQ(server_db(client), std::to_string(c.database));
  }
}

}  // namespace
}  // namespace tavoln::db
