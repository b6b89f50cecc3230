// Saved queries of one database and the snippets as the workspace changes them: ids, folders,
// renames, moves, emptied entries, the stored id mark, the ".sql" export and snippet saves.
#include "store/saved_queries.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/background.h"
#include "support/chosen_file_cases.h"
#include "support/output.h"
#include "support/read_file.h"

namespace tavoln {
namespace {

// Nearly every database call below uses this one key, so the changes within a test meet in the
// same stored entry. Tests that need a second database name another key in place.
constexpr std::string_view kKey = "postgres://u@h:5432/loja";

// Keeps the order of the list, so a comparison with the result checks the order of the queries as
// well as which ones are left.
std::vector<std::uint64_t> ids(const std::vector<SavedQuery>& q) {
  std::vector<std::uint64_t> out;
  for (const SavedQuery& s : q) out.push_back(s.id);
  return out;
}

// Follows one store through the rule that the next id is one above the highest ever used for that
// database. Ids run 1, then 8 after the handwritten 7, then 9 after both deletions and the loss of
// the entry.
TEST(SavedQueries, FirstIdIsOneAndIdsOnlyGrow) {
  DbPrefsStore store;
  EXPECT_EQ(next_saved_id(store, kKey), 1u);
  EXPECT_EQ(add_saved_query(store, kKey, "a", "SELECT 1", 10).query->id, 1u);
  // Ids written by hand: the next one is above the largest.
  ensure_db_prefs(store, kKey).queries.push_back({7, "sete", "SELECT 7", 0, {}});
  EXPECT_EQ(add_saved_query(store, kKey, "b", "SELECT 2", 11).query->id, 8u);
  // Deleting the largest never hands its id out again, even once the entry is gone.
  delete_saved_query(store, kKey, 8);
  // The largest id still in the list is 7, so counting from the list alone would give 8 a second
  // time. The answer 9 needs the remembered mark.
  EXPECT_EQ(next_saved_id(store, kKey), 9u);
  delete_saved_query(store, kKey, 7);
  delete_saved_query(store, kKey, 1);
  // This is the condition for the next check: with no entry left, the 9 that follows has to come
  // from something the store keeps outside its entries.
  EXPECT_TRUE(store.entries.empty());
  EXPECT_EQ(add_saved_query(store, kKey, "c", "SELECT 3", 12).query->id, 9u);
  // Other databases count on their own.
  EXPECT_EQ(next_saved_id(store, "sqlite:/x.db"), 1u);
}

// Deletes the newest query before writing, so that the highest id in the list (1) and the mark (2)
// differ. Only a reader that restores the mark goes on with 3; one that looked at the list would
// answer 2.
TEST(SavedQueries, StoredIdMarkSurvivesTheFile) {
  DbPrefsStore store;
  add_saved_query(store, kKey, "a", "SELECT 1", 1);
  add_saved_query(store, kKey, "b", "SELECT 2", 1);
  ensure_db_prefs(store, kKey).session = Session{};
  delete_saved_query(store, kKey, 2);
  auto text = write_prefs_file_json(store.entries);
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("\"last_query_id\": 2"), std::string::npos) << *text;
  DbPrefsStore reread;
  // A failed parse makes value() throw, which ends the test here instead of comparing an empty
  // result.
  reread.entries = read_prefs_file(*text).value();
  EXPECT_EQ(reread.entries, store.entries);
  EXPECT_EQ(next_saved_id(reread, kKey), 3u);
  // A file without the mark reads as before.
  EXPECT_EQ(read_prefs_file(R"({"databases": [{"key": "k"}]})").value()[0].last_query_id, 0u);
}

// Makes a chain of changes by id, each seeing the result of the one before. The final name,
// folder, text and time therefore come from different calls, and a change that overwrote the whole
// record would lose one of them.
TEST(SavedQueries, ChangesApplyToTheStoreEntry) {
  DbPrefsStore store;
  add_saved_query(store, kKey, "relatório", "SELECT 1", 5);
  // A stale copy held by a window is never written back: only the id is used.
  std::vector<SavedQuery> stale = saved_queries_of(store, kKey);
  rename_saved_query(store, kKey, 1, "vendas");
  SavedQueryChange moved = move_saved_query(store, kKey, 1, "Relatórios");
  // The checks below dereference the optional, so the test has to stop here if the move found no
  // query.
  ASSERT_TRUE(moved.query.has_value());
  EXPECT_EQ(moved.query->name, "vendas");
  EXPECT_EQ(moved.query->folder, "Relatórios");
  EXPECT_EQ(moved.query->updated, 5u);  // rename and move keep the time
  SavedQueryChange saved = set_saved_query_sql(store, kKey, 1, "SELECT 2", 9);
  EXPECT_EQ(saved.query->sql, "SELECT 2");
  EXPECT_EQ(saved.query->updated, 9u);
  EXPECT_EQ(saved.query->name, "vendas");
  EXPECT_EQ(saved.queries, saved_queries_of(store, kKey));
  // The copy still has the old name, no folder and the first SQL text. The difference shows that
  // the store changed while the copy did not.
  EXPECT_NE(stale, saved.queries);
  // Out of its folder again.
  EXPECT_EQ(move_saved_query(store, kKey, 1, "").query->folder, "");
}

// An unknown id is reported by an empty query in the result, and the list keeps its two entries in
// order. Names carry no identity: both queries are called "a" and are told apart by id alone.
TEST(SavedQueries, MissingIdsChangeNothingAndDuplicateNamesAreFine) {
  DbPrefsStore store;
  add_saved_query(store, kKey, "a", "x", 1);
  add_saved_query(store, kKey, "a", "y", 1);
  EXPECT_FALSE(rename_saved_query(store, kKey, 40, "b").query);
  EXPECT_FALSE(set_saved_query_sql(store, kKey, 40, "z", 2).query);
  EXPECT_FALSE(delete_saved_query(store, kKey, 40).query);
  EXPECT_EQ(ids(saved_queries_of(store, kKey)), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(rename_saved_query(store, kKey, 2, "a").queries[1].name, "a");
}

// An entry lives as long as it holds something, whether queries or hidden objects, and each change
// clears out entries that hold nothing.
TEST(SavedQueries, EmptiedEntriesAreDroppedButOthersStay) {
  DbPrefsStore store;
  set_hidden_objects(store, kKey, {"pedidos"});
  ensure_db_prefs(store, "outro");  // empty already: goes with the next change
  add_saved_query(store, kKey, "a", "x", 1);
  // One entry, not two: adding under one key has also removed the empty entry of the other key.
  ASSERT_EQ(store.entries.size(), 1u);
  delete_saved_query(store, kKey, 1);
  ASSERT_EQ(store.entries.size(), 1u);  // still hides a table
  set_hidden_objects(store, kKey, {});
  EXPECT_TRUE(store.entries.empty());
}

// Hiding is idempotent, and the returned list is the stored one after the change, so a caller can
// replace its own copy with it.
TEST(SavedQueries, HidingWorksOnTheStoreListNotAWindowsCopy) {
  DbPrefsStore store;
  // Two windows on one database, each from its own copy: both changes are kept.
  EXPECT_EQ(change_hidden_object(store, kKey, "a", true), (std::vector<std::string>{"a"}));
  EXPECT_EQ(change_hidden_object(store, kKey, "b", true), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(change_hidden_object(store, kKey, "b", true), (std::vector<std::string>{"a", "b"}));
  // Plants a duplicate by hand, giving a, b, a. Showing "a" again has to remove both copies, since
  // a single leftover would keep the object hidden.
  ensure_db_prefs(store, kKey).hidden.push_back("a");
  EXPECT_EQ(change_hidden_object(store, kKey, "a", false), (std::vector<std::string>{"b"}));
  change_hidden_object(store, kKey, "b", false);
  EXPECT_TRUE(store.entries.empty());
}

// Each forbidden character becomes one underscore, so the slash, colon, star and question mark in
// "a/b:c*?" give four. A name made only of spaces and dots leaves nothing usable and falls back to
// "consulta".
TEST(SavedQueries, ExportFileNameAndWrite) {
  EXPECT_EQ(sql_export_file_name("Vendas do mês"), "Vendas do mês.sql");
  EXPECT_EQ(sql_export_file_name("a/b:c*?"), "a_b_c__.sql");
  EXPECT_EQ(sql_export_file_name("  .. "), "consulta.sql");
  const auto dir = test::fresh_temp_dir("saved_query_export");
  const auto path = dir / sql_export_file_name("Relatório");
  ASSERT_TRUE(write_sql_file(path, "SELECT 1;\n").has_value());
  ASSERT_TRUE(write_sql_file(path, "SELECT 2;\n").has_value());
  EXPECT_EQ(test::read_file(path), "SELECT 2;\n");
  // Nothing creates the folder "falta", so the write has to report failure rather than make the
  // missing folder.
  EXPECT_FALSE(write_sql_file(dir / "falta" / "x.sql", "x").has_value());
}

// The cases themselves are in the shared helper. The text in the lambda and the last argument have
// to stay the same, since one is written and the other is expected.
TEST(SavedQueries, SqlExportKeepsWhatTheUserHasAtTheChosenName) {
  test::expect_chosen_file_rules(
      test::fresh_temp_dir("saved_query_export_rules"),
      [](const std::filesystem::path& path) { return write_sql_file(path, "SELECT 1;\n"); },
      "SELECT 1;\n");
}

// Saving under a name that matches apart from ASCII case updates the existing snippet: the id and
// the first spelling stay, the body and time are replaced.
TEST(Snippets, SaveReplacesByAsciiCaseName) {
  SnippetStore store;
  EXPECT_EQ(save_snippet(store, "top10", "SELECT 1", 1).id, 1u);
  Snippet replaced = save_snippet(store, "Top10", "SELECT 10", 2);
  EXPECT_EQ(replaced.id, 1u);
  EXPECT_EQ(replaced.name, "top10");
  EXPECT_EQ(replaced.body, "SELECT 10");
  EXPECT_EQ(replaced.updated, 2u);
  ASSERT_EQ(store.snippets.size(), 1u);
  // Non-ASCII letters are compared as they are.
  EXPECT_EQ(save_snippet(store, "AÇÃO", "a", 3).id, 2u);
  // A and O would match their small forms, but Ç and Ã do not match ç and ã, so this becomes a new
  // snippet.
  EXPECT_EQ(save_snippet(store, "ação", "b", 3).id, 3u);
  store.snippets.push_back({9, "nove", "", 0});
  EXPECT_EQ(save_snippet(store, "novo", "", 4).id, 10u);
}

// Unlike saving, renaming to a name in use does not merge the two snippets. Deletion goes by id,
// so of the two named "a" only the first is removed, and a second try returns false.
TEST(Snippets, RenameAndDelete) {
  SnippetStore store;
  save_snippet(store, "a", "1", 1);
  save_snippet(store, "b", "2", 1);
  EXPECT_EQ(rename_snippet(store, 2, "a")->name, "a");  // two snippets may share a name
  EXPECT_FALSE(rename_snippet(store, 7, "x"));
  EXPECT_TRUE(delete_snippet(store, 1));
  EXPECT_FALSE(delete_snippet(store, 1));
  ASSERT_EQ(store.snippets.size(), 1u);
  EXPECT_EQ(store.snippets[0].id, 2u);
}

// Each change reaches the file: the stored file read back holds it.
TEST(SavedQueries, HiddenObjectsReachTheFile) {
  const auto dir = test::fresh_temp_dir("saved_queries_hidden_stored");
  DbPrefsStore prefs;
  // With a path set, changes are also written to disk. The other tests leave it unset and look
  // only at memory.
  prefs.path = dir / "databases.json";
  set_hidden_objects(prefs, kKey, {"pedidos", "clientes"});
  // The file is written in the background. Loading without this wait could find the previous
  // content or no file yet.
  platform::wait_for_background();
  DbPrefsStore reread = load_db_prefs(*prefs.path);
  ASSERT_EQ(reread.entries.size(), 1u);
  EXPECT_EQ(reread.entries[0].hidden, (std::vector<std::string>{"pedidos", "clientes"}));
  change_hidden_object(prefs, kKey, "pedidos", false);
  change_hidden_object(prefs, kKey, "itens", true);
  platform::wait_for_background();
  reread = load_db_prefs(*prefs.path);
  ASSERT_EQ(reread.entries.size(), 1u);
  EXPECT_EQ(reread.entries[0].hidden, (std::vector<std::string>{"clientes", "itens"}));
  set_hidden_objects(prefs, kKey, {});
  platform::wait_for_background();
  EXPECT_TRUE(load_db_prefs(*prefs.path).entries.empty());
}

TEST(Snippets, RenameAndDeleteReachTheFile) {
  const auto dir = test::fresh_temp_dir("snippets_stored");
  SnippetStore snippets;
  snippets.path = dir / "snippets.json";
  save_snippet(snippets, "top10", "SELECT 1", 1);
  ASSERT_TRUE(rename_snippet(snippets, 1, "dez maiores"));
  // One wait covers both the save and the rename, and the file has to show the later state: the
  // new name with the body untouched.
  platform::wait_for_background();
  SnippetStore stored = load_snippets(*snippets.path);
  ASSERT_EQ(stored.snippets.size(), 1u);
  EXPECT_EQ(stored.snippets[0].name, "dez maiores");
  EXPECT_EQ(stored.snippets[0].body, "SELECT 1");
  EXPECT_TRUE(delete_snippet(snippets, 1));
  platform::wait_for_background();
  EXPECT_TRUE(load_snippets(*snippets.path).snippets.empty());
}

}  // namespace
}  // namespace tavoln
