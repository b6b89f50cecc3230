// Tab index arithmetic, copy numbers and the texts that guard closing and leaving.
#include "screens/workspace/tab_rules.h"

#include <gtest/gtest.h>

namespace tavoln::ui {
namespace {

// Builds a table tab whose title equals its table name. The title must be copied before the string
// is moved into the table field, or it could end up empty. An empty copy number means the plain,
// first tab of that table.
TabFacts table_tab(std::uint64_t id, std::string table, std::optional<std::uint64_t> copy = {}) {
  TabFacts t;
  t.id = id;
  t.kind = TabKind::Table;
  t.title = table;
  t.table = std::move(table);
  t.copy_number = copy;
  return t;
}

TabFacts query_tab(std::uint64_t id, std::string title) {
  TabFacts t;
  t.id = id;
  t.kind = TabKind::Query;
  t.title = std::move(title);
  return t;
}

TEST(TabRules, ActiveAfterClosingOneTab) {
  // All positions are indexes. "count", "active" and "closed" describe the row before closing,
  // while "after" is an index into the shortened row; an empty value means that no tab is shown.
  struct Case {
    std::size_t count;
    std::optional<std::size_t> active;
    std::size_t closed;
    std::optional<std::size_t> after;
  };
  // Tabs A, B, C.
  const Case cases[] = {
      {3, 1, 0, 0},            // closing A keeps B shown
      {3, 1, 2, 1},            // closing C keeps B shown
      {3, 1, 1, 1},            // closing B shows C (now at 1)
      {3, 2, 2, 1},            // closing the shown last tab shows B
      {3, std::nullopt, 1, 0}, // nothing shown: the first tab
      {1, 0, 0, std::nullopt}, // the only tab: none left
      {3, 1, 3, std::nullopt}, // out of range: nothing
  };
  for (const Case& c : cases)
    EXPECT_EQ(active_after_close(c.count, c.active, c.closed), c.after)
        << c.count << " " << c.closed;
}

TEST(TabRules, ActiveAfterClosingSeveral) {
  const std::vector<std::uint64_t> tabs = {1, 2, 3, 4};
  // Here indexes and ids are mixed: "active" and "after" are positions, whereas "ids" and "keep"
  // are tab ids. Tab ids start at 1, so id 4 sits at index 3.
  struct Case {
    std::optional<std::size_t> active;
    std::vector<std::uint64_t> ids;
    std::optional<std::uint64_t> keep;
    std::optional<std::size_t> after;
  };
  // Third row traced: index 3 is id 4, which closes together with id 3. Ids 1 and 2 remain, and
  // the kept id 2 is at index 1. In the fourth row the shown id 2 survives and moves from index 1
  // to 0, so "keep" is not consulted.
  const Case cases[] = {
      {0, {2, 3, 4}, 1, 0},        // "Fechar outros" from tab 1 while it is shown
      {3, {1, 3, 4}, 2, 0},        // "Fechar outros" of tab 2 while 4 was shown: the menu's tab
      {3, {3, 4}, 2, 1},           // "à direita" of 2 while 4 was shown: the menu's tab
      {1, {1}, 3, 0},              // the shown tab survives
      {3, {4}, std::nullopt, 2},   // shown tab gone, no keep: min(old, last)
      {std::nullopt, {1}, std::nullopt, 0},
      {0, {1, 2, 3, 4}, 1, std::nullopt},
      {1, {9}, std::nullopt, 1},   // stale ids change nothing
  };
  for (const Case& c : cases)
    EXPECT_EQ(active_after_close_many(tabs, c.active, c.ids, c.keep), c.after);
}

TEST(TabRules, CopyNumbersAndFinding) {
  std::vector<TabFacts> tabs;
  // No number is given while the table has no plain tab, because the next one opened will be the
  // plain one.
  EXPECT_EQ(next_table_tab_number(tabs, "t"), std::nullopt);
  tabs.push_back(table_tab(1, "t"));
  // The plain tab counts as the first, so the first copy is number 2.
  EXPECT_EQ(next_table_tab_number(tabs, "t"), 2u);
  tabs.push_back(table_tab(2, "t", 2));
  EXPECT_EQ(next_table_tab_number(tabs, "t"), 3u);
  tabs.erase(tabs.begin());  // only the tab numbered 2 is left
  // A remaining copy numbered 2 does not lead to 3: with the plain tab gone, the next tab is plain
  // again.
  EXPECT_EQ(next_table_tab_number(tabs, "t"), std::nullopt);
  // Table names are compared with their case, so "T" is a different table.
  EXPECT_EQ(next_table_tab_number(tabs, "T"), std::nullopt);

  // The ids 5, 6 and 7 differ from the indexes 0, 1 and 2, so a function that returned the wrong
  // one of the two would fail here.
  tabs = {query_tab(5, "Consulta 1"), table_tab(6, "a"), table_tab(7, "a", 2)};
  EXPECT_EQ(find_table_tab(tabs, 2, "a"), 2u);  // the active one first
  EXPECT_EQ(find_table_tab(tabs, 0, "a"), 1u);
  EXPECT_EQ(find_table_tab(tabs, std::nullopt, "b"), std::nullopt);
  EXPECT_EQ(tab_index_of(tabs, 7), 2u);
  EXPECT_EQ(tab_index_of(tabs, 99), std::nullopt);
  tabs.push_back(query_tab(8, "Estrutura: x"));
  // This lookup returns an id, not an index. It finds "x" by the tab's title, and "a" by its
  // table, taking the first of the two tabs on it.
  EXPECT_EQ(tab_showing_object(tabs, "x", "Estrutura: x"), 8u);
  EXPECT_EQ(tab_showing_object(tabs, "a", "Estrutura: a"), 6u);
}

TEST(TabRules, CyclingAndMenuLists) {
  // Stepping past either end wraps around, and a single tab cycles to itself.
  EXPECT_EQ(cycle_tab(2, 3, +1), 0u);
  EXPECT_EQ(cycle_tab(0, 3, -1), 2u);
  EXPECT_EQ(cycle_tab(0, 1, +1), 0u);
  std::vector<TabFacts> tabs = {query_tab(1, "a"), query_tab(2, "b"), query_tab(3, "c")};
  // The lists hold ids and are relative to the tab whose menu is open, which is itself part of
  // "all" but not of "others".
  const TabMenuIds first = tab_menu_ids(tabs, 1);
  EXPECT_TRUE(first.left.empty());
  EXPECT_EQ(first.right, (std::vector<std::uint64_t>{2, 3}));
  const TabMenuIds mid = tab_menu_ids(tabs, 2);
  EXPECT_EQ(mid.others, (std::vector<std::uint64_t>{1, 3}));
  EXPECT_EQ(mid.all.size(), 3u);
}

TEST(TabRules, CloseMessagesPickTheFirstRule) {
  TabFacts q = query_tab(1, "Consulta 2");
  EXPECT_EQ(close_tab_message(q), std::nullopt);
  // The flags are added one at a time to the same tab, so the second check proves that an open
  // transaction takes precedence over changed text.
  q.changed_since_saved = true;
  q.dirty = true;
  EXPECT_TRUE(close_tab_message(q)->starts_with("A consulta \"Consulta 2\" mudou desde"));
  q.transaction_open = true;
  EXPECT_TRUE(close_tab_message(q)->starts_with("A consulta \"Consulta 2\" tem uma transação"));
  TabFacts t = table_tab(2, "clientes");
  t.pending_edits = t.dirty = true;
  EXPECT_EQ(*close_tab_message(t),
            "A tabela \"clientes\" tem alterações que ainda não foram gravadas. Se fechar "
            "agora, elas serão perdidas.");

  // Starts as a query tab and is then turned into a designer tab, since only its title, kind and
  // dirty flag matter here.
  TabFacts d = query_tab(3, "Estrutura: x");
  d.kind = TabKind::Designer;
  d.dirty = true;
  std::vector<TabFacts> tabs = {t, query_tab(4, "Consulta 1"), d};
  EXPECT_EQ(close_tabs_message(tabs, {4}), std::nullopt);
  // Tab 4 is among those to close but has nothing to lose, so it is neither counted nor named.
  EXPECT_EQ(*close_tabs_message(tabs, {2, 4, 3}),
            "2 abas têm alterações que ainda não foram gravadas (\"clientes\", \"Estrutura: x\"). "
            "Se fechar agora, elas serão perdidas.");
  // With a single affected tab the text changes to the singular and names that tab.
  EXPECT_TRUE(close_tabs_message(tabs, {3})->starts_with("A aba \"Estrutura: x\" tem"));
  EXPECT_TRUE(
      switch_database_message(tabs)->starts_with("Trocar de banco fecha as abas, e 2 delas"));
  EXPECT_EQ(switch_database_title("app"), "Ir para o banco \"app\"?");
}

TEST(TabRules, LeavingListsLostWorkOnly) {
  // Only the transaction flag is set, not "dirty", which shows that an open transaction alone is
  // enough to ask before leaving.
  TabFacts q = query_tab(1, "Consulta 3");
  q.transaction_open = true;
  std::vector<TabFacts> tabs = {q};
  EXPECT_EQ(*leave_message(tabs),
            "A aba \"Consulta 3\" (transação aberta) tem coisas que ainda não foram gravadas. Se "
            "continuar, as edições serão perdidas e as transações abertas serão desfeitas "
            "(ROLLBACK).");
  TabFacts t = table_tab(2, "clientes");
  // Unsaved edits count here without "dirty" being set, and each tab is listed with its own
  // reason.
  t.pending_edits = true;
  tabs.push_back(t);
  EXPECT_TRUE(leave_message(tabs)->starts_with(
      "As abas \"Consulta 3\" (transação aberta), \"clientes\" (edições não gravadas) têm"));
  // A changed bound query without a transaction does not hold back leaving.
  TabFacts edited = query_tab(3, "Relatório");
  edited.changed_since_saved = edited.dirty = true;
  EXPECT_EQ(leave_message({edited}), std::nullopt);
  TabFacts erd = query_tab(4, "ERD do banco");
  erd.kind = TabKind::Erd;
  EXPECT_EQ(leave_message({erd}), std::nullopt);
  EXPECT_EQ(leave_texts(ScreenRequest::Kind::OpenPath).confirm_label, "Descartar e abrir");
  EXPECT_EQ(duplicate_query_title("Consulta 2"), "Consulta 2 (cópia)");
}

TEST(TabRules, IdleRuleNeverClosesABusyOrTransactionalConnection) {
  // The time is read once and passed to the rule, so the limit can be tested to the exact second
  // without depending on how long the test runs.
  const auto now = std::chrono::steady_clock::now();
  auto idle_for = [&](int secs) {
    TabView::IdleFacts f;
    f.has_own_connection = true;
    f.last_activity = now - std::chrono::seconds(secs);
    return f;
  };
  struct Case {
    TabView::IdleFacts facts;
    std::uint32_t minutes;
    bool closes;
  };
  // Ten minutes are 600 seconds: the connection may close at exactly 600 and not at 599. A limit
  // of 0 switches the rule off, however long the tab has been idle.
  std::vector<Case> cases = {
      {idle_for(600), 10, true}, {idle_for(599), 10, false}, {idle_for(6000), 0, false}};
  // Starts from facts that would allow closing, 6000 seconds idle against a limit of 600, and
  // changes only what the callback sets. A refusal therefore comes from that change and not from
  // the idle time.
  auto with = [&](auto set) {
    auto f = idle_for(6000);
    set(f);
    return f;
  };
  cases.push_back({with([](auto& f) { f.transaction_open = true; }), 10, false});
  cases.push_back({with([](auto& f) { f.busy = true; }), 10, false});
  cases.push_back({with([](auto& f) { f.stateful_session = true; }), 10, false});
  cases.push_back({with([](auto& f) { f.shared_fallback = true; }), 10, false});
  // A tab on the shared fallback with an open transaction keeps it too.
  cases.push_back({with([](auto& f) {
                     f.shared_fallback = true;
                     f.transaction_open = true;
                   }),
                   10, false});
  // Without a connection of its own the tab has nothing to close.
  cases.push_back({with([](auto& f) { f.has_own_connection = false; }), 10, false});
  // The last activity lies 5 seconds ahead of "now", so the difference is negative. It must count
  // as not idle rather than wrap to a huge duration.
  auto future = idle_for(0);
  future.last_activity = now + std::chrono::seconds(5);  // a clock that reads earlier
  cases.push_back({future, 1, false});
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(idle_connection_may_close(cases[i].facts, cases[i].minutes, now), cases[i].closes)
        << i;
}

}  // namespace
}  // namespace tavoln::ui
