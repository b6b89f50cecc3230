// The guarded transaction after WATCH against the harness's Redis 7: a nil EXEC (a watched
// key changed on another connection) reads as "not run" and changes nothing; an untouched key
// runs it.
#include <gtest/gtest.h>
#include <unistd.h>

#include "db/open.h"
#include "db/redis/client.h"
#include "db/redis/exec.h"
#include "support/labels.h"
#include "support/redis_connect.h"
#include "support/servers.h"

namespace tavoln::db {
namespace {

TAVOLN_TEST_LABELS(RedisExecWatchedRedis, redis);

TEST(RedisExecWatchedRedis, ANilExecRunsNothing) {
  TAVOLN_REQUIRE_REDIS();
  auto client = tavoln::test::redis_test_client();
  auto other = tavoln::test::redis_test_client();
  ASSERT_TRUE(client && other);
  const std::string key = "twatch" + std::to_string(::getpid());
  for (bool changed : {true, false}) {
    ASSERT_TRUE(redis_run_command(*client, {"SET", key, "a"}));
    ASSERT_TRUE(redis_run_command(*client, {"WATCH", key}));
    if (changed) {
      ASSERT_TRUE(redis_run_command(*other, {"SET", key, "b"}));
    }
    auto ran = redis_exec_transaction(*client, {{"SET", key, "mine"}});
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->has_value(), !changed);
    auto now = redis_run_command(*other, {"GET", key});
    ASSERT_TRUE(now);
    EXPECT_EQ(reply_to_string(*now), changed ? "b" : "mine");
  }
  ASSERT_TRUE(redis_run_command(*client, {"DEL", key}));
}

}  // namespace
}  // namespace tavoln::db
