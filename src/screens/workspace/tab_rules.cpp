// The tab rules and the texts of the confirmations that guard them.
#include "screens/workspace/tab_rules.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

namespace tavoln::ui {

namespace {

bool contains(const std::vector<std::uint64_t>& ids, std::uint64_t id) {
  return std::ranges::find(ids, id) != ids.end();
}

std::string in_quotes(std::string_view text) { return fmt::format("\"{}\"", text); }

// The separator goes in before a part once out holds text, so there is none at either end: two
// labels a and b give "a, b", and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ", ";
    out += p;
  }
  return out;
}

}  // namespace

// A tab after the closed one moves down by one index, so with 5 tabs, active 3 and closed 1 the
// result is 2, the same tab. Closing the active tab keeps its index, which shows its right
// neighbour; if it was the last, as 4 of 5, the result is 3, its left neighbour.
std::optional<std::size_t> active_after_close(std::size_t count, std::optional<std::size_t> active,
                                              std::size_t closed) {
  // This also settles count 0, since any closed index is then out of range. Below it count is at
  // least 2, which keeps count - 2 from wrapping.
  if (closed >= count || count == 1) return std::nullopt;
  std::size_t a = active.value_or(0);
  // Either test can hold only when a is at least 1, so the unsigned decrement cannot wrap.
  if (a > closed || a + 1 >= count) --a;
  // Bounds an active index that was already past the end: count 3 and active 9 give 8 after the
  // decrement, then 1.
  return std::min(a, count - 2);
}

// Tries three choices in order: the tab shown before, then the `keep` tab, then whatever now
// stands at the old index. With before {10, 20, 30, 40}, active 2, ids {30, 40} and no keep, {10,
// 20} is left and min(2, 1) picks index 1, tab 20.
std::optional<std::size_t> active_after_close_many(const std::vector<std::uint64_t>& before,
                                                   std::optional<std::size_t> active,
                                                   const std::vector<std::uint64_t>& ids,
                                                   std::optional<std::uint64_t> keep) {
  // The shown tab is remembered by id because removing tabs ahead of it changes its index. An
  // active index out of range leaves this empty and the later choices decide.
  std::optional<std::uint64_t> shown;
  if (active && *active < before.size()) shown = before[*active];
  std::vector<std::uint64_t> left;
  for (std::uint64_t id : before)
    if (!contains(ids, id)) left.push_back(id);
  if (left.empty()) return std::nullopt;
  auto index_of = [&](std::uint64_t id) -> std::optional<std::size_t> {
    auto it = std::ranges::find(left, id);
    if (it == left.end()) return std::nullopt;
    return static_cast<std::size_t>(it - left.begin());
  };
  if (shown)
    if (auto i = index_of(*shown)) return i;
  if (keep)
    if (auto i = index_of(*keep)) return i;
  if (active) return std::min(*active, left.size() - 1);
  return 0;
}

// Gaps are filled again: tabs holding 1, 2 and 4 give 3. Tabs of other kinds are passed over even
// when their table matches.
std::optional<std::uint64_t> next_table_tab_number(const std::vector<TabFacts>& tabs,
                                                   std::string_view table) {
  std::set<std::uint64_t> held;
  for (const TabFacts& t : tabs)
    if (t.kind == TabKind::Table && t.table == table) held.insert(t.copy_number.value_or(1));
  std::uint64_t n = 1;
  while (held.contains(n)) ++n;
  if (n == 1) return std::nullopt;
  return n;
}

std::optional<std::size_t> find_table_tab(const std::vector<TabFacts>& tabs,
                                          std::optional<std::size_t> active,
                                          std::string_view table) {
  auto shows = [&](const TabFacts& t) { return t.kind == TabKind::Table && t.table == table; };
  // With several copies of a table open, testing the active tab first keeps the user on the copy
  // in view instead of jumping to the first one.
  if (active && *active < tabs.size() && shows(tabs[*active])) return active;
  for (std::size_t i = 0; i < tabs.size(); ++i)
    if (shows(tabs[i])) return i;
  return std::nullopt;
}

std::optional<std::size_t> tab_index_of(const std::vector<TabFacts>& tabs, std::uint64_t id) {
  for (std::size_t i = 0; i < tabs.size(); ++i)
    if (tabs[i].id == id) return i;
  return std::nullopt;
}

// The caption test applies to every kind, so a Query tab with that caption matches too. Both tests
// run on each tab in turn, so an earlier caption match wins over a later Table tab.
std::optional<std::uint64_t> tab_showing_object(const std::vector<TabFacts>& tabs,
                                                std::string_view table, std::string_view caption) {
  for (const TabFacts& t : tabs)
    if ((t.kind == TabKind::Table && t.table == table) || t.title == caption) return t.id;
  return std::nullopt;
}

std::size_t cycle_tab(std::size_t active, std::size_t count, int step) {
  if (count == 0) return 0;
  // Only the sign of step counts: a call moves one place, forward for zero or more. Going back
  // adds count before taking 1, since the index is unsigned: from 0 of 4 tabs, (0 + 4 - 1) % 4 is
  // 3.
  return step >= 0 ? (active + 1) % count : (active + count - 1) % count;
}

// The tab itself goes into `all` alone. For tabs 1, 2, 3, 4 and id 3: left is {1, 2}, right is
// {4}, others is {1, 2, 4}. If no tab has the id, every tab lands in left and right stays empty.
TabMenuIds tab_menu_ids(const std::vector<TabFacts>& tabs, std::uint64_t id) {
  TabMenuIds out;
  bool seen = false;
  for (const TabFacts& t : tabs) {
    out.all.push_back(t.id);
    if (t.id == id) {
      seen = true;
      continue;
    }
    out.others.push_back(t.id);
    (seen ? out.right : out.left).push_back(t.id);
  }
  return out;
}

// The order decides which text is shown, since one tab can meet several conditions. A query with
// both an open transaction and changed text gets the ROLLBACK warning; the plain dirty text comes
// last, for tabs that none of the specific cases caught.
std::optional<std::string> close_tab_message(const TabFacts& tab) {
  if (tab.kind == TabKind::Table && tab.pending_edits)
    return fmt::format(
        "A tabela \"{}\" tem alterações que ainda não foram gravadas. Se fechar agora, elas "
        "serão perdidas.",
        tab.table);
  if (tab.kind == TabKind::Query && tab.transaction_open)
    return fmt::format(
        "A consulta \"{}\" tem uma transação aberta. Fechar a aba desfaz tudo o que ela mudou no "
        "banco (ROLLBACK). Para manter, clique em \"Confirmar\" antes.",
        tab.title);
  if (tab.kind == TabKind::Query && tab.changed_since_saved)
    return fmt::format(
        "A consulta \"{}\" mudou desde que foi salva. Se fechar agora, as mudanças serão "
        "perdidas (Ctrl+S salva).",
        tab.title);
  if (tab.dirty)
    return fmt::format(
        "A aba \"{}\" tem alterações que ainda não foram gravadas. Se fechar agora, elas serão "
        "perdidas.",
        tab.title);
  return std::nullopt;
}

std::vector<std::string> dirty_tab_labels(const std::vector<TabFacts>& tabs,
                                          const std::vector<std::uint64_t>& ids) {
  std::vector<std::string> out;
  // Walking the tabs rather than ids gives strip order, lists a tab once even if its id is
  // repeated, and ignores ids that no tab has.
  for (const TabFacts& t : tabs)
    if (contains(ids, t.id) && t.dirty) out.push_back(in_quotes(t.title));
  return out;
}

// Only the dirty flag counts here, by way of dirty_tab_labels(); the kind-specific flags that
// close_tab_message() reads are not looked at. Tabs in the set that are not dirty are neither
// counted nor named.
std::optional<std::string> close_tabs_message(const std::vector<TabFacts>& tabs,
                                              const std::vector<std::uint64_t>& ids) {
  const auto labels = dirty_tab_labels(tabs, ids);
  if (labels.empty()) return std::nullopt;
  if (labels.size() == 1)
    return fmt::format(
        "A aba {} tem alterações que ainda não foram gravadas. Se fechar agora, elas serão "
        "perdidas.",
        labels[0]);
  return fmt::format(
      "{} abas têm alterações que ainda não foram gravadas ({}). Se fechar agora, elas serão "
      "perdidas.",
      labels.size(), joined(labels));
}

std::string switch_database_title(std::string_view database) {
  return fmt::format("Ir para o banco \"{}\"?", database);
}

std::optional<std::string> switch_database_message(const std::vector<TabFacts>& tabs) {
  // Switching closes every tab, so all ids are passed and dirty_tab_labels() filters on the dirty
  // flag alone.
  std::vector<std::uint64_t> all;
  for (const TabFacts& t : tabs) all.push_back(t.id);
  const auto labels = dirty_tab_labels(tabs, all);
  if (labels.empty()) return std::nullopt;
  if (labels.size() == 1)
    return fmt::format(
        "Trocar de banco fecha as abas, e a aba {} tem alterações que ainda não foram gravadas. "
        "Se continuar, elas serão perdidas.",
        labels[0]);
  return fmt::format(
      "Trocar de banco fecha as abas, e {} delas têm alterações que ainda não foram gravadas "
      "({}). Se continuar, elas serão perdidas.",
      labels.size(), joined(labels));
}

// For Table and Query tabs the reason comes from pending_edits or transaction_open, and dirty
// alone adds no entry. The other kinds go by dirty. A null reason leaves the tab out.
std::vector<std::string> unsaved_tab_summaries(const std::vector<TabFacts>& tabs) {
  std::vector<std::string> out;
  for (const TabFacts& t : tabs) {
    const char* reason = nullptr;
    if (t.kind == TabKind::Table) {
      if (t.pending_edits) reason = "edições não gravadas";
    } else if (t.kind == TabKind::Query) {
      if (t.transaction_open) reason = "transação aberta";
    } else if (t.dirty) {
      reason = "alterações não gravadas";
    }
    if (reason) out.push_back(fmt::format("\"{}\" ({})", t.title, reason));
  }
  return out;
}

std::optional<std::string> leave_message(const std::vector<TabFacts>& tabs) {
  const auto entries = unsaved_tab_summaries(tabs);
  if (entries.empty()) return std::nullopt;
  // The entries already carry quotes and reason, so they go in as they are. The head ends in the
  // verb, singular or plural, and the shared tail completes the sentence.
  std::string head = entries.size() == 1 ? fmt::format("A aba {} tem", entries[0])
                                         : fmt::format("As abas {} têm", joined(entries));
  return head +
         " coisas que ainda não foram gravadas. Se continuar, as edições serão perdidas e as "
         "transações abertas serão desfeitas (ROLLBACK).";
}

LeaveTexts leave_texts(ScreenRequest::Kind reason) {
  switch (reason) {
    case ScreenRequest::Kind::Disconnect: return {"Desconectar?", "Descartar e desconectar"};
    case ScreenRequest::Kind::CloseWindow: return {"Fechar a janela?", "Descartar e fechar"};
    case ScreenRequest::Kind::OpenPath: return {"Abrir outro banco?", "Descartar e abrir"};
    case ScreenRequest::Kind::Quit: return {"Sair do Tavoln?", "Descartar e sair"};
  }
  // Reached only by a value outside the listed kinds; title and label are then empty.
  return {};
}

bool idle_connection_may_close(const TabView::IdleFacts& facts, std::uint32_t idle_minutes,
                               std::chrono::steady_clock::time_point now) {
  // Zero minutes turns idle closing off, whatever the other facts say.
  if (idle_minutes == 0 || !facts.has_own_connection || facts.shared_fallback) return false;
  if (facts.busy || facts.stateful_session || facts.transaction_open) return false;
  // A `now` taken before the last activity counts as no idle time rather than a negative span.
  const auto idle =
      now > facts.last_activity
          ? std::chrono::duration_cast<std::chrono::seconds>(now - facts.last_activity)
          : std::chrono::seconds(0);
  // The limit is inclusive and works on whole seconds: for 5 minutes, 299.9 s is cut to 299 and
  // stays open, while 300 may close. Widening before the multiplication keeps large minute values
  // from overflowing 32 bits.
  return idle.count() >= static_cast<std::int64_t>(idle_minutes) * 60;
}

std::string duplicate_query_title(std::string_view title) {
  return fmt::format("{} (cópia)", title);
}

}  // namespace tavoln::ui
