// The key commands against the test servers' Redis: a new key per type with its TTL, a create
// that a second connection races between the check and the transaction, RENAMENX onto a taken
// name, TTL changes and 1 200 keys deleted in batches. Each test keeps to names under a prefix
// of its own and removes them.
#include "db/redis/key_commands.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/redis/watched_client_fixture.h"
#include "support/labels.h"

namespace tavoln::db {
namespace {

using Kind = db::RedisKeyType::Kind;

using KeyCommandsRedis = test_fixture::WatchedClientRedis;

TAVOLN_TEST_LABELS(KeyCommandsRedis, redis);

// The cases run first because their keys stay in place: the refusal checks after the loop reuse
// the name ending in 0, which the first case created as an empty string.
TEST_F(KeyCommandsRedis, CreatesEachTypeWithItsFirstItemAndTtl) {
  struct Case {
    Kind kind;
    std::string first, second;
    std::optional<std::uint64_t> seconds;
    // The read command is a template for the key name. A one-word command gets the name appended,
    // so {"GET"} becomes GET name; a longer one holds an empty slot at index 1, so {"HGET", "",
    // "f"} becomes HGET name f.
    db::RedisCommand read;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {Kind::String, "", "", std::nullopt, {"GET"}, ""},
      {Kind::String, "v", "", 60, {"GET"}, "v"},
      {Kind::Hash, "f", "v", 60, {"HGET", "", "f"}, "v"},
      {Kind::List, "a", "", std::nullopt, {"LINDEX", "", "0"}, "a"},
      {Kind::Set, "m", "", 60, {"SISMEMBER", "", "m"}, "1"},
      {Kind::ZSet, "m", "2,5", std::nullopt, {"ZSCORE", "", "m"}, "2.5"},
      {Kind::Stream, "f", "v", 60, {"XLEN"}, "1"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = prefix + std::to_string(n++);
    auto done = create_key(*client, {name, c.first, c.second, {c.kind, {}}, c.seconds});
    ASSERT_TRUE(done) << name << ": " << done.error();
    db::RedisCommand read = c.read;
    if (read.size() == 1) read.push_back(name);
    else read[1] = name;
    EXPECT_EQ(text(read), c.expected) << name;
    const std::int64_t ttl = number({"TTL", name});
    // A range, because the server's countdown has already started when TTL is asked. Without
    // seconds the reply must be exactly -1, which Redis gives for a key that exists and has no
    // expiry; a missing key would give -2.
    if (c.seconds) EXPECT_TRUE(ttl > 0 && ttl <= 60) << name << " " << ttl;
    else EXPECT_EQ(ttl, -1) << name;
  }
  // A taken name ends at the check; a type outside the six and a bad score send nothing.
  auto taken = create_key(*client, {prefix + "0", "x", "", {}, std::nullopt});
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "Já existe uma chave com esse nome");
  auto other = create_key(*client, {prefix + "o", "x", "", {Kind::Other, "ReJSON-RL"}, {}});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "Não dá para criar chaves do tipo ReJSON-RL");
  auto score = create_key(*client, {prefix + "z", "m", "dez", {Kind::ZSet, {}}, {}});
  ASSERT_FALSE(score);
  // EXISTS counts the names it finds, so 0 proves that both refused creates left no key behind.
  EXPECT_EQ(number({"EXISTS", prefix + "o", prefix + "z"}), 0);
}

// Another client creates the name after the check: the transaction must not run, and neither
// the first item nor the EXPIRE reach that client's key.
TEST_F(KeyCommandsRedis, CreateRacedByASecondConnectionReportsTheKeyExists) {
  // Each rival command leaves index 1 empty for the name. Its single value, "theirs", differs from
  // the "mine" that create_key brings, so the checks below can tell whose write is in the key.
  const std::vector<std::pair<Kind, db::RedisCommand>> cases = {
      {Kind::String, {"SET", "", "theirs"}},
      {Kind::Hash, {"HSET", "", "theirs", "1"}},
      {Kind::List, {"RPUSH", "", "theirs"}},
      {Kind::Set, {"SADD", "", "theirs"}},
  };
  int n = 0;
  for (const auto& [kind, rival_write] : cases) {
    const std::string name = prefix + std::to_string(n++);
    db::RedisCommand write = rival_write;
    write[1] = name;
    bool raced = false;
    // The hook holds raced and write by reference, and both end with this pass of the loop. That
    // is why armed goes back to false right after create_key returns, before the follow-up create
    // runs on the same client.
    between = [&] {
      raced = true;
      ask(write);
    };
    readings = 0;
    armed = true;
    // The 3600 seconds are there to be noticed: had the EXPIRE reached the rival's key, TTL would
    // be near 3600 instead of -1.
    auto done = create_key(*client, {name, "mine", "2", {kind, {}}, 3600});
    armed = false;
    ASSERT_TRUE(raced) << "the second connection wrote between the check and the transaction";
    ASSERT_FALSE(done) << name;
    EXPECT_EQ(done.error(), "Já existe uma chave com esse nome");
    EXPECT_EQ(number({"TTL", name}), -1) << name << ": no EXPIRE on their key";
    const std::string type = text({"TYPE", name});
    // A string is compared by value, since a SET would have replaced it. For the collections a
    // count of 1 is enough: "mine" landing beside "theirs" would make it 2.
    if (type == "string") EXPECT_EQ(text({"GET", name}), "theirs");
    else if (type == "hash") EXPECT_EQ(number({"HLEN", name}), 1);
    else if (type == "list") EXPECT_EQ(number({"LLEN", name}), 1);
    else EXPECT_EQ(number({"SCARD", name}), 1);
    // The connection is clean again: the next create works.
    auto next = create_key(*client, {name + "b", "v", "", {}, std::nullopt});
    EXPECT_TRUE(next) << next.error();
  }
}

TEST_F(KeyCommandsRedis, RenameNeverOverwrites) {
  ask({"SET", prefix + "a", "A"});
  ask({"SET", prefix + "b", "B"});
  // RENAMENX answers a taken target with the integer 0, not with an error reply, so the refusal
  // has to come from reading that number. Both values are then read back to show that neither key
  // moved.
  auto onto_taken = rename_key(*client, prefix + "a", prefix + "b");
  ASSERT_FALSE(onto_taken);
  EXPECT_EQ(onto_taken.error(), "Já existe uma chave com esse nome");
  EXPECT_EQ(text({"GET", prefix + "a"}), "A");
  EXPECT_EQ(text({"GET", prefix + "b"}), "B");
  // The line break in the new name must arrive as part of the key, so the value is read back under
  // exactly that name.
  auto moved = rename_key(*client, prefix + "a", prefix + "c\n");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(text({"GET", prefix + "c\n"}), "A");
  EXPECT_EQ(number({"EXISTS", prefix + "a"}), 0);
  // Renaming a key that does not exist has to come back as a failure too.
  EXPECT_FALSE(rename_key(*client, prefix + "gone", prefix + "d"));
}

TEST_F(KeyCommandsRedis, TtlIsSetAndRemoved) {
  ask({"SET", prefix + "k", "v"});
  ASSERT_TRUE(set_key_ttl(*client, prefix + "k", 3600));
  // The margin of 600 seconds keeps a slow run from failing the check.
  EXPECT_GT(number({"TTL", prefix + "k"}), 3000);
  // No seconds means the expiry is removed and the key stays: TTL then gives -1, not the -2 of a
  // missing key.
  ASSERT_TRUE(set_key_ttl(*client, prefix + "k", std::nullopt));
  EXPECT_EQ(number({"TTL", prefix + "k"}), -1);
  auto gone = set_key_ttl(*client, prefix + "missing", 60);
  ASSERT_FALSE(gone) << "an EXPIRE that found no key is no success";
  EXPECT_EQ(gone.error(), "A chave não existe mais (recarregue a lista)");
}

TEST_F(KeyCommandsRedis, DeletesTwelveHundredKeysInBatches) {
  std::vector<std::string> names;
  // One MSET carries all 1200 name and value pairs, which saves a round trip per key.
  db::RedisCommand mset{"MSET"};
  for (int i = 0; i < 1200; ++i) {
    names.push_back(prefix + std::to_string(i));
    mset.insert(mset.end(), {names.back(), "v"});
  }
  ask(mset);
  // MSET sets all its keys or none, so finding the first, a middle and the last name is enough to
  // know the setup worked.
  ASSERT_EQ(number({"EXISTS", names.front(), names[600], names.back()}), 3);
  ASSERT_TRUE(delete_keys(*client, names));
  std::int64_t left = 0;
  // The names are counted in groups of 400 (0 to 399, 400 to 799, 800 to 1199) and the counts
  // added up, so a single surviving key anywhere makes left nonzero.
  for (std::size_t i = 0; i < names.size(); i += 400) {
    db::RedisCommand exists{"EXISTS"};
    for (std::size_t j = i; j < i + 400 && j < names.size(); ++j) exists.push_back(names[j]);
    left += number(exists);
  }
  EXPECT_EQ(left, 0);
}

// The sizes sit on both sides of the limit: 500 names still fit one command, and the 501st opens a
// second one holding a single name.
TEST(KeyDeleteBatches, SplitsAtFiveHundred) {
  const std::vector<std::pair<std::size_t, std::vector<std::size_t>>> cases = {
      {1, {1}}, {500, {500}}, {501, {500, 1}}, {1200, {500, 500, 200}}};
  for (const auto& [count, sizes] : cases) {
    // Every name is the same "k", so the expected sizes also require that repeated names are kept
    // and not merged.
    std::vector<std::string> names(count, "k");
    std::vector<std::size_t> got;
    for (const db::RedisCommand& c : delete_batches(names)) {
      EXPECT_EQ(c.front(), "UNLINK");
      // One is taken off for the command word, which leaves the number of keys.
      got.push_back(c.size() - 1);
    }
    EXPECT_EQ(got, sizes) << count;
  }
}

}  // namespace
}  // namespace tavoln::db
