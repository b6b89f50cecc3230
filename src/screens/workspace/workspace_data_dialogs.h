// WorkspaceDataDialogs: the model side of the workspace's data dialogs' slot: the import's
// guard, chooser and opening rules, which table the export opens for, the folder the last
// export wrote to, and what the dialogs' events ask of the workspace. WorkspaceModel owns one
// and carries its requests out; the screen shows the dialogs. UI thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>

#include "db/connection.h"
#include "screens/workspace/confirm.h"
#include "screens/workspace/workspace_schema.h"
#include "tabs/data_dialog_port.h"

namespace tavoln::ui {

class WorkspaceDataDialogs : public QObject {
  Q_OBJECT
 public:
  // False, with the refusal toast, when the connection may not do `operation`.
  using Guard = std::function<bool(GuardedOperation operation, std::string_view label)>;

  WorkspaceDataDialogs(db::Connection connection, const WorkspaceSchema& schema, Guard allowed,
                       QObject* parent = nullptr);

  // The guard, then the file chooser ("Importar"); its answer opens the dialog for `table`.
  void pick_import_file(std::optional<std::string> table);
  // Opens the import dialog for `path`: refused on a read-only connection, for a file of
  // another kind (a toast), and silently while the shown dialog runs an import.
  void open_import_dialog(const std::string& path, std::optional<std::string> table = {});
  // What the import dialog told the workspace.
  void on_import_dialog_event(const DataDialogEvent& event);
  // The screen shows the dialog and answers whether it runs an import; dropped on close.
  void set_import_dialog_running(std::function<bool()> running) {
    import_running_ = std::move(running);
  }
  bool import_dialog_open() const { return static_cast<bool>(import_running_); }

  // For `shown_table` (the shown Table tab's), else the first listed one; a toast when there
  // is none.
  void open_export_dialog(const std::optional<std::string>& shown_table);
  // Asks the screen to show the export dialog for `table`.
  void export_dialog_new(const std::string& table);
  // An export succeeded: its folder is offered first next time, its summary shown.
  void export_finished(const std::string& message, const std::filesystem::path& folder);
  const std::optional<std::filesystem::path>& last_export_folder() const {
    return last_export_folder_;
  }
  // Another export (a saved query's) wrote into `folder`.
  void remember_export_folder(std::filesystem::path folder) {
    last_export_folder_ = std::move(folder);
  }

 signals:
  // The chooser to show, the dialog to show (replacing one shown), and the end of the shown one.
  void import_file_pick_requested(std::optional<std::string> table);
  void import_dialog_requested(tavoln::ui::ImportDialogOpen open);
  void import_dialog_closed();
  // The import dialog closed itself: the workspace takes the focus back.
  void focus_requested();
  // The user asks to see this table (the import dialog has closed).
  void table_requested(std::string name);
  // An import finished, into these tables (none for an SQL script): the workspace reads the
  // object lists and those tables' rows again.
  void imported(std::optional<std::vector<std::string>> tables);
  // The export dialog should show for `table`.
  void export_dialog_requested(std::string table);

 private:
  db::Connection connection_;
  const WorkspaceSchema& schema_;
  Guard allowed_;
  std::function<bool()> import_running_;
  std::optional<std::filesystem::path> last_export_folder_;
};

}  // namespace tavoln::ui
