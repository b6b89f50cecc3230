// Descriptions and short names of targets.
#include "store/identity.h"

#include <gtest/gtest.h>

namespace tavoln {
namespace {

// Checks the one-line description and the short name built from a connection target; this helper
// supplies the tunnel whose user, host and port end a description.
SshConfig tunnel(std::string user, std::string host, std::uint16_t port) {
  return SshConfig{std::move(host), port, std::move(user), SshPassword{}, std::nullopt, 60};
}

TEST(DescribeTarget, NamesTheTargetAndItsTunnel) {
  EXPECT_EQ(describe_target(
                PgConfig{"h", 5432, "u", "d", SslMode::Prefer, {}, tunnel("ops", "gw", 22), false}),
            "u@h:5432/d \u00B7 via SSH ops@gw:22");
  EXPECT_EQ(describe_target(RedisConfig{"h", 6379, "", 1, SslMode::Disable, {}, {}, false}),
            "h:6379/1");
  EXPECT_EQ(describe_target(SqliteTarget{"/a/b.db", false}), "/a/b.db");
  EXPECT_EQ(target_short_name(SqliteTarget{"/a/b.db", false}), "b.db");
  // Nothing follows the last slash, so the whole path is the short name instead of an empty one.
  EXPECT_EQ(target_short_name(SqliteTarget{"/a/b/", false}), "/a/b/");
  // An empty database name is returned as it is, with no fallback to host and port.
  EXPECT_EQ(target_short_name(MysqlConfig{"h", 1, "u", "", SslMode::Prefer, {}, {}, false}), "");
  EXPECT_EQ(target_short_name(RedisConfig{"cache", 6380, "", 0, SslMode::Disable, {}, {}, false}),
            "cache:6380");
}

}  // namespace
}  // namespace tavoln
