// The key table's facts from their replies: the preview texts per type, the size and time to
// live, and the three commands each key sends.
#include "db/redis/key_meta.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {

// These helpers build replies in memory, so the tests need no server. An error is a value like the
// others here and can stand anywhere in a key's group of replies.
RespValue bulk(std::string s) { return RespValue{RespBulk{std::move(s)}}; }
RespValue integer(std::int64_t n) { return RespValue{n}; }
RespValue array(std::vector<RespValue> v) { return RespValue{RespArray(std::move(v))}; }
RespValue error(std::string s) { return RespValue{RespError{std::move(s)}}; }

TEST(KeyMetaReplies, PreviewsFromReplies) {
  const std::string s200(200, 'a');
  // Fields and values alternate in one flat array, as HSCAN returns them: 12 elements make 6
  // pairs. With a reported size of 10, the preview ends in "(+4)".
  std::vector<RespValue> hash_page;
  for (int i = 0; i < 6; ++i) {
    hash_page.push_back(bulk("f" + std::to_string(i)));
    hash_page.push_back(bulk("v" + std::to_string(i)));
  }
  struct Case {
    std::string type;
    std::vector<RespValue> replies;  // PTTL, size, preview
    // In order: size, time to live in milliseconds, preview, and whether the key is gone. A PTTL
    // of -1 leaves the time empty, while -2 also sets the last flag. The string cases show that
    // the size reply decides the ellipsis: the same 200 bytes are whole at size 200 and cut at
    // size 201.
    RedisKeyMeta meta;
  } cases[] = {
      {"string", {integer(-1), integer(200), bulk(s200)}, {200, std::nullopt, s200, false}},
      {"string", {integer(5000), integer(201), bulk(s200)}, {201, 5000, s200 + "…", false}},
      {"string", {integer(-1), integer(3), bulk("a\nb")}, {3, std::nullopt, "a\\nb", false}},
      {"hash",
       {integer(-1), integer(10), array({bulk("0"), array(hash_page)})},
       {10, std::nullopt, "f0: v0 · f1: v1 · f2: v2 · f3: v3 · f4: v4 · f5: v5 … (+4)", false}},
      {"list",
       {integer(-1), integer(2), array({bulk("x"), bulk("\xff")})},
       {2, std::nullopt, "[x, \\xff]", false}},
      {"set",
       {integer(-1), integer(3), array({bulk("0"), array({bulk("m")})})},
       {3, std::nullopt, "{m} … (+2)", false}},
      {"zset",
       {integer(-1), integer(1), array({bulk("m"), bulk("1.5")})},
       {1, std::nullopt, "m (1.5)", false}},
      {"stream", {integer(-1), integer(0), array({})}, {0, std::nullopt, "(vazio)", false}},
      {"stream",
       {integer(-1), integer(4),
        array({array({bulk("1-0"), array({bulk("a"), bulk("1"), bulk("b"), bulk("2")})})})},
       {4, std::nullopt, "última 1-0: a=1 b=2", false}},
      {"ReJSON-RL",
       {integer(-1), bulk("ReJSON-RL"), bulk("ReJSON-RL")},
       {std::nullopt, std::nullopt, "(ReJSON-RL)", false}},
      // Gone since the scan: no TTL, size 0, an empty collection.
      {"list", {integer(-2), integer(0), array({})}, {0, std::nullopt, "[]", true}},
      {"string",
       {error("WRONGTYPE x"), error("WRONGTYPE x"), error("WRONGTYPE x")},
       {std::nullopt, std::nullopt, "", false}},
      // Cut at 300 characters (not bytes).
      {"list",
       {integer(-1), integer(1), array({bulk(std::string(400, 'e'))})},
       {1, std::nullopt, "[" + std::string(299, 'e') + "…", false}},
      {"list",
       {integer(-1), integer(1), array({bulk([] {
          // Each "é" takes two bytes in UTF-8, so a cut that counted bytes would stop after about
          // half the characters expected here.
          std::string s;
          for (int i = 0; i < 400; ++i) s += "é";
          return s;
        }())})},
       {1, std::nullopt,
        [] {
          // The opening bracket counts towards the 300 characters, which leaves room for 299
          // letters. The ellipsis comes on top, and the closing bracket is lost to the cut.
          std::string s = "[";
          for (int i = 0; i < 299; ++i) s += "é";
          return s + "…";
        }(),
        false}},
  };
  for (const Case& c : cases) {
    // With a single key, the three replies of the case are its whole group.
    const std::vector<RedisKeyEntry> keys{make_key_entry(parse_key_type(c.type), "k")};
    const std::vector<RedisKeyMeta> metas = key_meta_from_replies(keys, c.replies);
    // This must stop the test on a wrong size, because metas[0] is read next and an empty result
    // has no such element.
    ASSERT_EQ(metas.size(), 1u) << c.type;
    EXPECT_EQ(metas[0], c.meta) << c.type << ": " << metas[0].preview;
  }
  // An incomplete group gives nothing.
  EXPECT_TRUE(
      key_meta_from_replies({make_key_entry(parse_key_type("list"), "k")}, {integer(1), integer(1)})
          .empty());
}

TEST(KeyMetaReplies, CommandsPerType) {
  // The hash's name holds a byte that is not valid UTF-8. It must go into the commands unchanged,
  // unlike in previews, where such a byte is shown as \xff.
  const std::vector<RedisKeyEntry> keys{make_key_entry(parse_key_type("hash"), "h\xff"),
                                        make_key_entry(parse_key_type("zset"), "z"),
                                        make_key_entry(parse_key_type("ReJSON-RL"), "j")};
  // Each key sends exactly three commands, in key order, matching the groups of three that the
  // replies are read in. A type without a size or preview command fills both places with TYPE, so
  // the keys after it stay aligned. ZRANGE includes both ends, so 0 to 5 asks for six members, as
  // many as the HSCAN count.
  const std::vector<RedisCommand> expected{
      {"PTTL", "h\xff"}, {"HLEN", "h\xff"}, {"HSCAN", "h\xff", "0", "COUNT", "6"},
      {"PTTL", "z"},     {"ZCARD", "z"},    {"ZRANGE", "z", "0", "5", "WITHSCORES"},
      {"PTTL", "j"},     {"TYPE", "j"},     {"TYPE", "j"}};
  EXPECT_EQ(key_meta_commands(keys), expected);
}

}  // namespace
}  // namespace tavoln::db
