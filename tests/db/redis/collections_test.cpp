// Collection pages against the harness's Redis 7: lists read in pages of 200 with their
// positions, a hash scan that ends at its first cursor, stream pages after "(" and the last
// id, sorted-set scores as the server wrote them, a key of the wrong type, and replies with
// an odd number of strings. Each test uses keys under a prefix of its own.
#include "db/redis/collections.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "db/open.h"
#include "db/redis/client.h"
#include "support/labels.h"
#include "support/redis_connect.h"
#include "support/servers.h"

namespace tavoln::db {
namespace {

// Gives each test a client and a key prefix made of the process id and the test's name, such as
// "tcol4711:WrongTypeAndNotACollection:", so runs that share the server do not meet each other's
// keys.
class RedisCollectionsRedis : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_REDIS();
    client = tavoln::test::redis_test_client();
    ASSERT_TRUE(client);
    prefix = "tcol" + std::to_string(::getpid()) + ":" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ":";
    // Process ids are used again, so keys may be left from a run that ended before its TearDown.
    test::drop_redis_keys(*client, prefix + "*");
  }
  void TearDown() override {
    // GoogleTest calls TearDown also after SetUp was skipped or failed, and then there may be no
    // client.
    if (client) test::drop_redis_keys(*client, prefix + "*");
  }
  // A failed ASSERT leaves only this helper, not the test that called it; the test is marked as
  // failed but goes on.
  void run(RedisCommand command) {
    auto r = redis_run_command(*client, std::move(command));
    ASSERT_TRUE(r) << r.error();
    // An error reply arrives as a value, so a successful call does not yet mean that the server
    // accepted the command.
    ASSERT_FALSE(std::holds_alternative<RespError>(r->v)) << std::get<RespError>(r->v).text;
  }
  // Every page from the start; the sizes of the pages and all items.
  std::vector<std::size_t> read_all(const std::string& key, const RedisKeyType& type,
                                    std::vector<CollectionItem>& items) {
    std::vector<std::size_t> sizes;
    PageMarker at = PageStart{};
    // Stops a marker chain that never ends. 100 pages are far more than the longest key here
    // needs, so reaching the limit shows up as wrong page sizes.
    for (int guard = 0; guard < 100; ++guard) {
      auto page = load_collection_page(*client, key, type, at);
      // EXPECT and a break instead of ASSERT, which cannot be used in a function that returns a
      // value.
      EXPECT_TRUE(page) << page.error();
      if (!page) break;
      sizes.push_back(page->items.size());
      for (auto& i : page->items) items.push_back(std::move(i));
      if (!page->next) break;
      at = *page->next;
    }
    return sizes;
  }
  std::shared_ptr<RedisClient> client;
  std::string prefix;
};

TAVOLN_TEST_LABELS(RedisCollectionsRedis, redis);

TEST_F(RedisCollectionsRedis, ListsReadInPagesOf200WithTheirPositions) {
  struct Case {
    std::size_t length;
    // A full page always promises another, since the reader cannot know that nothing follows: 200
    // items give a page of 200 and an empty one, while 199 end at once. 450 items give 200, 200
    // and 50.
    std::vector<std::size_t> pages;
  } cases[] = {{200, {200, 0}}, {450, {200, 200, 50}}, {0, {0}}, {199, {199}}};
  for (const Case& c : cases) {
    const std::string key = prefix + "list" + std::to_string(c.length);
    // Pushes in batches of 100, so for 450 the last one holds v400 to v449. For length 0 nothing
    // is pushed and the key does not exist, which reads as one empty page.
    for (std::size_t i = 0; i < c.length; i += 100) {
      RedisCommand push{"RPUSH", key};
      for (std::size_t j = i; j < std::min(c.length, i + 100); ++j)
        push.push_back("v" + std::to_string(j));
      run(push);
    }
    std::vector<CollectionItem> items;
    EXPECT_EQ(read_all(key, parse_key_type("list"), items), c.pages) << c.length;
    ASSERT_EQ(items.size(), c.length);
    for (std::size_t i = 0; i < items.size(); ++i) {
      // Positions run on across pages: the first item of the second page must be 200 with "v200",
      // not 0.
      EXPECT_EQ(std::get<CollectionIndexed>(items[i]),
                (CollectionIndexed{i, "v" + std::to_string(i)}));
    }
  }
  // The second page of a list of 200 is asked from 200.
  auto first =
      load_collection_page(*client, prefix + "list200", parse_key_type("list"), PageStart{});
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->next);
  EXPECT_EQ(*first->next, PageMarker{PageOffset{200}});
}

TEST_F(RedisCollectionsRedis, AHashWhoseFirstCursorIsZeroHasNoFurtherPage) {
  const std::string small = prefix + "small";
  RedisCommand hset{"HSET", small};
  // Redis keeps a small hash in a compact form that a scan returns whole with cursor 0, whatever
  // count was asked for. The 120 fields therefore come in one page.
  for (int i = 0; i < 120; ++i) {
    hset.push_back("f" + std::to_string(i));
    // The length 2 is needed: built from the bare literal, the string would end before the NUL.
    // Field f7 holds "v", a NUL and "7".
    hset.push_back(std::string("v\0", 2) + std::to_string(i));
  }
  run(hset);
  auto page = load_collection_page(*client, small, parse_key_type("hash"), PageStart{});
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->items.size(), 120u);
  EXPECT_FALSE(page->next);
  // Looks only at the start of the value, because a scan promises no order and the first item may
  // be any field.
  EXPECT_EQ(std::get<CollectionField>(page->items[0]).value.substr(0, 2), std::string("v\0", 2));

  // A big hash is read to its end by its cursors, every field once or more.
  const std::string big = prefix + "big";
  for (int i = 0; i < 1000; i += 250) {
    RedisCommand h{"HSET", big};
    for (int j = i; j < i + 250; ++j) {
      h.push_back("f" + std::to_string(j));
      h.push_back("x");
    }
    run(h);
  }
  std::vector<CollectionItem> items;
  const auto sizes = read_all(big, parse_key_type("hash"), items);
  // More than one page proves that the cursors were really followed.
  EXPECT_GT(sizes.size(), 1u);
  // A scan may return a field twice, so the distinct names are counted; 1000 of them mean that
  // none was lost.
  std::set<std::string> fields;
  for (const auto& i : items) fields.insert(std::get<CollectionField>(i).field);
  EXPECT_EQ(fields.size(), 1000u);
}

// The ids are set by hand, 1-1 to 1-n, so the last id of the first page is known to be 1-200.
TEST_F(RedisCollectionsRedis, StreamPagesStartAfterTheLastIdRead) {
  // Both lengths fill the first page and so get a marker; the second page then holds 0 entries for
  // 200 and 1 for 201.
  for (std::size_t n : {200u, 201u}) {
    const std::string key = prefix + "s" + std::to_string(n);
    for (std::size_t i = 1; i <= n; ++i)
      run({"XADD", key, "1-" + std::to_string(i), "k", std::to_string(i)});
    auto first = load_collection_page(*client, key, parse_key_type("stream"), PageStart{});
    ASSERT_TRUE(first) << first.error();
    ASSERT_EQ(first->items.size(), 200u);
    ASSERT_TRUE(first->next);
    EXPECT_EQ(*first->next, PageMarker{PageAfterId{"1-200"}});
    auto second = load_collection_page(*client, key, parse_key_type("stream"), *first->next);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->items.size(), n - 200) << "exclusive of 1-200";
    // A page with fewer than 200 entries, even an empty one, ends the stream.
    EXPECT_FALSE(second->next);
    if (n == 201) {
      EXPECT_EQ(std::get<CollectionEntry>(second->items[0]),
                (CollectionEntry{"1-201", {{"k", "201"}}}));
    }
  }
}

TEST_F(RedisCollectionsRedis, SortedSetScoresStayTheServersText) {
  const std::string key = prefix + "z";
  // "top" is added before "three" but must come after it, as the page follows the scores and not
  // the order of adding.
  run({"ZADD", key, "-inf", "low", "1.5", "mid", "inf", "top", "3", "three"});
  auto page = load_collection_page(*client, key, parse_key_type("zset"), PageStart{});
  ASSERT_TRUE(page) << page.error();
  // Scores are compared as text: "3" must not turn into "3.0", nor "inf" into a number.
  std::vector<CollectionItem> want = {
      CollectionScored{"low", "-inf"}, CollectionScored{"mid", "1.5"},
      CollectionScored{"three", "3"}, CollectionScored{"top", "inf"}};
  EXPECT_EQ(page->items, want);
  EXPECT_FALSE(page->next);
}

TEST_F(RedisCollectionsRedis, WrongTypeAndNotACollection) {
  const std::string key = prefix + "str";
  run({"SET", key, "x"});
  // The key holds a string but is asked for as a list, so the server's refusal is what comes back,
  // put into the user's words.
  auto wrong = load_collection_page(*client, key, parse_key_type("list"), PageStart{});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "A chave guarda outro tipo de valor (ex.: um hash, não um texto)");
  // These types have no pages at all, so the answer depends on the type given and not on what the
  // key holds.
  for (const char* type : {"string", "rejson-rl", ""}) {
    auto page = load_collection_page(*client, key, parse_key_type(type), PageStart{});
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error(), "Esta chave não é uma coleção");
  }
  // A missing key reads as an empty page.
  auto none = load_collection_page(*client, prefix + "none", parse_key_type("set"), PageStart{});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->items.empty());
  EXPECT_FALSE(none->next);
}

RespValue bulk(std::string s) { return RespValue{RespBulk{std::move(s)}}; }
RespValue array(std::vector<RespValue> v) { return RespValue{RespArray{std::move(v)}}; }

// Calls the step that turns a reply into a page directly, with replies made by hand, since a real
// server would not send these odd ones.
TEST(RedisCollectionsReplies, OddCountsGiveTheLastNameAnEmptyValue) {
  struct Case {
    const char* type;
    // The marker the page was asked with. A list counts its positions from it: from 400 the two
    // items become 400 and 401.
    PageMarker from;
    // Values of an unexpected kind do not fail the page: a nil set member and an integer in a list
    // become empty strings, while a score sent as the double 2.5 becomes "2.5".
    RespValue reply;
    // An unpaired last name keeps its place with an empty value, as "b" does here, and a stream
    // entry that has only its id gets no fields.
    std::vector<CollectionItem> items;
    // For scans the cursor in the reply decides, not the page's size: "17" leads to cursor 17,
    // while 0 and the unreadable "x" end the reading. The other kinds end here because their pages
    // are not full.
    std::optional<PageMarker> next;
  } cases[] = {
      {"hash",
       PageCursor{9},
       array({bulk("17"), array({bulk("a"), bulk("1"), bulk("b")})}),
       {CollectionField{"a", "1"}, CollectionField{"b", ""}},
       PageCursor{17}},
      {"hash",
       PageStart{},
       array({RespValue{std::int64_t{0}}, array({bulk("a")})}),
       {CollectionField{"a", ""}},
       std::nullopt},
      {"set",
       PageStart{},
       array({bulk("x"), array({bulk("m"), RespValue{RespNil{}}})}),
       {CollectionMember{"m"}, CollectionMember{""}},
       std::nullopt},
      {"stream",
       PageStart{},
       array({array({bulk("1-1"), array({bulk("a"), bulk("1"), bulk("b")})}), array({bulk("1-2")})}),
       {CollectionEntry{"1-1", {{"a", "1"}, {"b", ""}}}, CollectionEntry{"1-2", {}}},
       std::nullopt},
      {"zset",
       PageOffset{400},
       array({bulk("m"), RespValue{2.5}, bulk("n")}),
       {CollectionScored{"m", "2.5"}, CollectionScored{"n", ""}},
       std::nullopt},
      {"list",
       PageOffset{400},
       array({bulk("a"), RespValue{std::int64_t{5}}}),
       {CollectionIndexed{400, "a"}, CollectionIndexed{401, ""}},
       std::nullopt},
      {"list", PageStart{}, RespValue{RespNil{}}, {}, std::nullopt},
  };
  for (Case& c : cases) {
    CollectionPage page = collection_page_from_reply(parse_key_type(c.type), c.from, c.reply);
    EXPECT_EQ(page.items, c.items) << c.type;
    EXPECT_EQ(page.next, c.next) << c.type;
  }
}

}  // namespace
}  // namespace tavoln::db
