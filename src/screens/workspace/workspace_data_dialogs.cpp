// The workspace's side of the data dialogs: the import's guard and file chooser, its opening
// rules and what a finished import or a request to see a table asks for; the export's table,
// the remembered folder and the summary toast.
#include "screens/workspace/workspace_data_dialogs.h"

#include <utility>

#include "db/base/overloaded.h"
#include "host/host.h"
#include "tabs/import_files.h"

namespace tavoln::ui {

// `schema` is kept by reference, not copied, so it must outlive this object; in return each
// opening sees the currently loaded table list.
WorkspaceDataDialogs::WorkspaceDataDialogs(db::Connection connection, const WorkspaceSchema& schema,
                                           Guard allowed, QObject* parent)
    : QObject(parent),
      connection_(std::move(connection)),
      schema_(schema),
      allowed_(std::move(allowed)) {}

// --- import -------------------------------------------------------------------------------

void WorkspaceDataDialogs::pick_import_file(std::optional<std::string> table) {
  if (!allowed_(GuardedOperation::Import, "Importar")) return;
  emit import_file_pick_requested(std::move(table));
}

void WorkspaceDataDialogs::open_import_dialog(const std::string& path,
                                              std::optional<std::string> table) {
  // Asked again although pick_import_file already did, because a path can be handed in here
  // directly without passing through the chooser.
  if (!allowed_(GuardedOperation::Import, "Importar")) return;
  // Comes before the running check, so an unsupported file gets its toast even while an import is
  // running.
  if (!import_format_from_path(path)) {
    host().show_toast(ToastKind::Error, unsupported_file_message(path));
    return;
  }
  // A running import keeps its dialog.
  if (import_running_ && import_running_()) return;
  ImportDialogOpen open{path, std::move(table), {}, connection_};
  // Views are left out of the offered targets: with tables "users" and "orders" and a view
  // "totals", the dialog gets two names.
  for (const db::TableEntry& e : schema_.tables())
    if (!e.is_view) open.tables.push_back(e.name.str());
  emit import_dialog_requested(std::move(open));
}

// Close and OpenTable end the dialog; Imported leaves it open, so its running query must stay set.
void WorkspaceDataDialogs::on_import_dialog_event(const DataDialogEvent& event) {
  std::visit(db::Overloaded{[this](const dialog_event::Close&) {
                              // Dropped before the signals, so import_dialog_open() is already
                              // false for whoever handles them.
                              import_running_ = nullptr;
                              emit import_dialog_closed();
                              emit focus_requested();
                            },
                            [this](const dialog_event::OpenTable& e) {
                              // The dialog is closed before the table is requested. No focus
                              // request is sent here, unlike on Close, since the user is moving on
                              // to the table.
                              import_running_ = nullptr;
                              emit import_dialog_closed();
                              emit table_requested(e.name);
                            },
                            [this](const dialog_event::Imported& e) {
                              // The reload request goes out before the summary toast. `tables` is
                              // passed on as received, including when it is empty.
                              emit imported(e.tables);
                              host().show_toast(ToastKind::Success, e.summary);
                            },
                            [](const dialog_event::Exported&) {}},
             event);
}

// --- export -------------------------------------------------------------------------------

void WorkspaceDataDialogs::open_export_dialog(const std::optional<std::string>& shown_table) {
  // A shown table wins without a look at the schema list, so it can be exported even while that
  // list is empty.
  if (shown_table) return export_dialog_new(*shown_table);
  if (schema_.tables().empty()) {
    host().show_toast(ToastKind::Error, "Este banco ainda não tem tabelas para exportar");
    return;
  }
  // front() needs the emptiness check above. With "customers" and "orders" listed in that order,
  // the dialog opens for "customers".
  export_dialog_new(std::string(schema_.tables().front().name.view()));
}

void WorkspaceDataDialogs::export_dialog_new(const std::string& table) {
  emit export_dialog_requested(table);
}

void WorkspaceDataDialogs::export_finished(const std::string& message,
                                           const std::filesystem::path& folder) {
  // One folder is remembered, and the latest write wins, whether it comes from here or from
  // remember_export_folder.
  last_export_folder_ = folder;
  host().show_toast(ToastKind::Success, message);
}

}  // namespace tavoln::ui
