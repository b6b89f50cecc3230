// Escapes and display texts of byte strings, typed escapes, the redis-cli style rendering of
// replies, key types with their tags and labels, TYPE pairing and INFO fields.
#include "db/redis/resp_text.h"

#include <gtest/gtest.h>

#include "db/redis/keys.h"

namespace tavoln::db {
namespace {

RespValue bulk(std::string s) { return RespValue{RespBulk{std::move(s)}}; }
// The parameter type turns an int literal such as 5 into std::int64_t before RespValue is built,
// since RespValue also holds bool and double.
RespValue integer(std::int64_t n) { return RespValue{n}; }

TEST(RedisByteTexts, EscapesAndDisplayTexts) {
  struct Case {
    std::string bytes;
    std::string escaped;
    // Tabs, quotes and backslashes stay raw here unless something else needs escaping; then the
    // whole text takes the escaped form. So "a\tb" keeps its tab, while the same tab before \xff
    // becomes \\t.
    std::string shown;
  } cases[] = {
      {"user:1", "user:1", "user:1"},
      {"a\tb\xff\xC3\xA9", "a\\tb\\xff\xC3\xA9", "a\\tb\\xff\xC3\xA9"},
      {"a\nb", "a\\nb", "a\\nb"},
      {"a\tb", "a\\tb", "a\tb"},
      {"say \"hi\" \\o/", "say \\\"hi\\\" \\\\o/", "say \"hi\" \\o/"},
      {std::string("\0\x01\r\x7f", 4), "\\x00\\x01\\r\\x7f", "\\x00\\x01\\r\\x7f"},
      {"\xC2\x85 next line", "\\xc2\\x85 next line", "\\xc2\\x85 next line"},
      {"\xC3\x28", "\\xc3(", "\\xc3("},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escape_bytes(c.bytes), c.escaped) << c.escaped;
    EXPECT_EQ(bytes_display_text(c.bytes), c.shown) << c.escaped;
    // Escaping must lose nothing: the escaped form, typed back in, has to give the same bytes,
    // which is why a backslash is itself doubled.
    EXPECT_EQ(unescape_input(escape_bytes(c.bytes)), c.bytes) << c.escaped;
  }
  // Every byte value, alone and after a lead byte, comes back from its escaped form.
  for (int b = 0; b < 256; ++b) {
    // The count constructor keeps the zero byte, which a C string would end at.
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(unescape_input(escape_bytes(one)), one) << b;
    // 0xE2 opens a three-byte UTF-8 sequence, so no second byte completes it: 0x80 to 0xBF leave
    // it cut short and the others break it.
    const std::string two = "\xE2" + one;
    EXPECT_EQ(unescape_input(escape_bytes(two)), two) << b;
  }
}

// An escape that is unknown or incomplete stays as typed: "\\x4" has one hex digit and remains
// three characters, and a lone backslash at the end is kept.
TEST(RedisByteTexts, TypedEscapes) {
  struct Case {
    std::string typed;
    std::string bytes;
  } cases[] = {
      {"\\x41\\x4a", "AJ"},
      {"\\x4", "\\x4"},
      {"\\xZ1", "\\xZ1"},
      {"\\q", "\\q"},
      {"tail\\", "tail\\"},
      {"\\\"\\'\\\\", "\"'\\"},
      {"\\a\\b\\n\\r\\t", "\a\b\n\r\t"},
      {"\\xfF", "\xff"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(unescape_input(c.typed), c.bytes) << c.typed;
}

// Nested elements line up under their parent's first one: after "2) " the following line is
// indented by three spaces, the width of that prefix.
TEST(RedisReplyText, RedisCliStyle) {
  RespArray ten;
  for (int i = 1; i <= 10; ++i) ten.push_back(integer(i));
  struct Case {
    RespValue value;
    std::string text;
  } cases[] = {
      {integer(5), "(integer) 5\n"},
      {bulk("a\n"), "\"a\\n\"\n"},
      {RespValue{RespNil{}}, "(nil)\n"},
      {RespValue{RespSimple{"OK"}}, "OK\n"},
      {RespValue{RespError{"ERR x"}}, "(error) ERR x\n"},
      {RespValue{1.5}, "(double) 1.5\n"},
      {RespValue{true}, "(true)\n"},
      {RespValue{RespArray{}}, "(empty array)\n"},
      {RespValue{RespMap{}}, "(empty hash)\n"},
      {RespValue{RespArray{bulk("a"), bulk("b")}}, "1) \"a\"\n2) \"b\"\n"},
      {RespValue{RespArray{integer(1), RespValue{RespArray{integer(2), integer(3)}}}},
       "1) (integer) 1\n2) 1) (integer) 2\n   2) (integer) 3\n"},
      {RespValue{RespMap{{bulk("a"), integer(1)}}}, "1) \"a\" => (integer) 1\n"},
      {RespValue{RespArray{RespValue{RespArray{}}}}, "1) (empty array)\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    resp_to_text(c.value, 0, out);
    EXPECT_EQ(out, c.text);
  }
  std::string out;
  resp_to_text(RespValue{ten}, 0, out);
  // Indexes are padded to the width of the largest, so with ten elements 1 to 9 get a leading
  // space.
  EXPECT_TRUE(out.starts_with(" 1) (integer) 1\n 2) ")) << out;
  EXPECT_TRUE(out.ends_with("\n10) (integer) 10\n")) << out;

  // With a limit: the start of the whole text, longer than the limit when the whole is, and
  // all of it when it fits (nested arrays and maps stop too).
  RespArray nested{RespValue{ten}, RespValue{RespMap{{bulk("k"), RespValue{ten}}}}, bulk("z")};
  std::string whole;
  resp_to_text(RespValue{nested}, 0, whole);
  // The values around whole.size() pin the boundary: one below it, the part must be a prefix
  // longer than size - 1, which can only be the whole text.
  for (std::size_t limit : {std::size_t{0}, std::size_t{5}, std::size_t{40}, std::size_t{200},
                            whole.size() - 1, whole.size(), whole.size() + 10}) {
    std::string part;
    resp_to_text(RespValue{nested}, 0, part, limit);
    EXPECT_TRUE(whole.starts_with(part)) << limit;
    if (limit < whole.size()) {
      // Strictly greater, so a caller can tell a cut text from one that fits by comparing its size
      // with the limit.
      EXPECT_GT(part.size(), limit) << limit;
      if (limit <= 40) {
        EXPECT_LT(part.size(), whole.size()) << limit;
      }
    } else {
      EXPECT_EQ(part, whole) << limit;
    }
  }
}

// Matching is case-sensitive, so "String" is Other and keeps the server's spelling. A tag without
// its own short form is cut to six characters and then uppercased: "straße-xyz" gives "straße",
// then "STRASSE"; uppercasing first would give "STRASS".
TEST(RedisKeyTypes, ParsedTaggedAndLabelled) {
  using Kind = RedisKeyType::Kind;
  struct Case {
    std::string reply;
    RedisKeyType type;
    std::string name, tag, label;
  } cases[] = {
      {"string", {Kind::String, {}}, "string", "STR", "texto (string)"},
      {"hash", {Kind::Hash, {}}, "hash", "HASH", "hash"},
      {"list", {Kind::List, {}}, "list", "LIST", "lista"},
      {"set", {Kind::Set, {}}, "set", "SET", "conjunto (set)"},
      {"zset", {Kind::ZSet, {}}, "zset", "ZSET", "conjunto ordenado (zset)"},
      {"stream", {Kind::Stream, {}}, "stream", "STREAM", "stream"},
      {"String", {Kind::Other, "String"}, "String", "STRING", "String"},
      {"ReJSON-RL", {Kind::Other, "ReJSON-RL"}, "ReJSON-RL", "JSON", "ReJSON-RL"},
      {"TSDB-TYPE", {Kind::Other, "TSDB-TYPE"}, "TSDB-TYPE", "TSDB-T", "TSDB-TYPE"},
      {"straße-xyz", {Kind::Other, "straße-xyz"}, "straße-xyz", "STRASSE", "straße-xyz"},
      {"none", {Kind::Other, "none"}, "none", "NONE", "none"},
  };
  for (const Case& c : cases) {
    const RedisKeyType t = parse_key_type(c.reply);
    EXPECT_EQ(t, c.type) << c.reply;
    EXPECT_EQ(key_type_name(t), c.name) << c.reply;
    EXPECT_EQ(key_type_tag(t), c.tag) << c.reply;
    EXPECT_EQ(key_type_label(t), c.label) << c.reply;
  }
  // Replies pair with keys by position. "b" drops out because TYPE answers none for a key that no
  // longer exists, "d" because its reply is an error, and "e" because it has no reply.
  const auto paired = pair_keys_with_types(
      {"a", "b", "c", "d", "e"}, {RespValue{RespSimple{"string"}}, RespValue{RespSimple{"none"}},
                                  bulk("hash"), RespValue{RespError{"ERR x"}}});
  ASSERT_EQ(paired.size(), 2u);
  EXPECT_EQ(paired[0].first.kind, Kind::String);
  EXPECT_EQ(*paired[0].second, "a");
  EXPECT_EQ(paired[1].first.kind, Kind::Hash);
  EXPECT_EQ(*paired[1].second, "c");
}

// Headings and lines without a colon are skipped, while a field with an empty value is kept.
TEST(RedisInfoText, FieldsInTextOrder) {
  const auto fields =
      parse_info("# Server\r\nredis_version:7.2.4\r\nempty:\r\nno colon\r\n  padded:a:b  \r\n");
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0], (std::pair<std::string, std::string>{"redis_version", "7.2.4"}));
  EXPECT_EQ(fields[1], (std::pair<std::string, std::string>{"empty", ""}));
  // Only the first colon separates name from value, and the spaces around the line are trimmed.
  EXPECT_EQ(fields[2], (std::pair<std::string, std::string>{"padded", "a:b"}));
}

}  // namespace
}  // namespace tavoln::db
