// The entries of the sidebar's four context menus (table or view, saved query, routine,
// snippet) for a target and the connection's flags, as plain values; the sidebar widget turns
// them into kit MenuItems and runs the chosen action. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "components/ui/icons.h"
#include "screens/workspace/sidebar/sidebar_rows.h"

namespace tavoln::ui {

enum class SidebarAction : std::uint8_t {
  OpenData,
  OpenInNewTab,
  NewQueryWithTable,
  CreateScript,
  OpenErd,
  Compare,
  EditStructure,
  Duplicate,
  CopyName,
  CopySummaryForAi,
  Export,
  Import,
  ToggleHidden,
  Truncate,
  DropObject,
  OpenQuery,
  RenameQuery,
  MoveQuery,
  CopySql,
  ExportQuery,
  CreateViewFromQuery,
  DeleteQuery,
  OpenDefinition,
  DropRoutine,
  InsertSnippet,
  OpenSnippetInQuery,
  RenameSnippet,
  DeleteSnippet,
};

struct SidebarMenuEntry {
  std::optional<SidebarAction> action;  // none: a separator
  std::string label;
  std::optional<Icon> icon;
  bool danger = false;
};

// `hidden`: whether an Object target's name is among the hidden objects (exact bytes).
std::vector<SidebarMenuEntry> sidebar_menu_entries(const ContextMenuTarget& target, bool read_only,
                                                   bool hidden);

// "SELECT *\nFROM {name quoted for the dialect}\nLIMIT 100;"
std::string select_from_table_sql(db::DbKind dialect, std::string_view name);

}  // namespace tavoln::ui
