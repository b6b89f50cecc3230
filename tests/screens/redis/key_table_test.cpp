// Key table texts (time to live, size, the row cells), the database selector's labels, and
// the key types' names and display texts.
#include "screens/redis/key_table.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/redis/key_meta.h"
#include "db/redis/resp_text.h"
#include "screens/redis/key_browser_model.h"

namespace tavoln::ui {
namespace {

// Milliseconds round up to whole seconds, so a key with 500 ms left shows 1 s and 0 s means
// exactly none. Rounding comes before the split into units: 59001 ms becomes 60 s and so "1 min 00
// s". At most two units are shown, the second padded to two digits: 90061000 ms is 1 d 1 h 1 min 1
// s and reads "1 d 01 h".
TEST(KeyTableTexts, TtlAndSize) {
  const std::pair<std::int64_t, const char*> ttl[] = {{0, "0 s"},
                                                      {1, "1 s"},
                                                      {500, "1 s"},
                                                      {1001, "2 s"},
                                                      {59000, "59 s"},
                                                      {59001, "1 min 00 s"},
                                                      {3599000, "59 min 59 s"},
                                                      {3600000, "1 h 00 min"},
                                                      {86400000, "1 d 00 h"},
                                                      {90061000, "1 d 01 h"}};
  for (const auto& [ms, text] : ttl) EXPECT_EQ(format_ttl(ms), text) << ms;
  const db::RedisKeyType str = db::parse_key_type("string"), list = db::parse_key_type("list");
  // A string's number is bytes, in steps of 1024 with one decimal (1536 / 1024 = 1.5 KB); a list's
  // is a count of items, with a singular at 1. A module type gets no text whatever its number,
  // here 5.
  const std::tuple<db::RedisKeyType, std::uint64_t, const char*> size[] = {
      {str, 1023, "1023 B"}, {str, 1024, "1.0 KB"},
      {str, 1536, "1.5 KB"}, {str, 1048576, "1.0 MB"},
      {list, 0, "0 itens"},  {list, 1, "1 item"},
      {list, 2, "2 itens"},  {db::parse_key_type("ReJSON-RL"), 5, ""}};
  for (const auto& [type, n, text] : size) EXPECT_EQ(format_key_size(type, n), text) << n;
}

TEST(KeyTableTexts, RowCells) {
  const KeyEntry key = make_key_entry(db::parse_key_type("string"), "bin\x01");
  const KeyTableRow waiting = key_table_row(3, key, nullptr);
  // Without metadata the preview is "…" and size and TTL stay blank, which keeps a row still
  // waiting apart from a key known to have no expiry, shown as "—" below.
  EXPECT_EQ(waiting, (KeyTableRow{3, "bin\\x01", "STR", "…", "", "", false, false}));
  const db::RedisKeyMeta no_expiry{12, std::nullopt, "olá", false};
  EXPECT_EQ(key_table_row(3, key, &no_expiry),
            (KeyTableRow{3, "bin\\x01", "STR", "olá", "12 B", "—", true, false}));
  // An unknown size leaves its cell blank although the metadata has arrived. An unlisted type's
  // tag is its name in capitals cut to six characters: MBbloom-- gives MBBLOO.
  const db::RedisKeyMeta expiring{std::nullopt, 61000, "", false};
  EXPECT_EQ(key_table_row(0, make_key_entry(db::parse_key_type("MBbloom--"), "b"), &expiring),
            (KeyTableRow{0, "b", "MBBLOO", "", "", "1 min 01 s", true, true}));
}

TEST(KeyBrowserDatabases, LabelsWithTheirKeyCounts) {
  const std::vector<std::pair<std::uint32_t, std::uint64_t>> counts{{0, 1}, {3, 25}, {7, 9}};
  // The count for database 7 is dropped because four databases are asked for, and db1 and db2,
  // having no count, get a bare name. A count of zero that is given does show, as the last check
  // has it. The list stops at 256 entries even when 1000 are asked for.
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
  // The type name is matched without regard to case when the tag is chosen.
  EXPECT_EQ(db::key_type_tag(db::parse_key_type("rejson-rl")), "JSON");
  // Escaping is decided for the whole name. Quotes and tabs alone leave it as it is, but once one
  // byte needs escaping, quotes and backslashes are escaped too. \xc3( is broken UTF-8; \xc2\x85
  // is valid UTF-8 but encodes a control character, so it is escaped as well. The explicit length
  // 3 keeps the leading NUL from ending the string.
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
