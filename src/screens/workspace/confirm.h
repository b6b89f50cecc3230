// The workspace's confirmations without widgets: the actions a confirmation carries, the
// texts of the sidebar's destructive confirmations, the guard of operations a read-only
// connection or SQLite refuses, and the toasts of finished drops and emptying. Pure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/object_drops.h"
#include "db/sql/dialect.h"
#include "db/sql/qualified_name.h"
#include "db/tools/client_tools.h"
#include "host/root_screen.h"

namespace tavoln::ui {

namespace confirm_action {
// `display`: the name as the sidebar shows it (texts and tab lookups); `name`: the object.
struct DropObject {
  db::QualifiedName name;
  std::string display;
  bool is_view = false;
};
struct DropRoutine {
  db::RoutineRef routine;
  std::string display;
};
struct Truncate {
  db::QualifiedName name;
  std::string display;
};
struct CloseTab {
  std::uint64_t id = 0;
};
struct CloseTabs {
  std::vector<std::uint64_t> ids;
  std::optional<std::uint64_t> keep;
};
struct DeleteSavedQuery {
  std::uint64_t id = 0;
};
struct DeleteSnippet {
  std::uint64_t id = 0;
};
struct SwitchDatabase {
  std::string name;
};
struct LeaveWorkspace {
  ScreenRequest request;
};
// Tabs a structure change or an emptying would close or reload that hold pending edits.
struct ReloadTables {
  std::vector<std::uint64_t> close_ids;
  std::vector<std::uint64_t> reload_ids;
  bool reset = false;
};
// Replaces the open database's content by the file's.
struct Restore {
  std::filesystem::path file;
};
// The backup or restore that stopped for a missing client program, run again.
struct RetryTool {
  db::PendingToolAction action;
  std::string install_command;
};
}  // namespace confirm_action

using ConfirmAction =
    std::variant<confirm_action::DropObject, confirm_action::DropRoutine, confirm_action::Truncate,
                 confirm_action::CloseTab, confirm_action::CloseTabs,
                 confirm_action::DeleteSavedQuery, confirm_action::DeleteSnippet,
                 confirm_action::SwitchDatabase, confirm_action::LeaveWorkspace,
                 confirm_action::ReloadTables, confirm_action::Restore, confirm_action::RetryTool>;

struct PendingConfirm {
  std::string title;
  std::string message;
  std::string confirm_label;
  ConfirmAction action;
  bool danger = true;
};

// The command line a confirmation shows with a copy button (how to install a missing
// program); none for the others.
std::optional<std::string> confirm_command(const PendingConfirm& confirm);

PendingConfirm drop_object_confirm(db::QualifiedName name, std::string display, bool is_view);
PendingConfirm drop_routine_confirm(db::RoutineRef routine, std::string display);
PendingConfirm truncate_confirm(db::QualifiedName name, std::string display);
PendingConfirm delete_saved_query_confirm(std::uint64_t id, std::string_view name);
PendingConfirm delete_snippet_confirm(std::uint64_t id, std::string_view name);

// The refusal of an action that writes the database on a read-only connection; none when it
// may run.
std::optional<std::string> read_only_refusal(const ConfirmAction& action, bool read_only);

enum class GuardedOperation : std::uint8_t {
  RestoreBackup,
  ManageUsers,
  Import,
  DesignTables,
  DuplicateTable,
  ActivityMonitor,
  CreateView
};
// The error toast that refuses the operation, or none when it may run.
std::optional<std::string> guard_refusal(GuardedOperation operation, std::string_view label,
                                         db::DbKind dialect, bool read_only);

// Asks before closing or reloading table tabs that hold pending edits; `labels`: their
// captions in strip order.
PendingConfirm reload_tables_confirm(std::string_view table, const std::vector<std::string>& labels,
                                     confirm_action::ReloadTables action);

std::string drop_object_done_toast(std::string_view display);
std::string drop_routine_done_toast(std::string_view display, db::RoutineKind kind);
std::string truncate_done_toast(std::uint64_t rows, std::string_view display);

}  // namespace tavoln::ui
