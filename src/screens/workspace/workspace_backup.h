// WorkspaceBackup: the workspace's backup and restore of its database: the proposed file and
// the save dialog's answer, the restore's question, the jobs (on threads of their own) with
// their toasts, the running server backups with their progress and cancel, and the install
// offer when a client program is missing. WorkspaceModel owns one, hands it what it needs of
// the workspace and refreshes the tabs after a restore; its end cancels the running backups.
// UI thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>

class QTimer;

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

  // A server backup while its program runs.
  struct RunningBackup {
    std::uint64_t id = 0;
    std::filesystem::path file;
    std::shared_ptr<db::BackupProgress> progress;
  };

  WorkspaceBackup(db::Connection connection, Env env, QObject* parent = nullptr);
  // A backup ends with its workspace: the program is stopped, its temporary file removed.
  ~WorkspaceBackup() override;
  WorkspaceBackup(const WorkspaceBackup&) = delete;
  WorkspaceBackup& operator=(const WorkspaceBackup&) = delete;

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
  // The server backups running now, oldest first.
  const std::vector<RunningBackup>& running_backups() const { return running_; }
  // "Cancelar": stops the program; the file at the target stays as it was.
  void cancel_backup(std::uint64_t id);
  // The workspace closes: every running backup is cancelled.
  void cancel_all();
  // Tests stand in for the client programs.
  void set_jobs(BackupJobs jobs) { jobs_ = std::move(jobs); }

 signals:
  // The save dialog for a backup (`folder` empty: the dialog's own start) and the restore's
  // file chooser.
  void backup_file_pick_requested(std::string folder, std::string name);
  void restore_file_pick_requested();
  // A restore succeeded: designers close, table tabs and the object lists load again.
  void restored();
  // A backup started or ended, or its byte count moved (every 100 ms while one runs).
  void backups_changed();

 private:
  db::DbKind dialect() const;
  // The install offer in the confirmation, when `error` is a missing program.
  bool offer_tool_install(const db::ToolError& error, const db::PendingToolAction& action);

  void finish_backup(std::uint64_t id);

  db::Connection connection_;
  Env env_;
  BackupJobs jobs_ = default_backup_jobs();
  std::vector<RunningBackup> running_;
  std::uint64_t next_backup_id_ = 1;
  QTimer* ticker_ = nullptr;
};

}  // namespace tavoln::ui
