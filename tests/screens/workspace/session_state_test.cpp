// Building, storing and restoring the workspace session.
#include "screens/workspace/session_state.h"

#include <gtest/gtest.h>

namespace tavoln::ui {
namespace {

TEST(SessionState, SavedKindsAndActiveMapping) {
  const SessionTab table = TableTab{"clientes", false, std::nullopt};
  const SessionTab query = QueryTab{"Consulta 1", "SELECT 1", std::nullopt, false};
  // Designer (none), table, compare (none), query.
  std::vector<std::optional<SessionTab>> tabs = {std::nullopt, table, std::nullopt, query};
  struct Case {
    std::optional<std::size_t> active;
    std::optional<std::uint64_t> saved;
  };
  // Positions are renumbered once the unsaved tabs drop out: with slots 0 and 2 gone, the query at
  // 3 is stored as 1 and the table at 1 as 0. An active tab that is itself unsaved leaves no
  // active one, yet the session is still built.
  const Case cases[] = {
      {3, 1}, {1, 0}, {0, std::nullopt}, {2, std::nullopt}, {std::nullopt, std::nullopt}};
  for (const Case& c : cases) {
    auto s = build_session(tabs, c.active, 7);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->tabs.size(), 2u);
    EXPECT_EQ(s->active, c.saved);
    EXPECT_EQ(s->next_query_number, 7u);
  }
  // Without a single tab to save there is no session at all, even with an active index and a query
  // number given.
  EXPECT_EQ(build_session({std::nullopt, std::nullopt}, 0, 3), std::nullopt);
}

// The result of store_session tells whether the entries changed, which lets a caller skip a
// needless write.
TEST(SessionState, StoringWritesOnlyChanges) {
  std::vector<DbPrefs> entries;
  EXPECT_FALSE(store_session(entries, "k", std::nullopt));  // no entry, no session
  EXPECT_TRUE(entries.empty());
  Session s;
  s.tabs.push_back(UsersTab{});
  s.next_query_number = 2;
  EXPECT_TRUE(store_session(entries, "k", s));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(store_session(entries, "k", s));  // equal: nothing to write
  // The active tab alone is enough of a difference to be stored.
  s.active = 0;
  EXPECT_TRUE(store_session(entries, "k", s));
  // A workspace left with unsaved kinds only removes the session and the empty entry.
  EXPECT_TRUE(store_session(entries, "k", std::nullopt));
  EXPECT_TRUE(entries.empty());
  // An entry holding other things stays.
  DbPrefs other;
  other.key = "o";
  other.hidden = {"x"};
  other.session = s;
  entries.push_back(other);
  EXPECT_TRUE(store_session(entries, "o", std::nullopt));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_FALSE(entries[0].session);
}

TEST(SessionState, RestoreValuesAndTableState) {
  Session s;
  s.active = 5;
  EXPECT_EQ(restored_active(s, 3), 2u);  // beyond the reopened tabs: the last one
  s.active = 1;
  EXPECT_EQ(restored_active(s, 3), 1u);
  EXPECT_EQ(restored_active(s, 0), std::nullopt);
  // A stored 0 is raised to 1, the lowest number a query tab gets after a restore.
  s.next_query_number = 0;
  EXPECT_EQ(restored_next_query_number(s), 1u);
  s.next_query_number = 7;
  EXPECT_EQ(restored_next_query_number(s), 7u);

  TableViewState typed;
  typed.filter.rows.push_back(FilterRow{"id", FilterOp::Equals, "3"});
  EXPECT_EQ(saved_table_state(typed), std::nullopt);  // typed, not applied
  // The copy still holds the unapplied filter row. Once a sort makes the state worth saving, the
  // state is kept whole, that row included.
  TableViewState sorted = typed;
  sorted.sort = std::pair<std::string, SortDir>{"id", SortDir::Desc};
  EXPECT_EQ(saved_table_state(sorted), sorted);
  // Showing the structure is reason enough to save, with no filter or sort set.
  TableViewState structure;
  structure.structure = true;
  EXPECT_TRUE(saved_table_state(structure));
}

TEST(SessionState, MissingRestoredTables) {
  EXPECT_TRUE(missing_restored_tables({"a", "b"}, {"a", "b", "c"}).empty());
  // The first list holds the tabs' tables, the second what the database has. Tables without a tab
  // are not reported, so "gone" is the one missing name.
  const auto one = missing_restored_tables({"a", "gone"}, {"a", "A"});
  EXPECT_EQ(missing_tables_toast(one), "\"gone\" não existe mais no banco: a aba não foi reaberta");
  // One missing table is named in the toast, several are just counted, and none gives an empty
  // text.
  const auto three = missing_restored_tables({"x", "y", "z"}, {});
  EXPECT_EQ(missing_tables_toast(three),
            "3 tabelas não existem mais no banco: as abas não foram reabertas");
  EXPECT_EQ(missing_tables_toast({}), "");
}

}  // namespace
}  // namespace tavoln::ui
