// "connections.json": exact bytes, read/write stability, the older list, errors and the
// store's operations.
#include "store/connections.h"

#include <gtest/gtest.h>

#include "support/connection_store.h"
#include "support/golden.h"

namespace tavoln {
namespace {

using test::golden_connection_store;

// Holds the store's JSON text to exact bytes, checks which older and looser forms the reader
// takes, and exercises the operations that change a store in memory. Most tests send a
// ConnectionStore through write_store_json, read_store_json or both and compare the outcome. This
// helper compares member by member with EXPECT, so one run reports each member that differs. The
// last tests need no JSON: they call toggle_stored_flag and upsert_saved_connection on one store
// in sequence, and later expectations build on the state left by earlier calls.
void expect_same_contents(const ConnectionStore& a, const ConnectionStore& b) {
  EXPECT_EQ(a.saved, b.saved);
  EXPECT_EQ(a.history, b.history);
  EXPECT_EQ(a.collapsed, b.collapsed);
  EXPECT_EQ(a.font_zoom, b.font_zoom);
  EXPECT_EQ(a.onboarding_done, b.onboarding_done);
  EXPECT_EQ(a.settings, b.settings);
}

TEST(ConnectionsFile, WriterProducesTheGoldenBytes) {
  EXPECT_EQ(write_store_json(golden_connection_store()).value(),
            test::golden("store/connections.json"));
  EXPECT_EQ(write_store_json(ConnectionStore{}).value(),
            test::golden("store/connections-empty.json"));
}

TEST(ConnectionsFile, ReadingTheGoldenFileGivesTheStoreAndWritesBackTheSameBytes) {
  for (const char* name : {"store/connections.json", "store/connections-empty.json"}) {
    std::string bytes = test::golden(name);
    auto store = read_store_json(bytes);
    ASSERT_TRUE(store.has_value()) << store.error();
    EXPECT_EQ(write_store_json(*store).value(), bytes) << name;
  }
  // Equal bytes after a round trip would not reveal a value that reader and writer both misplace,
  // so the contents are compared with the store built in code as well.
  expect_same_contents(read_store_json(test::golden("store/connections.json")).value(),
                       golden_connection_store());
}

TEST(ConnectionsFile, EmptyObjectGivesDefaults) {
  auto s = read_store_json("{}");
  ASSERT_TRUE(s.has_value());
  expect_same_contents(*s, ConnectionStore{});
  // Written as numbers because the comparison above would still hold if a default changed on both
  // sides.
  EXPECT_EQ(s->settings.result_page_rows, 10000u);
  EXPECT_EQ(s->settings.table_page_rows, 500u);
}

TEST(ConnectionsFile, ErrorsAreTheReadersExactTexts) {
  // The whole message is compared, position included. In the first case that lacks `id`, column 43
  // is the closing brace of the entry, since only there is it known that the member never came.
  // `name` is absent too, but `id` is reported first. For -1, column 38 is the last character of
  // the number. 4294967296 is one more than a u32 can hold and is refused, not wrapped.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {R"({"saved": [], "saved": []})", "duplicate field `saved` at line 1 column 21"},
      {R"({"saved": [{"kind": "sqlite", "path": "/a"}]})",
       "missing field `id` at line 1 column 43"},
      {R"({"saved": [{"id": 1, "kind": "sqlite", "path": "/a"}]})",
       "missing field `name` at line 1 column 52"},
      {R"({"saved": [{"id": 1, "id": 2}]})", "duplicate field `id` at line 1 column 25"},
      {R"({"saved": [{"id": 1, "kind": "oracle", "name": "x"}]})",
       "data did not match any variant of untagged enum TargetFile at line 1 column 51"},
      {R"({"history": [{"path": "/a"}]})", "missing field `opened` at line 1 column 27"},
      {R"({"saved": [{"id": 1, "path": "/a", "name": "x", "color": "grey"}]})",
       "unknown variant `grey`, expected one of `default`, `green`, `teal`, `yellow`, `orange`, `red`, "
       "`pink`, `purple`, `gray` at line 1 column 63"},
      {R"({"settings": {"query_timeout_secs": -1}})",
       "invalid value: integer `-1`, expected u32 at line 1 column 38"},
      {R"({"settings": {"idle_minutes": 4294967296}})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 40"},
      {R"({"connections": [{"path": "/a"}]})", "missing field `name` at line 1 column 31"},
      {"[]", "invalid type: sequence, expected struct StoreFile at line 1 column 2"},
  };
  for (const Case& c : cases) {
    auto s = read_store_json(c.text);
    // ASSERT leaves the whole test, so the cases after a wrongly accepted text are not run.
    ASSERT_FALSE(s.has_value()) << c.text;
    EXPECT_EQ(s.error(), c.error) << c.text;
  }
}

// An entry without `kind` is read as SQLite with read_only false, members may come in any order,
// and a colour may be an object whose key is the colour name. A recent entry without `count` gets
// 0, a null keybindings value reads as empty, and an unknown top-level member is skipped.
TEST(ConnectionsFile, EntriesAcceptOlderAndLenientForms) {
  auto s = read_store_json(R"({
    "saved": [{"name": "Velho", "path": "/old.db", "id": 4, "color": {"teal": null}}],
    "history": [{"kind": "sqlite", "path": "/r.db", "opened": 9}],
    "settings": {"keybindings": null},
    "future_member": {"anything": [1, 2]}
  })");
  ASSERT_TRUE(s.has_value()) << s.error();
  EXPECT_EQ(s->saved[0].target, DbTarget(SqliteTarget{"/old.db", false}));
  EXPECT_EQ(s->saved[0].color, ConnectionColor::Teal);
  EXPECT_EQ(s->history[0].count, 0u);
  EXPECT_TRUE(s->settings.keybindings.empty());
  // Settings may also be an array, read by position: 200 lands in result_page_rows and the third
  // value, 5, in idle_minutes. query_timeout_secs lies past the end and reads as 0. The document
  // itself may not be an array.
  auto settings_array = read_store_json(R"({"settings": [200, 60, 5]})");
  ASSERT_TRUE(settings_array.has_value()) << settings_array.error();
  EXPECT_EQ(settings_array->settings.result_page_rows, 200u);
  EXPECT_EQ(settings_array->settings.idle_minutes, 5u);
  EXPECT_EQ(settings_array->settings.query_timeout_secs, 0u);
}

TEST(ConnectionsFile, RecentEntriesKeepTheSavedConnectionTheyWereOpenedAs) {
  ConnectionStore s;
  // Both entries have the same target, so only saved_id, 7 against none, tells which saved
  // connection was opened. Leaving out the fourth value gives nullopt, and that must survive the
  // trip too.
  s.history = {{SqliteTarget{"/a.db", false}, 5, 2, 7}, {SqliteTarget{"/a.db", false}, 6, 1}};
  auto text = write_store_json(s);
  ASSERT_TRUE(text) << text.error();
  EXPECT_NE(text->find("\"saved_id\": 7"), std::string::npos) << *text;
  auto back = read_store_json(*text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->history, s.history);
  EXPECT_EQ(back->history[1].saved_id, std::nullopt);
  // A reader without the member (an older copy) takes it as one it does not know: the target
  // reader leaves unknown members aside, so the entry is still read.
  auto unknown = read_store_json(
      R"({"history": [{"kind": "sqlite", "path": "/a.db", "opened": 5, "later": 7}]})");
  ASSERT_TRUE(unknown) << unknown.error();
  EXPECT_EQ(unknown->history.size(), 1u);
}

// Each member of the older `connections` list is appended to the history after the entries already
// there, with a count of 1 and with 0 where last_opened is absent. Favourites are also copied into
// `saved`, so A appears only in the history.
TEST(ConnectionsFile, OlderListMergesIntoRecentAndFavouritesIntoSaved) {
  auto s =
      read_store_json(R"({"history": [{"kind": "sqlite", "path": "/h.db", "opened": 1, "count": 2}],
    "connections": [{"path": "/a.db", "name": "A", "last_opened": 10},
                    {"path": "/b.db", "name": "B", "favorite": true, "last_opened": 20},
                    {"path": "/c.db", "name": "C", "favorite": true}]})");
  ASSERT_TRUE(s.has_value()) << s.error();
  ASSERT_EQ(s->history.size(), 4u);
  EXPECT_EQ(s->history[1], (RecentConnection{SqliteTarget{"/a.db", false}, 10, 1}));
  EXPECT_EQ(s->history[3], (RecentConnection{SqliteTarget{"/c.db", false}, 0, 1}));
  ASSERT_EQ(s->saved.size(), 2u);
  EXPECT_EQ(s->saved[0], (SavedConnection{2, SqliteTarget{"/b.db", false}, "B",
                                          ConnectionColor::Default, "", 20}));
  // B and C get ids 2 and 3, their places in the older list, although A before them was not saved.
  EXPECT_EQ(s->saved[1].id, 3u);
  // The older list is not written again, so the next read has nothing to merge a second time.
  EXPECT_EQ(write_store_json(*s)->find("\"connections\""), std::string::npos);
}

TEST(ConnectionsFile, OnboardingEndIsReadFromItsFieldOrFromTheOlderFlag) {
  struct Case {
    const char* name;
    const char* text;
    bool done;
  };
  // Either place is enough to mean done, and having both is no conflict.
  const Case cases[] = {
      {"older file", R"({"collapsed": ["ui:sidebar", "ui:onboarding-done"]})", true},
      {"newer file", R"({"collapsed": ["ui:sidebar"], "onboarding_done": true})", true},
      {"both", R"({"collapsed": ["ui:onboarding-done"], "onboarding_done": true})", true},
      {"neither", R"({"collapsed": ["ui:sidebar"]})", false},
      {"empty", "{}", false},
  };
  for (const Case& c : cases) {
    auto s = read_store_json(c.text);
    ASSERT_TRUE(s.has_value()) << c.name << ": " << s.error();
    EXPECT_EQ(s->onboarding_done, c.done) << c.name;
  }
  // A number is not taken as a boolean, and the bad value fails the whole read instead of falling
  // back to false.
  EXPECT_FALSE(read_store_json(R"({"onboarding_done": 1})").has_value());
}

TEST(ConnectionsFile, OnboardingEndIsWrittenInItsFieldAndOnceAsTheOlderFlag) {
  ConnectionStore s;
  s.collapsed = {"ui:sidebar"};
  s.onboarding_done = true;
  const std::string bytes = write_store_json(s).value();
  EXPECT_NE(bytes.find("\"onboarding_done\": true"), std::string::npos) << bytes;
  auto back = read_store_json(bytes);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_TRUE(back->onboarding_done);
  // An older version reads only `collapsed`.
  EXPECT_EQ(back->collapsed, (std::vector<std::string>{"ui:sidebar", kOnboardingDoneFlag}));
  // The store read back now has the flag in `collapsed` as well as the field set. Equal bytes show
  // that the writer does not add the flag a second time.
  EXPECT_EQ(write_store_json(*back).value(), bytes);

  // A file of an older version, written again, keeps its flag once and gains the field.
  auto older = read_store_json(R"({"collapsed": ["ui:onboarding-done", "ui:sidebar"]})");
  ASSERT_TRUE(older.has_value()) << older.error();
  auto again = read_store_json(write_store_json(*older).value());
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_TRUE(again->onboarding_done);
  // The flag keeps its first place here, whereas the writer put it last when the list lacked it.
  EXPECT_EQ(again->collapsed, (std::vector<std::string>{kOnboardingDoneFlag, "ui:sidebar"}));

  // Not ended: neither place.
  const std::string fresh = write_store_json(ConnectionStore{}).value();
  // The search word is part of both the field name and the older flag, so one search covers the
  // two places.
  EXPECT_EQ(fresh.find("onboarding"), std::string::npos) << fresh;
}

TEST(ConnectionsFile, NonUtf8PathWritesNothing) {
  ConnectionStore s;
  // The byte 0xFF never occurs in UTF-8, so this path cannot be put into JSON text. The writer
  // returns an error instead of replacing the byte.
  s.saved.push_back({1, SqliteTarget{"/\xff.db", false}, "x", ConnectionColor::Default, "", 0});
  EXPECT_EQ(write_store_json(s).error(), "path contains invalid UTF-8 characters");
}

TEST(ExportedConnection, NeedsTheTaggedFormAndKeepsItsErrors) {
  // `id` is no member of an exported connection and is ignored; the text written below no longer
  // has it.
  auto ok = parse_json(R"({"kind": "redis", "host": "h", "port": 1, "name": "R", "id": 7})");
  auto c = read_exported_connection(*ok);
  ASSERT_TRUE(c.has_value()) << c.error();
  EXPECT_EQ(c->name, "R");
  EXPECT_EQ(c->color, ConnectionColor::Default);
  // The store reader takes an entry without `kind` as SQLite, but here the tag is required.
  auto legacy = parse_json(R"({"path": "/a.db", "name": "A"})");
  EXPECT_EQ(read_exported_connection(*legacy).error(), "missing field `kind` at line 1 column 30");
  JsonWriter w(JsonWriter::Style::Compact);
  write_exported_connection(w, *c);
  // Members absent from the input are written out with their defaults, such as an empty user and
  // database 0. finish() is called on an rvalue, so the writer is not used after this.
  EXPECT_EQ(
      std::move(w).finish().value(),
      R"({"kind":"redis","host":"h","port":1,"user":"","database":0,"ssl":"disable","read_only":false,)"
      R"("name":"R","color":"default","category":""})");
}

// A flag that is present loses each of its copies in one call and the order of the others stays.
// Comparison is by exact case, so "UI:SIDEBAR" is a different flag and is added.
TEST(ConnectionStoreOps, ToggleAddsAtTheEndAndRemovesEveryCopy) {
  ConnectionStore s;
  s.collapsed = {"a", "ui:sidebar", "b", "ui:sidebar"};
  toggle_stored_flag(s, "ui:sidebar");
  EXPECT_EQ(s.collapsed, (std::vector<std::string>{"a", "b"}));
  toggle_stored_flag(s, "ui:sidebar");
  EXPECT_EQ(s.collapsed, (std::vector<std::string>{"a", "b", "ui:sidebar"}));
  toggle_stored_flag(s, "UI:SIDEBAR");
  EXPECT_EQ(s.collapsed.back(), "UI:SIDEBAR");
}

TEST(ConnectionStoreOps, UpsertCleansNamesReusesCategoriesAndNumbersNewEntries) {
  ConnectionStore s;
  // Id 0 asks for a new entry, and in an empty store the first number is 1.
  EXPECT_EQ(upsert_saved_connection(
                s, {0, SqliteTarget{"/a", false}, " A ", ConnectionColor::Red, "", 0}),
            1u);
  // Added directly, past the upsert, to leave ids 3 and 7 with a gap between them.
  s.saved.push_back({7, SqliteTarget{"/b", false}, "B", ConnectionColor::Default, "Vendas", 55});
  s.saved[0].id = 3;
  s.history.push_back({SqliteTarget{"/c", true}, 99, 1});

  // The new id is the highest plus one, 8, so gaps are not filled. The name loses a Unicode space
  // as well as a tab. The recent entry for "/c" has read_only true and still matches, so that
  // setting does not decide whether two targets are the same connection.
  std::uint64_t id = upsert_saved_connection(
      s, {0, SqliteTarget{"/c", false}, "\u3000C\t", ConnectionColor::Default, " vendas ", 0});
  EXPECT_EQ(id, 8u);
  EXPECT_EQ(s.saved.back().name, "C");
  EXPECT_EQ(s.saved.back().category, "Vendas");
  EXPECT_EQ(s.saved.back().last_opened, 99u);  // same connection as the recent entry

  // Id 5 is not in the store, so the entry is added as new under 9 and does not keep the 5.
  EXPECT_EQ(upsert_saved_connection(
                s, {5, SqliteTarget{"/d", false}, "D", ConnectionColor::Default, "", 0}),
            9u);
  // Id 7 exists, so the entry is replaced at its place in the list. Its last_opened stays 55; the
  // 1 passed in is ignored.
  EXPECT_EQ(upsert_saved_connection(
                s, {7, SqliteTarget{"/b2", false}, "B2", ConnectionColor::Gray, "", 1}),
            7u);
  EXPECT_EQ(s.saved[1].name, "B2");
  EXPECT_EQ(s.saved[1].last_opened, 55u);
  EXPECT_EQ(s.saved.size(), 4u);
}

}  // namespace
}  // namespace tavoln
