// The score text ZADD receives, and the collection item writes against the test servers' Redis:
// items added and changed (a hash field renamed without overwriting, members and scores replaced),
// and a list element written only where it was loaded, also when a second connection changes it
// between the check and the write.
#include "db/redis/item_edits.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/redis/watched_client_fixture.h"
#include "support/labels.h"

namespace tavoln::db {
namespace {

using Kind = db::RedisKeyType::Kind;

using ItemEditsRedis = test_fixture::WatchedClientRedis;

TAVOLN_TEST_LABELS(ItemEditsRedis, redis);

TEST(ItemScoreText, Scores) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"10", "10"},
      {" 2,5 ", "2.5"},
      {"INF", "inf"},
      {"+Inf", "+inf"},
      {"-inf", "-inf"},
      {"1e3", "1e3"},
      {"-1.5E-3", "-1.5E-3"},
      {"+7", "+7"},
      {".5", ".5"},
      {"5.", "5."},
      {"nan", std::nullopt},
      {"ten", std::nullopt},
      {"infinity", std::nullopt},
      {"1e400", std::nullopt},
      {"", std::nullopt},
      {"1,2,3", std::nullopt},
      {"0x10", std::nullopt},
      {"1e", std::nullopt},
      {".", std::nullopt},
  };
  for (const auto& [typed, want] : cases) {
    auto r = normalize_score(typed);
    if (want) {
      ASSERT_TRUE(r) << typed;
      EXPECT_EQ(*r, *want) << typed;
    } else {
      ASSERT_FALSE(r) << typed << " gave " << *r;
      EXPECT_EQ(r.error(), "A pontuação precisa ser um número (ex.: 10 ou 2.5)");
    }
  }
}

TEST_F(ItemEditsRedis, ItemsAreAddedAndChanged) {
  const std::string h = prefix + "h", l = prefix + "l", s = prefix + "s", z = prefix + "z";
  ask({"HSET", h, "a", "1", "b", "2"});
  ask({"RPUSH", l, "x", "y", "z"});
  ask({"SADD", s, "m"});
  ask({"ZADD", z, "1", "m"});
  const db::RedisKeyType hash{Kind::Hash, {}}, list{Kind::List, {}}, set{Kind::Set, {}},
      zset{Kind::ZSet, {}};
  // Adding.
  ASSERT_TRUE(write_collection_item(*client, {std::nullopt, "c", "3", hash, h, false}));
  ASSERT_TRUE(write_collection_item(*client, {std::nullopt, "w", "", list, l, true}));
  ASSERT_TRUE(write_collection_item(*client, {std::nullopt, "n", "2,5", zset, z, false}));
  EXPECT_EQ(text({"HGET", h, "c"}), "3");
  EXPECT_EQ(text({"LINDEX", l, "0"}), "w");
  EXPECT_EQ(text({"ZSCORE", z, "n"}), "2.5");
  auto onto_string = write_collection_item(*client, {std::nullopt, "v", "", {}, h, false});
  ASSERT_FALSE(onto_string);
  EXPECT_EQ(onto_string.error(), "Esta chave não é uma coleção");
  // Changing: a field renamed onto another refused, onto a new one moved.
  auto clash =
      write_collection_item(*client, {db::CollectionField{"a", "1"}, "b", "9", hash, h, false});
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error(), "Já existe um campo com esse nome");
  ASSERT_TRUE(
      write_collection_item(*client, {db::CollectionField{"a", "1"}, "a2", "9", hash, h, false}));
  EXPECT_EQ(number({"HEXISTS", h, "a"}), 0);
  EXPECT_EQ(text({"HGET", h, "a2"}), "9");
  ASSERT_TRUE(write_collection_item(*client, {db::CollectionMember{"m"}, "m2", "", set, s, false}));
  EXPECT_EQ(number({"SISMEMBER", s, "m2"}), 1);
  EXPECT_EQ(number({"SCARD", s}), 1);
  ASSERT_TRUE(
      write_collection_item(*client, {db::CollectionScored{"m", "1"}, "m", "7", zset, z, false}));
  EXPECT_EQ(text({"ZSCORE", z, "m"}), "7");
  auto entry = write_collection_item(
      *client, {db::CollectionEntry{"1-0", {}}, "f", "v", {Kind::Stream, {}}, prefix + "x", false});
  ASSERT_FALSE(entry);
  EXPECT_EQ(entry.error(), "As entradas de um stream não mudam: apague e acrescente outra");
}

// The list is now w x y z. An item loaded as index 2 = "y" is written there while it holds
// "y"; after a second connection pushed to the head, index 2 holds "x" and the write is
// refused instead of overwriting the wrong element.
TEST_F(ItemEditsRedis, ListItemIsWrittenOnlyWhereItWasLoaded) {
  const std::string l = prefix + "l";
  const db::RedisKeyType list{Kind::List, {}};
  ask({"RPUSH", l, "w", "x", "y", "z"});
  ASSERT_TRUE(
      write_collection_item(*client, {db::CollectionIndexed{2, "y"}, "Y", "", list, l, false}));
  EXPECT_EQ(text({"LINDEX", l, "2"}), "Y");
  ask({"LPUSH", l, "new"});
  auto moved =
      write_collection_item(*client, {db::CollectionIndexed{2, "Y"}, "Y2", "", list, l, false});
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(),
            "A lista mudou desde que foi carregada: recarregue o valor e tente de novo");
  EXPECT_EQ(text({"LINDEX", l, "3"}), "Y");
  EXPECT_EQ(text({"LINDEX", l, "2"}), "x");
  // A change between the check and the write aborts it as well.
  bool raced = false;
  between = [&] {
    raced = true;
    ask({"LSET", l, "3", "theirs"});
  };
  readings = 0;
  armed = true;
  auto late =
      write_collection_item(*client, {db::CollectionIndexed{3, "Y"}, "mine", "", list, l, false});
  armed = false;
  ASSERT_TRUE(raced);
  ASSERT_FALSE(late);
  EXPECT_EQ(text({"LINDEX", l, "3"}), "theirs");
}

}  // namespace
}  // namespace tavoln::db
