// The pure parts of a key listing step: the MATCH pattern of a filter text and the key counts
// of an INFO keyspace text.
#include "db/redis/key_scan.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {

TEST(KeyScanPattern, FromTheFilterText) {
  const std::pair<const char*, const char*> cases[] = {
      {"  user  ", "*user*"}, {"user:*", "user:*"}, {"a]b\\c", "*a\\]b\\\\c*"}, {"", "*"},
      {" \t ", "*"},          {"k?y", "k?y"},       {"[ab]x", "[ab]x"}};
  for (const auto& [filter, pattern] : cases) EXPECT_EQ(key_scan_pattern(filter), pattern);
}

TEST(KeyScanCounts, Keyspace) {
  const auto counts = parse_keyspace(
      "# Keyspace\r\ndb0:keys=1,expires=0,avg_ttl=0\r\ndb+3:keys=+25,expires=1\r\n"
      "dbx:keys=4\r\ndb5:expires=2\r\ndb7:expires=1,keys=9,keys=10\r\nother:keys=3\r\n");
  EXPECT_EQ(counts,
            (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{0, 1}, {3, 25}, {7, 9}}));
}

}  // namespace
}  // namespace tavoln::db
