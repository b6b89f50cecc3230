// "databases.json": exact bytes, read/write stability, defaults and rejections.
#include "store/prefs.h"

#include <cmath>

#include <gtest/gtest.h>

#include "store/identity.h"
#include "support/golden.h"

namespace tavoln {
namespace {

// Pins the bytes of databases.json and what the reader accepts or refuses. The entries built here
// are the shared fixture: the writer must turn them into the golden file, and the reader must turn
// that file back into equal entries, so a change to the format has to be made in both places. The
// lookup test relies on them as well, since its target must lead to the key of the first entry.
// The remaining tests feed hand-written JSON to the readers for older forms, defaults and errors.
std::vector<DbPrefs> golden_entries() {
  DbPrefs a;
  a.key = "postgres://ana@db:5432/vendas";
  a.hidden = {"public.tmp_import"};
  a.queries = {
      {1, "Clientes ativos", "select *\nfrom clientes\nwhere ativo", 1700000000, "Relatórios"},
      {2, "Sem pasta", "select 1", 1700000001, ""}};
  // Added out of order: the file lists them by key.
  a.hidden_columns["public.zeta"] = {};
  // The table names are sorted, but the columns of one table keep the order given here, so
  // senha_hash stays before criado_em.
  a.hidden_columns["public.clientes"] = {"senha_hash", "criado_em"};
  // 1e20 is written with an exponent, so the round trip covers that form too.
  a.erd_layouts["principal"]["pedidos"] = {0.f, 1e20f};
  a.erd_layouts["principal"]["clientes"] = {120.f, -40.5f};
  TableViewState state;
  // The second row has no column, which is a different thing from a column with an empty name.
  state.filter.rows = {{"nome", FilterOp::StartsWith, "Jo"}, {std::nullopt, FilterOp::IsNull, ""}};
  state.filter.match_any = true;
  state.applied_filter = "\"nome\" LIKE 'Jo%'";
  state.sort = std::pair<std::string, SortDir>{"nome", SortDir::Desc};
  Session session;
  session.tabs = {TableTab{"public.clientes", false, state},
                  TableTab{"public.resumo", true, std::nullopt},
                  QueryTab{"Consulta 3", "begin;\nupdate t set x = 1;", std::nullopt, true},
                  QueryTab{"Clientes ativos", "select 1", 1, false},
                  UsersTab{},
                  ErdTab{std::nullopt},
                  ErdTab{"public.pedidos"}};
  session.active = 2;
  session.next_query_number = 4;
  a.session = session;
  DbPrefs b;
  b.key = "/home/ana/notas.db";
  DbPrefs c;
  c.key = "mysql://root@h:3306/";
  // An empty session is not the same as no session, which is what b has; the round trip must keep
  // them apart.
  c.session = Session{};
  return {a, b, c};
}

// Wraps the JSON of one entry in the file's outer object, so a case spells out just the entry.
std::expected<std::vector<DbPrefs>, std::string> read_one(std::string_view entry) {
  return read_prefs_file(std::string(R"({"databases": [)") + std::string(entry) + "]}");
}

TEST(PrefsFile, WriterProducesTheGoldenBytes) {
  EXPECT_EQ(write_prefs_file_json(golden_entries()).value(), test::golden("store/databases.json"));
  EXPECT_EQ(write_prefs_file_json({}).value(), "{\n  \"databases\": []\n}");
}

TEST(PrefsFile, ReadingTheGoldenFileGivesTheEntriesAndWritesBackTheSameBytes) {
  std::string bytes = test::golden("store/databases.json");
  auto entries = read_prefs_file(bytes);
  ASSERT_TRUE(entries.has_value()) << entries.error();
  EXPECT_EQ(*entries, golden_entries());
  // Writing what was read must not change a byte, otherwise loading and saving would alter a file
  // nobody edited.
  EXPECT_EQ(write_prefs_file_json(*entries).value(), bytes);
}

TEST(PrefsFile, OlderAndLenientFormsRead) {
  // `path` is accepted in place of `key`, a null session counts as none, and a query without a
  // folder gets an empty one. In a map keyed by table the later of two equal names wins, so `t`
  // ends up with `b`; a repeated field of a record is an error instead.
  auto e = read_one(
      R"({"path": "/a.db", "session": null, "queries": [{"id": 1, "name": "q", "sql": "s", "updated": 2}],
      "hidden_columns": {"t": ["a"], "t": ["b"]}, "erd_layouts": {"l": {"x": [1, null]}}})");
  ASSERT_TRUE(e.has_value()) << e.error();
  EXPECT_EQ((*e)[0].key, "/a.db");
  EXPECT_FALSE((*e)[0].session.has_value());
  EXPECT_EQ((*e)[0].queries[0].folder, "");
  EXPECT_EQ((*e)[0].hidden_columns.at("t"), std::vector<std::string>{"b"});
  // A null coordinate reads as NaN, the counterpart of the writer printing non-finite floats as
  // null. NaN is unequal to itself, so it needs isnan.
  EXPECT_TRUE(std::isnan((*e)[0].erd_layouts.at("l").at("x")[1]));

  // `kind` decides which fields a tab has but need not come first, as the first tab shows. Fields
  // left out take defaults: no active tab, 0 as the next query number and no applied filter. The
  // sort direction may also be an object such as {"Asc": null}.
  auto tab = read_one(R"({"key": "k", "session": {"tabs": [
      {"name": "t", "kind": "table", "state": null},
      {"kind": "query", "title": "a", "sql": "b"},
      {"kind": "table", "name": "u", "state": {"structure": true, "filter": {"rows": [], "match_any": false,
        "sql_mode": true, "sql": "x > 1"}, "sort": ["c", {"Asc": null}]}}]}})");
  ASSERT_TRUE(tab.has_value()) << tab.error();
  const Session& s = *(*tab)[0].session;
  EXPECT_EQ(s.tabs[0], SessionTab(TableTab{"t", false, std::nullopt}));
  EXPECT_EQ(s.tabs[1], SessionTab(QueryTab{"a", "b", std::nullopt, false}));
  const auto& state = *std::get<TableTab>(s.tabs[2]).state;
  EXPECT_EQ(state.sort, (std::pair<std::string, SortDir>{"c", SortDir::Asc}));
  EXPECT_FALSE(state.filter.applied.has_value());
  EXPECT_FALSE(s.active.has_value());
  EXPECT_EQ(s.next_query_number, 0u);
}

TEST(PrefsFile, BrokenRecordsMakeTheFileUnreadable) {
  // One bad record fails the whole file. `key` and `path` are two names for one field, so giving
  // both is a duplicate `key`. A layout position is exactly two numbers, so both one and three are
  // refused.
  struct Case {
    std::string text;
    std::string error;  // prefix
  } cases[] = {
      {"{}", "missing field `databases` at line 1 column 2"},
      {R"({"databases": [{"hidden": []}]})", "missing field `key`"},
      {R"({"databases": [{"key": "a", "path": "b"}]})", "duplicate field `key`"},
      {R"({"databases": [{"key": "a", "session": {"tabs": [{"name": "t"}]}}]})",
       "missing field `kind`"},
      {R"({"databases": [{"key": "a", "session": {"tabs": [{"kind": "users", "kind": "users"}]}}]})",
       "duplicate field `kind`"},
      {R"({"databases": [{"key": "a", "session": {"tabs": [{"kind": "chart"}]}}]})",
       "unknown variant `chart`, expected one of `table`, `query`, `users`, `erd`"},
      {R"({"databases": [{"key": "a", "session": {"tabs": [{"kind": "query", "title": "t"}]}}]})",
       "missing field `sql`"},
      {R"({"databases": [{"key": "a", "session": {"active": 1}}]})", "missing field `tabs`"},
      {R"({"databases": [{"key": "a", "queries": [{"id": 1, "name": "q", "sql": "s"}]}]})",
       "missing field `updated`"},
      {R"({"databases": [{"key": "a", "erd_layouts": {"l": {"t": [1]}}}]})", "invalid length 1"},
      {R"({"databases": [{"key": "a", "erd_layouts": {"l": {"t": [1, 2, 3]}}}]})",
       "invalid length 3"},
  };
  for (const Case& c : cases) {
    auto e = read_prefs_file(c.text);
    ASSERT_FALSE(e.has_value()) << c.text;
    EXPECT_TRUE(e.error().starts_with(c.error)) << c.text << ": " << e.error();
  }
}

TEST(FilterSnapshot, RowsAndMembersAreChecked) {
  // The parse result is used without a check, so each text given here must be well-formed JSON and
  // wrong only in its members.
  auto read = [](std::string_view json) { return read_filter_snapshot(*parse_json(json)); };
  EXPECT_TRUE(
      read(R"({"rows": [], "match_any": false, "sql_mode": false, "sql": ""})").has_value());
  // A row is an array of exactly three parts: column or null, operator name, value. The cases
  // break its length, its shape and the operator's case, then leave out or repeat a member of the
  // filter.
  const char* bad[] = {
      R"({"rows": [[null, "Equals"]], "match_any": false, "sql_mode": false, "sql": ""})",
      R"({"rows": [[null, "Equals", "", ""]], "match_any": false, "sql_mode": false, "sql": ""})",
      R"({"rows": [{"column": null}], "match_any": false, "sql_mode": false, "sql": ""})",
      R"({"rows": [[null, "equals", ""]], "match_any": false, "sql_mode": false, "sql": ""})",
      R"({"rows": [], "sql_mode": false, "sql": ""})",
      R"({"rows": [], "match_any": false, "sql_mode": false})",
      R"({"rows": [], "rows": [], "match_any": false, "sql_mode": false, "sql": ""})",
  };
  for (const char* json : bad) EXPECT_FALSE(read(json).has_value()) << json;
  auto state = read_table_view_state(*parse_json(R"({"filter": {"rows": [], "match_any": false,
      "sql_mode": false, "sql": ""}})"));
  // The position is the outer closing brace on the second line of the literal. The six spaces of
  // indentation there are part of the text, so reindenting it changes the column.
  EXPECT_EQ(state.error(), "missing field `structure` at line 2 column 36");
  EXPECT_FALSE(read_sort_value(*parse_json(R"(["c"])")).has_value());
  EXPECT_FALSE(read_sort_value(*parse_json(R"(["c", "desc"])")).has_value());
}

TEST(FilterSnapshot, EveryOperatorReadsBack) {
  // The table of names sets the bound, so an operator added there is covered without changing this
  // test.
  for (std::size_t i = 0; i < kFilterOpNames.size(); ++i) {
    FilterSnapshot f;
    f.rows = {{"c", FilterOp(i), "v"}};
    DbPrefs p;
    p.key = "k";
    p.session =
        Session{{TableTab{"t", false, TableViewState{f, std::nullopt, std::nullopt, true}}}, 0, 1};
    auto back = read_prefs_file(write_prefs_file_json({p}).value());
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ((*back)[0], p) << kFilterOpNames[i];
  }
}

TEST(FindDbPrefs, CopiesTheEntryOrMakesAnEmptyOne) {
  PgConfig target{"db", 5432, "ana", "vendas", SslMode::Prefer, {}, {}, false};
  std::vector<DbPrefs> entries = golden_entries();
  DbPrefs found = find_db_prefs(entries, target);
  EXPECT_EQ(found, entries[0]);
  // The result is a copy, so clearing it must leave the entry in the list as it was.
  found.hidden.clear();
  EXPECT_EQ(entries[0].hidden.size(), 1u);
  // An unknown target gets an entry with its key filled in and nothing else. It is not added to
  // the list, and the key alone does not stop is_empty from being true.
  DbPrefs fresh = find_db_prefs(entries, SqliteTarget{"/nova.db", false});
  EXPECT_EQ(fresh.key, "/nova.db");
  EXPECT_TRUE(fresh.is_empty());
  EXPECT_EQ(entries.size(), 3u);
}

}  // namespace
}  // namespace tavoln
