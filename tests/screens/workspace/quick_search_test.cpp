// Quick search matching and ranking.
#include "screens/workspace/quick_search.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace tavoln::ui {
namespace {

// Reduces the results to their shown texts, in order, so that one comparison checks both which
// items matched and how they rank.
std::vector<std::string> texts(const std::vector<QuickItem>& items) {
  std::vector<std::string> out;
  for (const QuickItem& i : items) out.emplace_back(quick_item_text(i));
  return out;
}

// Candidates without saved queries or routines, which leaves tables and actions as the groups a
// ranking case has to consider.
std::vector<QuickItem> tables(std::vector<quick_item::Table> t,
                              std::vector<QuickAction> actions = {}) {
  return quick_candidates(std::move(t), {}, {}, actions);
}

TEST(QuickSearch, RankingTable) {
  using S = std::vector<std::string>;
  struct Case {
    std::vector<quick_item::Table> tables;
    std::vector<QuickAction> actions;
    std::string input;
    S expected;
  };
  // A match at the start beats one inside, and that beats scattered letters: for "cli", cliente,
  // then public_clients, then c_lista_items. Accents count but their case does not, so "acao"
  // misses ação while " AÇ " finds Ação. Outer spaces are cut, an inner one has to match. With no
  // input, tables come before views and b stays ahead of B as given, although byte order would
  // swap them.
  const std::vector<Case> cases = {
      {{{"bus", false}, {"users", false}},
       {QuickAction::ManageUsers},
       "us",
       {"users", "bus", "Gerenciar usuários e permissões…"}},
      {{{"order_view", true}, {"orders", false}}, {}, "ord", {"orders", "order_view"}},
      {{{"c_lista_items", false}, {"public_clients", false}, {"cliente", false}},
       {},
       "cli",
       {"cliente", "public_clients", "c_lista_items"}},
      {{{"ação", false}}, {}, "acao", {}},
      {{{"Ação", false}}, {}, "  AÇ ", {"Ação"}},
      {{{"ab", false}}, {}, "a b", {}},
      {{{"b", false}, {"B", false}, {"a", true}, {"a", false}}, {}, "", {"a", "b", "B", "a"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(texts(quick_search_results(tables(c.tables, c.actions), c.input)), c.expected)
        << c.input;
}

TEST(QuickSearch, GroupsOrderAndCap) {
  std::vector<quick_item::Table> many;
  // 150 tables are more than kQuickResultsMax, so they fill the whole list when nothing is typed.
  // Names t1000 to t1149 have equal length, which keeps text order and number order the same.
  for (int i = 0; i < 150; ++i) many.push_back({"t" + std::to_string(1000 + i), false});
  auto all = quick_candidates(many, {SavedQuery{1, "a consulta", "", 0, ""}},
                              {{"fn", db::RoutineKind::Function, 0}},
                              offered_quick_actions(db::DbKind::Postgres, false));
  auto empty = quick_search_results(all, "");
  ASSERT_EQ(empty.size(), kQuickResultsMax);
  EXPECT_EQ(quick_item_group(empty.back()), 0);  // actions out of reach without typing
  auto typed = quick_search_results(all, "consulta");
  // All by substring: the saved query's group comes before the actions'.
  EXPECT_EQ(texts(typed),
            (std::vector<std::string>{"a consulta",
                                      "Monitor de atividade (sessões, consultas lentas, locks)",
                                      "Nova consulta"}));
}

TEST(QuickSearch, OfferedActions) {
  // The exact counts make this test fail when an offer for these connections grows or shrinks, so
  // a new action means updating them along with the list.
  auto ro = offered_quick_actions(db::DbKind::Postgres, true);
  EXPECT_EQ(ro.size(), 9u);
  EXPECT_EQ(std::ranges::find(ro, QuickAction::NewTable), ro.end());
  auto lite = offered_quick_actions(db::DbKind::Sqlite, false);
  EXPECT_EQ(std::ranges::find(lite, QuickAction::ManageUsers), lite.end());
  EXPECT_EQ(std::ranges::find(lite, QuickAction::ActivityMonitor), lite.end());
  EXPECT_EQ(lite.size(), 10u);
}

TEST(QuickSearch, SelectionWraps) {
  // Past the last of three rows comes row 0, and before the first comes row 2. An empty list has
  // no row to wrap to and gives 0.
  EXPECT_EQ(move_quick_selection(2, 3, +1), 0u);
  EXPECT_EQ(move_quick_selection(0, 3, -1), 2u);
  EXPECT_EQ(move_quick_selection(0, 0, +1), 0u);
}

}  // namespace
}  // namespace tavoln::ui
