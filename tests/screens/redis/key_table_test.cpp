// Key table texts (time to live, size, previews from replies, the row cells) and the pure
// parts of a load step: the MATCH pattern, the keyspace counts and the database labels.
#include "screens/redis/key_table.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "screens/redis/key_scan.h"

namespace tavoln::ui {
namespace {

using db::RespValue;

RespValue bulk(std::string s) { return RespValue{db::RespBulk{std::move(s)}}; }
RespValue integer(std::int64_t n) { return RespValue{n}; }
RespValue array(std::vector<RespValue> v) { return RespValue{db::RespArray(std::move(v))}; }
RespValue error(std::string s) { return RespValue{db::RespError{std::move(s)}}; }

TEST(KeyTableTexts, TtlAndSize) {
  const std::pair<std::int64_t, const char*> ttl[] = {{0, "0 s"},
                                                      {1, "1 s"},
                                                      {59000, "59 s"},
                                                      {59001, "1 min 00 s"},
                                                      {3599000, "59 min 59 s"},
                                                      {3600000, "1 h 00 min"},
                                                      {86400000, "1 d 00 h"},
                                                      {90061000, "1 d 01 h"}};
  for (const auto& [ms, text] : ttl) EXPECT_EQ(format_ttl(ms), text) << ms;
  const db::RedisKeyType str = db::parse_key_type("string"), list = db::parse_key_type("list");
  const std::tuple<db::RedisKeyType, std::uint64_t, const char*> size[] = {
      {str, 1023, "1023 B"}, {str, 1024, "1.0 KB"},
      {str, 1536, "1.5 KB"}, {str, 1048576, "1.0 MB"},
      {list, 0, "0 itens"},  {list, 1, "1 item"},
      {list, 2, "2 itens"},  {db::parse_key_type("ReJSON-RL"), 5, ""}};
  for (const auto& [type, n, text] : size) EXPECT_EQ(format_key_size(type, n), text) << n;
}

TEST(KeyTableTexts, PreviewsFromReplies) {
  const std::string s200(200, 'a');
  std::vector<RespValue> hash_page;
  for (int i = 0; i < 6; ++i) {
    hash_page.push_back(bulk("f" + std::to_string(i)));
    hash_page.push_back(bulk("v" + std::to_string(i)));
  }
  struct Case {
    std::string type;
    std::vector<RespValue> replies;  // PTTL, size, preview
    KeyMeta meta;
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
          std::string s;
          for (int i = 0; i < 400; ++i) s += "é";
          return s;
        }())})},
       {1, std::nullopt,
        [] {
          std::string s = "[";
          for (int i = 0; i < 299; ++i) s += "é";
          return s + "…";
        }(),
        false}},
  };
  for (const Case& c : cases) {
    const std::vector<KeyEntry> keys{make_key_entry(db::parse_key_type(c.type), "k")};
    const std::vector<KeyMeta> metas = key_meta_from_replies(keys, c.replies);
    ASSERT_EQ(metas.size(), 1u) << c.type;
    EXPECT_EQ(metas[0], c.meta) << c.type << ": " << metas[0].preview;
  }
  // An incomplete group gives nothing.
  EXPECT_TRUE(key_meta_from_replies({make_key_entry(db::parse_key_type("list"), "k")},
                                    {integer(1), integer(1)})
                  .empty());
}

TEST(KeyTableTexts, CommandsPerType) {
  const std::vector<KeyEntry> keys{make_key_entry(db::parse_key_type("hash"), "h\xff"),
                                   make_key_entry(db::parse_key_type("zset"), "z"),
                                   make_key_entry(db::parse_key_type("ReJSON-RL"), "j")};
  const std::vector<db::RedisCommand> expected{
      {"PTTL", "h\xff"}, {"HLEN", "h\xff"}, {"HSCAN", "h\xff", "0", "COUNT", "6"},
      {"PTTL", "z"},     {"ZCARD", "z"},    {"ZRANGE", "z", "0", "5", "WITHSCORES"},
      {"PTTL", "j"},     {"TYPE", "j"},     {"TYPE", "j"}};
  EXPECT_EQ(key_meta_commands(keys), expected);
}

TEST(KeyTableTexts, RowCells) {
  const KeyEntry key = make_key_entry(db::parse_key_type("string"), "bin\x01");
  const KeyTableRow waiting = key_table_row(3, key, nullptr);
  EXPECT_EQ(waiting, (KeyTableRow{3, "bin\\x01", "STR", "…", "", "", false, false}));
  const KeyMeta forever{12, std::nullopt, "olá", false};
  EXPECT_EQ(key_table_row(3, key, &forever),
            (KeyTableRow{3, "bin\\x01", "STR", "olá", "12 B", "—", true, false}));
  const KeyMeta expiring{std::nullopt, 61000, "", false};
  EXPECT_EQ(key_table_row(0, make_key_entry(db::parse_key_type("MBbloom--"), "b"), &expiring),
            (KeyTableRow{0, "b", "MBBLOO", "", "", "1 min 01 s", true, true}));
}

TEST(KeyScanPattern, FromTheFilterText) {
  const std::pair<const char*, const char*> cases[] = {
      {"  user  ", "*user*"}, {"user:*", "user:*"}, {"a]b\\c", "*a\\]b\\\\c*"}, {"", "*"},
      {" \t ", "*"},          {"k?y", "k?y"},       {"[ab]x", "[ab]x"}};
  for (const auto& [filter, pattern] : cases) EXPECT_EQ(key_scan_pattern(filter), pattern);
}

TEST(KeyScanCounts, KeyspaceAndDatabaseLabels) {
  const auto counts = parse_keyspace(
      "# Keyspace\r\ndb0:keys=1,expires=0,avg_ttl=0\r\ndb+3:keys=+25,expires=1\r\n"
      "dbx:keys=4\r\ndb5:expires=2\r\ndb7:expires=1,keys=9,keys=10\r\nother:keys=3\r\n");
  EXPECT_EQ(counts,
            (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{0, 1}, {3, 25}, {7, 9}}));
  EXPECT_EQ(database_labels(4, counts),
            (std::vector<std::string>{"db0 · 1 chave", "db1", "db2", "db3 · 25 chaves"}));
  EXPECT_EQ(database_labels(1000, {}).size(), 256u);
  EXPECT_EQ(database_labels(1, {{0, 0}}), std::vector<std::string>{"db0 · 0 chaves"});
}

TEST(KeyTypes, NamesTagsAndDisplayText) {
  for (const char* name : {"string", "hash", "list", "set", "zset", "stream", "ReJSON-RL"})
    EXPECT_EQ(db::key_type_name(db::parse_key_type(name)), name);
  EXPECT_EQ(db::parse_key_type("none").kind, db::RedisKeyType::Kind::Other);
  EXPECT_EQ(db::key_type_tag(db::parse_key_type("zset")), "ZSET");
  EXPECT_EQ(db::key_type_tag(db::parse_key_type("rejson-rl")), "JSON");
  const std::pair<std::string, std::string> display[] = {
      {"user:1", "user:1"},
      {"tab\there", "tab\there"},
      {"olá", "olá"},
      {"a\"b", "a\"b"},
      {"a\nb\"\\", "a\\nb\\\"\\\\"},
      {std::string("\0\x7f\xff", 3), "\\x00\\x7f\\xff"},
      {"\xc3(", "\\xc3("},
      {"\xc2\x85", "\\xc2\\x85"},
  };
  for (const auto& [bytes, text] : display) EXPECT_EQ(db::bytes_display_text(bytes), text) << text;
}

}  // namespace
}  // namespace tavoln::ui
