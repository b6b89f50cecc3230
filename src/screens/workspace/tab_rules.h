// The workspace's tab rules without widgets: which tab is shown after a close, copy numbers
// of a table's tabs, finding tabs by table or id, cycling, the tab menu's id lists and the
// texts of the confirmations that guard closing tabs, switching databases and leaving.
// Pure functions over TabFacts, a snapshot of what the rules read of each tab.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/root_screen.h"
#include "tabs/tab_view.h"

namespace tavoln::ui {

struct TabFacts {
  std::uint64_t id = 0;
  TabKind kind = TabKind::Query;
  std::string title;
  std::string table;  // Table tabs: the table shown
  std::optional<std::uint64_t> copy_number;
  bool dirty = false;               // tab_is_dirty
  bool pending_edits = false;       // Table: the grid holds pending edits
  bool transaction_open = false;    // Query: a transaction is open
  bool changed_since_saved = false; // Query: bound and its text differs from the saved one
};

// The shown tab after closing `closed` of `count` tabs; none when none is left or the index
// is out of range (then nothing changes).
std::optional<std::size_t> active_after_close(std::size_t count, std::optional<std::size_t> active,
                                              std::size_t closed);

// The shown tab among the tabs left after removing `ids` from `before` (tab ids in strip
// order); none when none is left.
std::optional<std::size_t> active_after_close_many(const std::vector<std::uint64_t>& before,
                                                   std::optional<std::size_t> active,
                                                   const std::vector<std::uint64_t>& ids,
                                                   std::optional<std::uint64_t> keep);

// The copy number of a new Table tab of `table`: the smallest free number from 1 up, where
// a tab without a number holds 1; none when that is 1.
std::optional<std::uint64_t> next_table_tab_number(const std::vector<TabFacts>& tabs,
                                                   std::string_view table);

// The active tab when it shows `table`, else the first Table tab of it.
std::optional<std::size_t> find_table_tab(const std::vector<TabFacts>& tabs,
                                          std::optional<std::size_t> active,
                                          std::string_view table);

std::optional<std::size_t> tab_index_of(const std::vector<TabFacts>& tabs, std::uint64_t id);

// The first tab that is a Table tab of `table` or whose caption is `caption`.
std::optional<std::uint64_t> tab_showing_object(const std::vector<TabFacts>& tabs,
                                                std::string_view table, std::string_view caption);

// (active + step) modulo count, wrapping both ways.
std::size_t cycle_tab(std::size_t active, std::size_t count, int step);

// The tab menu's lists, each in strip order.
struct TabMenuIds {
  std::vector<std::uint64_t> all, others, left, right;
};
TabMenuIds tab_menu_ids(const std::vector<TabFacts>& tabs, std::uint64_t id);

// Why closing one tab asks first; none: it closes at once.
std::optional<std::string> close_tab_message(const TabFacts& tab);
// Why closing a set of tabs asks first; none: they close at once.
std::optional<std::string> close_tabs_message(const std::vector<TabFacts>& tabs,
                                              const std::vector<std::uint64_t>& ids);
// "\"caption\"" of each dirty tab in `ids`, in strip order.
std::vector<std::string> dirty_tab_labels(const std::vector<TabFacts>& tabs,
                                          const std::vector<std::uint64_t>& ids);

std::string switch_database_title(std::string_view database);
std::optional<std::string> switch_database_message(const std::vector<TabFacts>& tabs);

// "\"caption\" (reason)" for each tab whose work leaving would lose.
std::vector<std::string> unsaved_tab_summaries(const std::vector<TabFacts>& tabs);
std::optional<std::string> leave_message(const std::vector<TabFacts>& tabs);

struct LeaveTexts {
  std::string title;
  std::string confirm_label;
};
LeaveTexts leave_texts(ScreenRequest::Kind reason);

// Whether the watchdog may close a query tab's own idle connection: never while it works, keeps
// session state or holds an open transaction, never on the shared fallback connection.
bool idle_connection_may_close(const TabView::IdleFacts& facts, std::uint32_t idle_minutes,
                               std::chrono::steady_clock::time_point now);

// "{} (cópia)".
std::string duplicate_query_title(std::string_view title);

inline constexpr const char* kDiscardTitle = "Descartar alterações?";
inline constexpr const char* kDiscardAndClose = "Descartar e fechar";
inline constexpr const char* kDiscardAndSwitch = "Descartar e trocar";

}  // namespace tavoln::ui
