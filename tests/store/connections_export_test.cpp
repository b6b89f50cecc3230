// The connections export file: exact bytes, reading it back, the accepted variants and the
// merge rule for connections already saved.
#include "store/connections_export.h"

#include <gtest/gtest.h>

#include "support/connection_store.h"
#include "support/golden.h"

namespace tavoln {
namespace {

using test::golden_connection_store;

// Pins the export text to a golden file, then checks what the reader accepts and which read
// entries may join a store. Data runs from a ConnectionStore through build_export_file and
// write_export_file to text, back through read_export_file, and into a store through
// merge_imported_connections. The last test runs that whole chain in one go. Writer and reader are
// each held against the same golden text, so a mistake they share still shows up.
TEST(ConnectionsExport, WritesTheGoldenFile) {
  auto text = write_export_file(build_export_file(golden_connection_store()));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, test::golden("store/connections-export.json"));
}

TEST(ConnectionsExport, EmptyListIsWrittenOnTheKeyLine) {
  auto text = write_export_file(build_export_file(ConnectionStore{}));
  ASSERT_TRUE(text);
  // The expected text also fixes the two-space indent and that nothing, not even a newline,
  // follows the closing brace.
  EXPECT_EQ(
      *text,
      "{\n  \"format\": \"tavoln-connections\",\n  \"version\": 1,\n  \"connections\": []\n}");
}

TEST(ConnectionsExport, ReadsBackWhatItWrote) {
  ExportFile file = build_export_file(golden_connection_store());
  auto read = read_export_file(test::golden("store/connections-export.json"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, file);
}

TEST(ConnectionsExport, ReaderRules) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: accepted
  };
  // Format and version are checked for type, not value: "x" and 0 pass, while -1 fails because it
  // is no u32. Columns count from 1 and include the last character read: the missing `format` is
  // reported at column 30, the closing brace, and the duplicate at column 22, the closing quote of
  // the second key.
  const Case cases[] = {
      {R"({"format":"x","version":0,"connections":[],"extra":{"a":1}})", nullptr},
      {R"(["tavoln-connections",1,[]])", nullptr},
      {R"({"format":"x","version":1,"connections":[{"kind":"sqlite","path":"/a","read_only":false,"name":"n","outro":1}]})",
       nullptr},
      {R"({"version":1,"connections":[]})", "missing field `format` at line 1 column 30"},
      {R"({"format":"a","format":"b","version":1,"connections":[]})",
       "duplicate field `format` at line 1 column 22"},
      {R"({"format":"x","version":-1,"connections":[]})", "expected u32"},
      {R"({"format":"x","version":1,"connections":[{"kind":"sqlite","path":"/a","read_only":false}]})",
       "missing field `name`"},
      {R"({"format":"x","version":1,"connections":[{"kind":"oracle","name":"n"}]})",
       "unknown variant"},
      {R"({"format":"x","version":1,"connections":[["sqlite"]]})", "struct ExportedConnection"},
      {R"({"format":"x","version":1,"connections":[{"kind":"sqlite","path":"/a","read_only":false,"name":"n","color":"blue"}]})",
       "unknown variant `blue`"},
      {"{\"format\":\"x\",\"version\":1,\"connections\":[]} \n x", "trailing characters"},
      {R"("tavoln-connections")", "struct ExportFile"},
  };
  for (const Case& c : cases) {
    auto read = read_export_file(c.text);
    if (!c.error) {
      // gtest evaluates the streamed part only when the check fails, so error() is not asked of a
      // successful result.
      EXPECT_TRUE(read) << c.text << ": " << read.error();
    } else {
      ASSERT_FALSE(read) << c.text;
      // A substring is enough here, so a case may leave out the position.
      EXPECT_NE(read.error().find(c.error), std::string::npos) << c.text << ": " << read.error();
    }
  }
}

TEST(ConnectionsExport, AbsentColorAndCategoryTakeDefaults) {
  auto read = read_export_file(
      R"({"format":"x","version":1,"connections":[{"kind":"sqlite","path":"/a","read_only":false,"name":"n"}]})");
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->connections.size(), 1u);
  EXPECT_EQ(read->connections[0].color, ConnectionColor::Default);
  EXPECT_EQ(read->connections[0].category, "");
}

// Gives each entry the same target, so two results differ only by name and category. Red is not
// the default colour, which lets a test see that the colour was carried over.
ExportedConnection pg_named(std::string name, std::string category = "") {
  return {PgConfig{"h", 5432, "u", "d", SslMode::Prefer, {}, std::nullopt, false}, std::move(name),
          ConnectionColor::Red, std::move(category)};
}

TEST(ConnectionsExport, MergeKeepsOutWhatIsAlreadySaved) {
  struct Case {
    const char* what;
    std::vector<ExportedConnection> file;
    std::size_t imported, existing;
  };
  // An entry counts as existing when both its cleaned name and its target match. The store starts
  // empty, so the 1 existing in the first case is the second entry meeting the one just added from
  // the same file.
  const Case cases[] = {
      {"names differing in ASCII case and spaces",
       {pg_named("Vendas"), pg_named("  vENDAS ")},
       1,
       1},
      {"accented capital against small letter", {pg_named("ÉPICO"), pg_named("épico")}, 2, 0},
      {"same name, other target",
       {pg_named("A"), {SqliteTarget{"/a.db", false}, "A", ConnectionColor::Default, ""}},
       2,
       0},
      {"same target, other name", {pg_named("A"), pg_named("B")}, 2, 0},
      {"empty file", {}, 0, 0},
  };
  for (const Case& c : cases) {
    ConnectionStore store;
    ImportCounts counts = merge_imported_connections(store, c.file);
    EXPECT_EQ(counts.imported, c.imported) << c.what;
    EXPECT_EQ(counts.existing, c.existing) << c.what;
    EXPECT_EQ(store.saved.size(), c.imported) << c.what;
  }
}

TEST(ConnectionsExport, MergedConnectionsAreNormalised) {
  ConnectionStore store;
  store.saved.push_back(
      {4, SqliteTarget{"/x.db", false}, "X", ConnectionColor::Default, "Produção", 0});
  // The recent entry shares its target with the three imported ones, and this is where their
  // last_opened comes from.
  store.history.push_back({pg_named("").target, 1700000500, 3});
  merge_imported_connections(store, {pg_named("  Nova  ", "PRODUÇÃO"),
                                     pg_named("Outra", "produção "), pg_named("Mais", "PRODUçãO")});
  ASSERT_EQ(store.saved.size(), 4u);
  // The highest id in the store was 4, so the first import gets 5.
  EXPECT_EQ(store.saved[1].id, 5u);
  EXPECT_EQ(store.saved[1].name, "Nova");
  // Only ASCII letters fold, so the accented category stays a category of its own.
  EXPECT_EQ(store.saved[1].category, "PRODUÇÃO");
  // "produção " is trimmed and matches "Produção" without regard to ASCII case, so the spelling
  // already in the store wins.
  EXPECT_EQ(store.saved[2].category, "Produção");
  EXPECT_EQ(store.saved[3].category, "Produção");
  EXPECT_EQ(store.saved[1].last_opened, 1700000500u);
  EXPECT_EQ(store.saved[1].color, ConnectionColor::Red);
}

TEST(ConnectionsExport, RoundTripIntoTheSameStoreAddsNothing) {
  ConnectionStore store = golden_connection_store();
  auto read = read_export_file(*write_export_file(build_export_file(store)));
  ASSERT_TRUE(read);
  ImportCounts counts = merge_imported_connections(store, read->connections);
  EXPECT_EQ(counts.imported, 0u);
  EXPECT_EQ(counts.existing, 4u);
  // Compared with a newly built store, because the merge was given this one to change.
  EXPECT_EQ(store.saved, golden_connection_store().saved);
}

}  // namespace
}  // namespace tavoln
