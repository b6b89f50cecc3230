// WorkspaceBackup: the workspace's backup and restore of its database: the proposed file and
// the save dialog's answer, the restore's question, the jobs (on threads of their own) with
// their toasts, and the install offer when a client program is missing. WorkspaceModel owns
// one, hands it what it needs of the workspace and refreshes the tabs after a restore. UI thread
// only.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QObject>

#include "db/connection.h"
#include "screens/workspace/backup_plan.h"
#include "screens/workspace/confirm.h"

namespace tavoln::ui {

class WorkspaceBackup : public QObject {
  Q_OBJECT
 public:
  // What backup and restore ask of the workspace.
  struct Env {
    // False, with the refusal toast, when the connection may not do `operation`.
    std::function<bool(GuardedOperation operation, std::string_view label)> allowed;
    std::function<void(PendingConfirm confirm)> confirm;
    // The workspace's title, named in the restore's question.
    std::function<std::string()> title;
    std::function<std::optional<std::filesystem::path>()> last_export_folder;
    // Whether a tab holds unsaved work.
    std::function<bool()> unsaved_tabs;
  };

  WorkspaceBackup(db::Connection connection, Env env, QObject* parent = nullptr);

  // Proposes the backup file; the screen opens the save dialog with it.
  void start_backup();
  // The save dialog's answer: SQLite backs up at once, a server through start_backup_run.
  void backup_file_chosen(const std::filesystem::path& file);
  // Backs up through the server's client program into `file`.
  void start_backup_run(const std::filesystem::path& file);
  // The guard, then the file chooser ("Restaurar").
  void pick_restore_file();
  // The chooser's answer: asks before the database is replaced.
  void restore_file_chosen(const std::filesystem::path& file);
  // Restores `file`; `restored` tells the workspace when it succeeded.
  void start_restore_run(const std::filesystem::path& file);
  // Runs again what stopped for a missing program, once the user installed it.
  void retry_tool_action(const db::PendingToolAction& action);
  // Tests stand in for the client programs.
  void set_jobs(BackupJobs jobs) { jobs_ = std::move(jobs); }

 signals:
  // The save dialog for a backup (`folder` empty: the dialog's own start) and the restore's
  // file chooser.
  void backup_file_pick_requested(std::string folder, std::string name);
  void restore_file_pick_requested();
  // A restore succeeded: designers close, table tabs and the object lists load again.
  void restored();

 private:
  db::DbKind dialect() const;
  // The install offer in the confirmation, when `error` is a missing program.
  bool offer_tool_install(const db::ToolError& error, const db::PendingToolAction& action);

  db::Connection connection_;
  Env env_;
  BackupJobs jobs_ = default_backup_jobs();
};

}  // namespace tavoln::ui
