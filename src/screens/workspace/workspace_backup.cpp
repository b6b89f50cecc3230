// The workspace's backup and restore: the save dialog and the file chooser, the jobs and their
// toasts, the missing-program install offer, and the retry once a program was installed.
#include "screens/workspace/workspace_backup.h"

#include <QTimer>

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "components/ui/jobs.h"
#include "db/base/utf8.h"
#include "db/open.h"
#include "host/host.h"
#include "platform/child_process.h"
#include "store/identity.h"

namespace tavoln::ui {

namespace fs = std::filesystem;

namespace {

std::string lossy_text(const fs::path& p) { return db::utf8_lossy(p.native()); }

// The blocking jobs run on a thread of their own: a client program has no time limit.
template <typename Work, typename Apply>
void run_tool_job(QObject* owner, Work work, Apply apply) {
  run_job_with(&platform::spawn_own_thread, owner, std::move(work), std::move(apply));
}

}  // namespace

WorkspaceBackup::WorkspaceBackup(db::Connection connection, Env env, QObject* parent)
    : QObject(parent),
      connection_(std::move(connection)),
      env_(std::move(env)),
      ticker_(new QTimer(this)) {
  // The byte count is read from the jobs' progress, so a redraw every 100 ms is all it takes.
  ticker_->setInterval(100);
  // Signal to signal: each tick only tells listeners to read the progress again. The ticker runs
  // from start_backup_run until `running_` is empty.
  connect(ticker_, &QTimer::timeout, this, &WorkspaceBackup::backups_changed);
}

WorkspaceBackup::~WorkspaceBackup() {
  // Only flags are set, without waiting for the jobs. Each job holds its own shared_ptr to the
  // progress, so the flag stays readable after this object is gone.
  for (const RunningBackup& b : running_) b.progress->cancelled.store(true);
}

// Drops the entries at once instead of waiting for the jobs to end. A job's callback that still
// arrives calls finish_backup with an id no longer listed, which erases nothing. With no backup
// running, no signal is sent.
void WorkspaceBackup::cancel_all() {
  if (running_.empty()) return;
  for (const RunningBackup& b : running_) b.progress->cancelled.store(true);
  running_.clear();
  ticker_->stop();
  emit backups_changed();
}

void WorkspaceBackup::cancel_backup(std::uint64_t id) {
  // The flag must be set before finish_backup, which erases the entry that leads to the progress.
  // The cancel toast does not come from here but from the job's callback, once the job has
  // returned.
  for (const RunningBackup& b : running_)
    if (b.id == id) b.progress->cancelled.store(true);
  finish_backup(id);
}

void WorkspaceBackup::finish_backup(std::uint64_t id) {
  // Runs twice for a cancelled backup, first from cancel_backup and then from the job's callback,
  // so an unknown id has to be harmless. With ids 1 and 2 running, ending 1 leaves the ticker
  // going for 2.
  std::erase_if(running_, [id](const RunningBackup& b) { return b.id == id; });
  if (running_.empty()) ticker_->stop();
  emit backups_changed();
}

db::DbKind WorkspaceBackup::dialect() const { return db::connection_dialect(connection_); }

void WorkspaceBackup::start_backup() {
  // No guard: a read-only connection may be backed up.
  const KnownFolders folders = known_folders();
  // SQLite's proposal starts from the database file's own path. A server has no such file, so its
  // proposal is built from the connection's short name, the engine, the last export folder and the
  // current time.
  const ProposedBackup proposed =
      dialect() == db::DbKind::Sqlite
          ? proposed_sqlite_backup(*connection_.sqlite().path, folders)
          : proposed_server_backup(target_short_name(db::connection_identity(connection_)),
                                   dialect(), env_.last_export_folder(), folders,
                                   std::chrono::system_clock::now());
  emit backup_file_pick_requested(proposed.folder ? proposed.folder->string() : std::string(),
                                  proposed.name);
}

void WorkspaceBackup::backup_file_chosen(const fs::path& file) {
  // SQLite is copied with a null progress: it never enters `running_`, so it has no ticker and
  // cannot be cancelled, and its errors go straight to a toast without the install offer.
  if (dialect() != db::DbKind::Sqlite) return start_backup_run(file);
  run_tool_job(
      this, [jobs = jobs_, file, c = connection_] { return jobs.backup(file, c, nullptr); },
      [file](const std::expected<std::string, db::ToolError>& r) {
        if (r)
          host().show_toast(ToastKind::Success,
                            fmt::format("Backup criado em {}", lossy_text(file)));
        else
          host().show_toast(ToastKind::Error,
                            fmt::format("Backup não criado: {}", db::tool_error_text(r.error())));
      });
}

void WorkspaceBackup::start_backup_run(const fs::path& file) {
  const std::string shown = lossy_text(file);
  host().show_toast(ToastKind::Success, fmt::format("Criando o backup em {}…", shown));
  // Ids only count up and are not reused, so the late callback of a cancelled backup cannot remove
  // the entry of a newer one.
  const std::uint64_t id = next_backup_id_++;
  // Shared by the list entry, the job and the result callback. The callback needs its own hold
  // because cancelling erases the entry before the job has returned.
  auto progress = std::make_shared<db::BackupProgress>();
  // Listed before the ticker starts and the signal goes out, so listeners find the new backup in
  // running_backups().
  running_.push_back({id, file, progress});
  ticker_->start();
  emit backups_changed();
  run_tool_job(
      this,
      [jobs = jobs_, file, c = connection_, progress] { return jobs.backup(file, c, progress); },
      [this, id, file, shown, progress](const std::expected<std::string, db::ToolError>& r) {
        finish_backup(id);
        // A cancel that came after the file was in place changed nothing: the backup is made.
        if (r) {
          host().show_toast(ToastKind::Success,
                            fmt::format("Backup criado em {} (pelo {})", shown, *r));
          return;
        }
        // Tested before the error is looked at, so a run the user stopped is reported as cancelled
        // and not as a failure or a missing program.
        if (progress->cancelled.load()) {
          host().show_toast(ToastKind::Refusal, "Backup cancelado: nenhum arquivo foi alterado");
          return;
        }
        if (offer_tool_install(r.error(), {db::PendingToolAction::Kind::Backup, file})) return;
        host().show_toast(ToastKind::Error,
                          fmt::format("Backup não criado: {}", db::tool_error_text(r.error())));
        host().show_toast(ToastKind::Error, "Backup não criado");
      });
}

void WorkspaceBackup::pick_restore_file() {
  if (!env_.allowed(GuardedOperation::RestoreBackup, "Restaurar backup")) return;
  emit restore_file_pick_requested();
}

void WorkspaceBackup::restore_file_chosen(const fs::path& file) {
  // Holds `file` by value because it may run only after the check job has ended, when the caller's
  // reference may be gone. The title and the unsaved tabs are read at that moment too, so the
  // question describes the workspace as it is when asked.
  const auto ask = [this, file] {
    const bool unsaved = env_.unsaved_tabs();
    // Nothing is restored here: the confirmation carries a Restore action with the file, for
    // whoever handles the user's answer.
    env_.confirm({std::string(kRestoreConfirmTitle),
                  restore_confirm_text(dialect(), env_.title(), path_display_string(file), unsaved),
                  std::string(kRestoreConfirmLabel), confirm_action::Restore{file}, true});
  };
  // The check is optional; without one the question is asked straight away.
  if (!jobs_.check_restore) return ask();
  // A file the restore would refuse (another engine's backup) is said before the question
  // that would have the user agree to replace the database.
  run_job(
      this, [check = jobs_.check_restore, file, c = connection_] { return check(file, c); },
      [ask](const std::expected<void, db::ToolError>& r) {
        if (r) return ask();
        host().show_toast(ToastKind::Error, db::tool_error_text(r.error()));
      });
}

void WorkspaceBackup::start_restore_run(const fs::path& file) {
  const std::string shown = path_display_string(file);
  host().show_toast(ToastKind::Success, fmt::format("Restaurando \"{}\"…", shown));
  run_tool_job(
      this, [jobs = jobs_, file, c = connection_] { return jobs.restore(file, c); },
      [this, file, shown](const std::expected<void, db::ToolError>& r) {
        if (r) {
          // Sent only on success, and before the toast, so a failed restore does not make the
          // workspace reload its tabs.
          emit restored();
          host().show_toast(ToastKind::Success,
                            fmt::format("Banco restaurado a partir de \"{}\"", shown));
          return;
        }
        if (offer_tool_install(r.error(), {db::PendingToolAction::Kind::Restore, file})) return;
        host().show_toast(ToastKind::Error, db::tool_error_text(r.error()));
      });
}

// The result says whether the error was taken over. On true the caller must stop, as the
// confirmation already tells the user; on false nothing was shown and the caller reports the error
// itself.
bool WorkspaceBackup::offer_tool_install(const db::ToolError& error,
                                         const db::PendingToolAction& action) {
  const db::MissingToolError* missing = db::as_missing_tool(error);
  if (!missing) return false;
  // The pending action travels inside the confirmation, so a retry knows both the kind and the
  // file without any state being kept here.
  env_.confirm({std::string(kToolOfferTitle), db::missing_tool_offer_text(*missing),
                std::string(kToolOfferRetry),
                confirm_action::RetryTool{action, db::install_command_text(*missing)}, false});
  return true;
}

// Goes straight to the runs with the same file, without the save dialog or the restore question,
// which were already answered. Going to start_backup_run is right for each pending backup, since
// only server backups make the install offer.
void WorkspaceBackup::retry_tool_action(const db::PendingToolAction& action) {
  switch (action.kind) {
    case db::PendingToolAction::Kind::Backup: start_backup_run(action.file); break;
    case db::PendingToolAction::Kind::Restore: start_restore_run(action.file); break;
  }
}

}  // namespace tavoln::ui
