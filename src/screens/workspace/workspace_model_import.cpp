// The workspace's side of the import dialog: the guard and the file chooser, the opening
// rules, and what a finished import or a request to see a table does here.
#include <algorithm>

#include "db/base/overloaded.h"
#include "host/host.h"
#include "screens/workspace/workspace_model.h"
#include "tabs/import_files.h"

namespace tavoln::ui {

namespace {

// Guards and opens the import dialog, then turns its events into changes in the workspace. A
// request passes the action guard, the format check and the running-import check before a signal
// carries the dialog's data out. Coming back, Close and OpenTable forget the running probe, while
// Imported reloads the schema and the affected table tabs, matched by name without regard to ASCII
// case.
bool same_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // Only A to Z are folded, by adding 32, so "Clientes" equals "CLIENTES". Bytes outside that
    // range are compared as they are, so "É" and "é" differ.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

void WorkspaceModel::pick_import_file(std::optional<std::string> table) {
  if (!check_action_allowed(GuardedOperation::Import, "Importar")) return;
  emit import_file_pick_requested(std::move(table));
}

void WorkspaceModel::open_import_dialog(const std::string& path, std::optional<std::string> table) {
  // The guard is repeated here because a path can reach this method without passing through
  // pick_import_file.
  if (!check_action_allowed(GuardedOperation::Import, "Importar")) return;
  if (!import_format_from_path(path)) {
    host().show_toast(ToastKind::Error, unsupported_file_message(path));
    return;
  }
  // A running import keeps its dialog.
  if (import_dialog_running_ && import_dialog_running_()) return;
  ImportDialogOpen open{path, std::move(table), {}, connection_};
  // Views are left out, so the dialog is given only real tables as targets.
  for (const db::TableEntry& e : tables_)
    if (!e.is_view) open.tables.push_back(e.name.str());
  emit import_dialog_requested(std::move(open));
}

void WorkspaceModel::on_import_dialog_event(const DataDialogEvent& event) {
  std::visit(db::Overloaded{[this](const dialog_event::Close&) {
                              // The probe is cleared before the signals go out; left set,
                              // open_import_dialog would go on asking a dialog that has closed.
                              import_dialog_running_ = nullptr;
                              emit import_dialog_closed();
                              emit focus_requested();
                            },
                            [this](const dialog_event::OpenTable& e) {
                              import_dialog_running_ = nullptr;
                              emit import_dialog_closed();
                              show_table(e.name, false);
                            },
                            [this](const dialog_event::Imported& e) {
                              reload_schema();
                              for (const Tab& tab : tabs_) {
                                if (tab.view->tab_kind() != TabKind::Table) continue;
                                const std::string name = tab.view->tab_table_name();
                                // No table list means every table tab reloads. With a list of just
                                // "Clientes", a tab on "clientes" reloads and one on "pedidos"
                                // does not; an empty list reloads none.
                                const bool imported =
                                    !e.tables ||
                                    std::ranges::any_of(*e.tables, [&](const std::string& t) {
                                      return same_ascii_case(t, name);
                                    });
                                if (imported) tab.view->reload_rows(false);
                              }
                              host().show_toast(ToastKind::Success, e.summary);
                            },
                            [](const dialog_event::Exported&) {}},
             event);
}

}  // namespace tavoln::ui
