// The workspace's backup and restore: the save dialog and the file chooser, the jobs and their
// toasts, the missing-program install offer, and the tabs and sidebar brought up to date after a
// restore.
#include <QClipboard>
#include <QGuiApplication>
#include <QString>

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "components/ui/jobs.h"
#include "db/base/utf8.h"
#include "host/host.h"
#include "platform/child_process.h"
#include "screens/workspace/backup_plan.h"
#include "screens/workspace/workspace_model.h"

namespace tavoln::ui {

namespace fs = std::filesystem;

namespace {

// Runs backups and restores from the chosen file to the final toast. A backup starts by proposing
// a path and asking for a file; a restore passes a guard, a file chooser and a confirmation before
// it runs. Both then go through run_tool_job, with a work step that calls the jobs object and an
// apply step that reports the result. On the server path, a missing client program becomes an
// install offer that carries the action and its file, and retry_tool_action runs it again from
// there. A successful restore also refreshes tabs and schema.
std::string lossy_text(const fs::path& p) { return db::utf8_lossy(p.native()); }

// The blocking jobs run on a thread of their own: a client program has no time limit.
template <typename Work, typename Apply>
void run_tool_job(QObject* owner, Work work, Apply apply) {
  run_job_with(&platform::spawn_own_thread, owner, std::move(work), std::move(apply));
}

}  // namespace

void WorkspaceModel::start_backup() {
  // No guard: a read-only connection may be backed up.
  const KnownFolders folders = known_folders();
  // The SQLite branch dereferences the connection's path, so the dialect test has to come first.
  // The server branch builds its proposal from the database name, the last export folder and the
  // current time.
  const ProposedBackup proposed =
      dialect() == db::DbKind::Sqlite
          ? proposed_sqlite_backup(*connection_.sqlite().path, folders)
          : proposed_server_backup(current_database(), dialect(), last_export_folder_, folders,
                                   std::chrono::system_clock::now());
  // A proposal without a folder is sent as an empty string, so receivers must accept one.
  emit backup_file_pick_requested(proposed.folder ? proposed.folder->string() : std::string(),
                                  proposed.name);
}

void WorkspaceModel::backup_file_chosen(const fs::path& file) {
  // SQLite stays in this method because its failure is only reported; the other dialects go to
  // start_backup_run, which can answer a missing program with an install offer.
  if (dialect() != db::DbKind::Sqlite) return start_backup_run(file);
  // The work lambda holds its own jobs object, path and connection instead of this, so the job's
  // thread reads no member of the model.
  run_tool_job(
      this, [jobs = backup_jobs_, file, c = connection_] { return jobs.backup(file, c); },
      [file](const std::expected<std::string, db::ToolError>& r) {
        if (r)
          host().show_toast(ToastKind::Success,
                            fmt::format("Backup criado em {}", lossy_text(file)));
        else
          host().show_toast(ToastKind::Error,
                            fmt::format("Backup não criado: {}", db::tool_error_text(r.error())));
      });
}

void WorkspaceModel::start_backup_run(const fs::path& file) {
  const std::string shown = lossy_text(file);
  host().show_toast(ToastKind::Success, fmt::format("Criando o backup em {}…", shown));
  run_tool_job(
      this, [jobs = backup_jobs_, file, c = connection_] { return jobs.backup(file, c); },
      [this, file, shown](const std::expected<std::string, db::ToolError>& r) {
        if (r) {
          host().show_toast(ToastKind::Success,
                            fmt::format("Backup criado em {} (pelo {})", shown, *r));
          host().show_toast(ToastKind::Success, fmt::format("Backup criado em {}", shown));
          return;
        }
        // The offer is tried before any error toast: when it opens, the dialog is the whole
        // answer. It takes the chosen file along, so a retry writes there without asking again.
        if (offer_tool_install(r.error(), {db::PendingToolAction::Kind::Backup, file})) return;
        host().show_toast(ToastKind::Error,
                          fmt::format("Backup não criado: {}", db::tool_error_text(r.error())));
        host().show_toast(ToastKind::Error, "Backup não criado");
      });
}

void WorkspaceModel::pick_restore_file() {
  // The guard runs before the chooser, so a refused restore never asks for a file.
  if (!check_action_allowed(GuardedOperation::RestoreBackup, "Restaurar backup")) return;
  emit restore_file_pick_requested();
}

void WorkspaceModel::restore_file_chosen(const fs::path& file) {
  const bool unsaved =
      std::ranges::any_of(tabs_, [](const Tab& t) { return t.view->tab_is_dirty(); });
  // Nothing is restored yet. The path travels inside the Restore action until the user confirms,
  // and the last argument marks the dialog as dangerous.
  show_confirm({std::string(kRestoreConfirmTitle),
                restore_confirm_text(dialect(), title(), path_display_string(file), unsaved),
                std::string(kRestoreConfirmLabel), confirm_action::Restore{file}, true});
}

void WorkspaceModel::start_restore_run(const fs::path& file) {
  const std::string shown = path_display_string(file);
  host().show_toast(ToastKind::Success, fmt::format("Restaurando \"{}\"…", shown));
  run_tool_job(
      this, [jobs = backup_jobs_, file, c = connection_] { return jobs.restore(file, c); },
      [this, file, shown](const std::expected<void, db::ToolError>& r) {
        if (r) {
          // Only a successful restore refreshes the workspace; after a failure the tabs stay as
          // they are, designer drafts included.
          refresh_after_restore();
          host().show_toast(ToastKind::Success,
                            fmt::format("Banco restaurado a partir de \"{}\"", shown));
          return;
        }
        if (offer_tool_install(r.error(), {db::PendingToolAction::Kind::Restore, file})) return;
        host().show_toast(ToastKind::Error, db::tool_error_text(r.error()));
      });
}

void WorkspaceModel::refresh_after_restore() {
  // A designer's draft describes tables that may be gone; a table tab reads everything again.
  std::vector<std::uint64_t> designers;
  // The ids are gathered first and closed afterwards, because closing tabs while walking tabs_
  // would change the list under the loop.
  for (const Tab& t : tabs_)
    if (t.view->tab_kind() == TabKind::Designer) designers.push_back(t.id);
  if (!designers.empty()) close_tabs(designers, std::nullopt);
  for (const Tab& t : tabs_)
    if (t.view->tab_kind() == TabKind::Table) t.view->reload_after_restore();
  reload_schema();
  emit changed();
}

bool WorkspaceModel::offer_tool_install(const db::ToolError& error,
                                        const db::PendingToolAction& action) {
  // A null result means the error is of another kind; the method then returns false and the caller
  // shows its own toast.
  const db::MissingToolError* missing = db::as_missing_tool(error);
  if (!missing) return false;
  show_confirm({std::string(kToolOfferTitle), db::missing_tool_offer_text(*missing),
                std::string(kToolOfferRetry),
                confirm_action::RetryTool{action, db::install_command_text(*missing)}, false});
  return true;
}

void WorkspaceModel::copy_confirm_command() {
  // Without an open confirmation, or with one that has no command, nothing is copied. The dialog
  // is left open, so the user can install the program and then press retry.
  if (!confirm_) return;
  const std::optional<std::string> command = confirm_command(*confirm_);
  if (!command) return;
  QGuiApplication::clipboard()->setText(QString::fromStdString(*command));
  host().show_toast(ToastKind::Success, "Comando copiado");
}

void WorkspaceModel::retry_tool_action(const db::PendingToolAction& action) {
  // Retries enter at the run step: the file was already chosen and, for a restore, the guard and
  // the confirmation were already passed.
  switch (action.kind) {
    case db::PendingToolAction::Kind::Backup: start_backup_run(action.file); break;
    case db::PendingToolAction::Kind::Restore: start_restore_run(action.file); break;
  }
}

}  // namespace tavoln::ui
