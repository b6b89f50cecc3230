// The quick search's candidates, matching and ranking without widgets: the database's tables
// and views, saved queries, routines and the fixed actions, ranked by prefix, substring and
// characters in order, then by group and lower-cased name. Pure; the panel recomputes the
// results on every keystroke.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "components/ui/icons.h"
#include "db/object_drops.h"
#include "db/sql/dialect.h"
#include "store/prefs.h"

namespace tavoln::ui {

enum class QuickAction : std::uint8_t {
  NewQuery = 0,
  NewTable,
  CreateBackup,
  RestoreBackup,
  ExportData,
  ImportData,
  CopySchemaForAi,
  ReloadSchema,
  ManageUsers,
  OpenDiagram,
  Compare,
  ActivityMonitor
};
inline constexpr std::size_t kQuickActionCount = 12;

namespace quick_item {
struct Table {
  std::string name;
  bool is_view = false;
};
struct Query {
  SavedQuery query;
};
struct Routine {
  std::string name;
  db::RoutineKind kind = db::RoutineKind::Function;
  std::size_t index = 0;  // position in the workspace's routine list
};
struct Action {
  QuickAction action = QuickAction::NewQuery;
};
}  // namespace quick_item

using QuickItem =
    std::variant<quick_item::Table, quick_item::Query, quick_item::Routine, quick_item::Action>;

inline constexpr std::size_t kQuickResultsMax = 100;

std::string_view quick_action_label(QuickAction action);
Icon quick_action_icon(QuickAction action);
// The shortcut command shown beside the action, if any.
std::optional<std::string_view> quick_action_command(QuickAction action);

// The actions offered on this connection, in code order.
std::vector<QuickAction> offered_quick_actions(db::DbKind dialect, bool read_only);

std::string_view quick_item_text(const QuickItem& item);
// 0 tables, 1 views, 2 saved queries, 3 routines, 4 actions.
int quick_item_group(const QuickItem& item);
Icon quick_item_icon(const QuickItem& item);
std::string_view quick_item_kind_label(const QuickItem& item);

// The input trimmed and lower-cased (accents stay).
std::string quick_needle(std::string_view input);
// 0 prefix, 1 substring, 2 characters in order; none: no match. `text` is lower-cased.
std::optional<int> quick_match_rank(std::string_view text, std::string_view needle);

// Candidates in order: tables, saved queries, routines, actions.
std::vector<QuickItem> quick_candidates(std::vector<quick_item::Table> tables,
                                        const std::vector<SavedQuery>& queries,
                                        std::vector<quick_item::Routine> routines,
                                        const std::vector<QuickAction>& actions);

// At most kQuickResultsMax matches: by rank, group, lower-cased text, then candidate order.
std::vector<QuickItem> quick_search_results(const std::vector<QuickItem>& candidates,
                                            std::string_view input);

// (selected + step) modulo count; `selected` unchanged when there is no result.
std::size_t move_quick_selection(std::size_t selected, std::size_t count, int step);

}  // namespace tavoln::ui
