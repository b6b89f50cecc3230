// The value panel's writes against the test servers' Redis while a second connection changes
// the key under them: deleted, renamed away, replaced by another type, expired, or deleted
// between the check and the transaction. No write makes a key anew; each is refused with the
// text the panel acts on, and what the other connection left stays as it left it.
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/redis/errors.h"
#include "db/redis/item_edits.h"
#include "db/redis/key_commands.h"
#include "db/redis/value_io.h"
#include "db/redis/watched_client_fixture.h"
#include "support/labels.h"

namespace tavoln::db {
namespace {

using Kind = db::RedisKeyType::Kind;
using Done = std::expected<void, std::string>;

using LoadedKeyWritesRedis = test_fixture::WatchedClientRedis;

TAVOLN_TEST_LABELS(LoadedKeyWritesRedis, redis);

struct Write {
  const char* name;
  std::vector<RedisCommand> setup;  // with "K" for the key
  std::function<Done(RedisClient&, const std::string&)> run;
};

RedisCommand with_key(RedisCommand c, const std::string& key) {
  for (std::string& part : c)
    if (part == "K") part = key;
  return c;
}

std::vector<Write> panel_writes() {
  const RedisKeyType hash{Kind::Hash, {}}, list{Kind::List, {}}, set{Kind::Set, {}},
      zset{Kind::ZSet, {}}, stream{Kind::Stream, {}}, string{Kind::String, {}};
  auto item = [](std::optional<CollectionItem> edited, std::string first, std::string second,
                 RedisKeyType type, bool head = false) {
    return [=](RedisClient& c, const std::string& k) {
      return write_collection_item(c, {edited, first, second, type, k, head});
    };
  };
  auto remove = [](CollectionItem i) {
    return [=](RedisClient& c, const std::string& k) { return remove_collection_item(c, k, i); };
  };
  const RedisCommand hset{"HSET", "K", "f", "v"}, rpush{"RPUSH", "K", "x"}, sadd{"SADD", "K", "m"},
      zadd{"ZADD", "K", "1", "m"}, xadd{"XADD", "K", "1-1", "f", "v"};
  return {
      {"string save",
       {{"SET", "K", "old", "PX", "600000"}},
       [](RedisClient& c, const std::string& k) { return save_string_value(c, k, "new"); }},
      {"hash field set", {hset}, item(CollectionField{"f", "v"}, "f", "v2", hash)},
      {"hash field rename", {hset}, item(CollectionField{"f", "v"}, "g", "v", hash)},
      {"hash field add", {hset}, item(std::nullopt, "n", "1", hash)},
      {"hash field remove", {hset}, remove(CollectionField{"f", "v"})},
      {"list set", {rpush}, item(CollectionIndexed{0, "x"}, "y", "", list)},
      {"list push head", {rpush}, item(std::nullopt, "y", "", list, true)},
      {"list push tail", {rpush}, item(std::nullopt, "y", "", list)},
      {"list remove", {rpush}, remove(CollectionIndexed{0, "x"})},
      {"set add", {sadd}, item(std::nullopt, "n", "", set)},
      {"set change", {sadd}, item(CollectionMember{"m"}, "n", "", set)},
      {"set remove", {sadd}, remove(CollectionMember{"m"})},
      {"zset add", {zadd}, item(std::nullopt, "n", "2", zset)},
      {"zset score", {zadd}, item(CollectionScored{"m", "1"}, "m", "5", zset)},
      {"zset remove", {zadd}, remove(CollectionScored{"m", "1"})},
      {"stream add", {xadd}, item(std::nullopt, "f", "v", stream)},
      {"stream remove", {xadd}, remove(CollectionEntry{"1-1", {}})},
      {"ttl set",
       {hset},
       [=](RedisClient& c, const std::string& k) { return set_key_ttl(c, k, 100, hash); }},
      {"ttl remove",
       {hset},
       [=](RedisClient& c, const std::string& k) { return set_key_ttl(c, k, std::nullopt, hash); }},
      {"string ttl set",
       {{"SET", "K", "old"}},
       [=](RedisClient& c, const std::string& k) { return set_key_ttl(c, k, 100, string); }},
  };
}

TEST_F(LoadedKeyWritesRedis, WritesToAKeyChangedUnderThePanelAreRefused) {
  enum class Rival { Delete, Rename, Retype, Expire, DeleteBetween };
  const struct {
    Rival rival;
    const char* name;
  } rivals[] = {{Rival::Delete, "delete"},
                {Rival::Rename, "rename"},
                {Rival::Retype, "retype"},
                {Rival::Expire, "expire"},
                {Rival::DeleteBetween, "delete between check and write"}};
  int n = 0;
  for (const Write& w : panel_writes()) {
    for (const auto& r : rivals) {
      SCOPED_TRACE(std::string(w.name) + " / " + r.name);
      const std::string key = prefix + "k" + std::to_string(++n);
      const std::string moved = key + ":moved";
      for (const RedisCommand& c : w.setup) ask(with_key(c, key));
      // The rival's key: another type under the name (a set for a string, else a string).
      const bool was_string = w.setup.front().front() == "SET";
      switch (r.rival) {
        case Rival::Delete: ask({"DEL", key}); break;
        case Rival::Rename: ask({"RENAME", key, moved}); break;
        case Rival::Retype:
          ask({"DEL", key});
          ask(was_string ? RedisCommand{"SADD", key, "theirs"}
                         : RedisCommand{"SET", key, "theirs"});
          break;
        case Rival::Expire: {
          ask({"PEXPIRE", key, "1"});
          // The expiry is the server's: wait until it no longer has the key.
          for (int i = 0; i < 5000 && number({"EXISTS", key}) != 0; ++i) ::usleep(1000);
          ASSERT_EQ(number({"EXISTS", key}), 0);
          break;
        }
        case Rival::DeleteBetween:
          between = [&] { ask({"DEL", key}); };
          readings = 0;
          armed = true;
          break;
      }
      const Done done = w.run(*client, key);
      armed = false;
      between = nullptr;
      ASSERT_FALSE(done);
      if (r.rival == Rival::Retype) {
        EXPECT_EQ(done.error(), kRedisKeyRetypedText);
        EXPECT_EQ(text({"TYPE", key}), was_string ? "set" : "string");
        EXPECT_EQ(number({"PTTL", key}), -1);
      } else {
        EXPECT_EQ(done.error(), kRedisKeyGoneText);
        EXPECT_EQ(number({"EXISTS", key}), 0) << "the write made the key anew";
      }
      if (r.rival == Rival::Rename) {
        // The renamed key is as the rival left it: one item, its old value.
        EXPECT_EQ(number({"EXISTS", moved}), 1);
        const std::string type = text({"TYPE", moved});
        if (type == "string") {
          EXPECT_EQ(text({"GET", moved}), "old");
        } else if (type == "hash") {
          EXPECT_EQ(text({"HGET", moved, "f"}), "v");
          EXPECT_EQ(number({"HLEN", moved}), 1);
        }
      }
      // Nothing is left watched: the connection's next transaction runs.
      ask({"SADD", prefix + "after", "m"});
      auto after = write_collection_item(
          *client, {std::nullopt, key, "", RedisKeyType{Kind::Set, {}}, prefix + "after", false});
      EXPECT_TRUE(after) << (after ? "" : after.error());
      EXPECT_EQ(number({"SISMEMBER", prefix + "after", key}), 1);
    }
  }
}

// The same writes on the key as loaded still apply, and a save keeps the string's expiry.
TEST_F(LoadedKeyWritesRedis, WritesToTheKeyAsLoadedApply) {
  int n = 0;
  for (const Write& w : panel_writes()) {
    SCOPED_TRACE(w.name);
    const std::string key = prefix + "ok" + std::to_string(++n);
    for (const RedisCommand& c : w.setup) ask(with_key(c, key));
    const Done done = w.run(*client, key);
    EXPECT_TRUE(done) << (done ? "" : done.error());
  }
  EXPECT_EQ(text({"GET", prefix + "ok1"}), "new");
  EXPECT_GT(number({"PTTL", prefix + "ok1"}), 0);
}

}  // namespace
}  // namespace tavoln::db
