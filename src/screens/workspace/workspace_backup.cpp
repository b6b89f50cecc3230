// The workspace's backup and restore: the proposed file, the confirmation, the jobs and their
// toasts, the missing-program offer, and the tabs and sidebar brought up to date after a
// restore.
#include "screens/workspace/workspace_backup.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QString>

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "components/ui/jobs.h"
#include "db/base/utf8.h"
#include "db/sqlite/backup.h"
#include "db/tools/tool_commands.h"
#include "host/host.h"
#include "platform/child_process.h"
#include "screens/workspace/workspace_model.h"
#include "screens/workspace/workspace_screen.h"
#include "tabs/file_choosers.h"

namespace tavoln::ui {

namespace fs = std::filesystem;

namespace {

std::string lossy_text(const fs::path& p) { return db::utf8_lossy(p.native()); }

std::optional<fs::path> known_folder(QStandardPaths::StandardLocation location) {
  const QString dir = QStandardPaths::writableLocation(location);
  if (dir.isEmpty()) return std::nullopt;
  return fs::path(dir.toStdString());
}

// The blocking jobs run on a thread of their own: a client program has no time limit.
template <typename Work, typename Apply>
void run_tool_job(QObject* owner, Work work, Apply apply) {
  run_job_with(&platform::spawn_own_thread, owner, std::move(work), std::move(apply));
}

}  // namespace

std::string path_display_string(const fs::path& path) {
  const fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return lossy_text(path);
  return lossy_text(name);
}

KnownFolders known_folders() {
  return {known_folder(QStandardPaths::DownloadLocation),
          known_folder(QStandardPaths::DocumentsLocation)};
}

ProposedBackup proposed_sqlite_backup(const fs::path& db_file, const KnownFolders& folders) {
  ProposedBackup out;
  const fs::path name = db_file.filename();
  // A root or empty path has no folder of its own; a bare file name lets the dialog choose.
  if (db_file.empty() || db_file == db_file.root_path())
    out.folder = folders.downloads ? folders.downloads : folders.documents;
  else if (!db_file.parent_path().empty()) out.folder = db_file.parent_path();
  // The stem and extension as the usual path rules split them: ".bashrc" has no extension.
  std::string stem = lossy_text(name.stem());
  const bool has_extension = name.has_extension();
  std::string extension = lossy_text(name.extension());
  if (has_extension && !extension.empty()) extension.erase(0, 1);
  if (stem.empty()) stem = "banco";
  out.name = stem + "-backup." + (has_extension ? extension : std::string("db"));
  return out;
}

ProposedBackup proposed_server_backup(std::string_view database, db::DbKind dialect,
                                      const std::optional<fs::path>& last_export,
                                      const KnownFolders& folders,
                                      std::chrono::system_clock::time_point now) {
  ProposedBackup out;
  out.folder = last_export         ? last_export
               : folders.downloads ? folders.downloads
                                   : folders.documents;
  // A clock set before 1970 counts as the first day of 1970.
  const auto day = std::max(std::chrono::floor<std::chrono::days>(now),
                            std::chrono::sys_days(std::chrono::year(1970) / 1 / 1));
  const std::chrono::year_month_day ymd(day);
  out.name = fmt::format("{}-{:04}-{:02}-{:02}.{}", database, static_cast<int>(ymd.year()),
                         static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                         dialect == db::DbKind::Postgres ? "dump" : "sql");
  return out;
}

std::string restore_confirm_text(db::DbKind dialect, std::string_view title,
                                 std::string_view file_display, bool unsaved_tabs) {
  std::string text =
      dialect == db::DbKind::Sqlite
          ? fmt::format(
                "Todo o conteúdo de \"{}\" (tabelas, dados, índices e views) será "
                "substituído pelo de \"{}\". Esta ação não pode ser desfeita: se tiver "
                "dúvida, crie um backup antes.",
                title, file_display)
          : fmt::format(
                "Os objetos de \"{}\" serão recriados em \"{}\": os que já existem com o "
                "mesmo nome são apagados antes, com os dados deles. Roda numa transação "
                "só quando a ferramenta permite. Se tiver dúvida, crie um backup antes.",
                file_display, title);
  // psql runs a script's backslash commands, "\!" among them: a shell command here.
  if (dialect == db::DbKind::Postgres && db::is_sql_file(fs::path(std::string(file_display))))
    text +=
        " Um script .sql roda no psql, que pode executar comandos neste computador: restaure "
        "só arquivos de origem confiável.";
  if (unsaved_tabs) text += " As alterações não gravadas nas abas também serão perdidas.";
  return text;
}

BackupJobs default_backup_jobs() {
  BackupJobs jobs;
  jobs.backup = [](const fs::path& file,
                   const db::Connection& c) -> std::expected<std::string, db::ToolError> {
    if (const auto* sqlite = std::get_if<db::SqliteConnection>(&c.v)) {
      if (auto r = db::sqlite_backup(file, *sqlite); !r) return std::unexpected(r.error());
      return std::string();
    }
    return db::run_backup_tool(file, c);
  };
  jobs.restore = [](const fs::path& file,
                    const db::Connection& c) -> std::expected<void, db::ToolError> {
    if (const auto* sqlite = std::get_if<db::SqliteConnection>(&c.v)) {
      if (auto r = db::sqlite_restore(file, *sqlite); !r) return std::unexpected(r.error());
      return {};
    }
    return db::run_restore_tool(file, c);
  };
  return jobs;
}

// --- model ----------------------------------------------------------------------------------

void WorkspaceModel::start_backup() {
  // No guard: a read-only connection may be backed up.
  const KnownFolders folders = known_folders();
  const ProposedBackup proposed =
      dialect() == db::DbKind::Sqlite
          ? proposed_sqlite_backup(*connection_.sqlite().path, folders)
          : proposed_server_backup(current_database(), dialect(), last_export_folder_, folders,
                                   std::chrono::system_clock::now());
  emit backup_file_pick_requested(proposed.folder ? proposed.folder->string() : std::string(),
                                  proposed.name);
}

void WorkspaceModel::backup_file_chosen(const fs::path& file) {
  if (dialect() != db::DbKind::Sqlite) return start_backup_run(file);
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
        if (offer_tool_install(r.error(), {db::PendingToolAction::Kind::Backup, file})) return;
        host().show_toast(ToastKind::Error,
                          fmt::format("Backup não criado: {}", db::tool_error_text(r.error())));
        host().show_toast(ToastKind::Error, "Backup não criado");
      });
}

void WorkspaceModel::pick_restore_file() {
  if (!check_action_allowed(GuardedOperation::RestoreBackup, "Restaurar backup")) return;
  emit restore_file_pick_requested();
}

void WorkspaceModel::restore_file_chosen(const fs::path& file) {
  const bool unsaved =
      std::ranges::any_of(tabs_, [](const Tab& t) { return t.view->tab_is_dirty(); });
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
  const db::MissingToolError* missing = db::as_missing_tool(error);
  if (!missing) return false;
  show_confirm({std::string(kToolOfferTitle), db::missing_tool_offer_text(*missing),
                std::string(kToolOfferRetry),
                confirm_action::RetryTool{action, db::install_command_text(*missing)}, false});
  return true;
}

void WorkspaceModel::copy_confirm_command() {
  if (!confirm_) return;
  const std::optional<std::string> command = confirm_command(*confirm_);
  if (!command) return;
  QGuiApplication::clipboard()->setText(QString::fromStdString(*command));
  host().show_toast(ToastKind::Success, "Comando copiado");
}

void WorkspaceModel::retry_tool_action(const db::PendingToolAction& action) {
  switch (action.kind) {
    case db::PendingToolAction::Kind::Backup: start_backup_run(action.file); break;
    case db::PendingToolAction::Kind::Restore: start_restore_run(action.file); break;
  }
}

// --- screen ---------------------------------------------------------------------------------

void WorkspaceScreen::connect_backup() {
  connect(&model_, &WorkspaceModel::backup_file_pick_requested, this,
          [this](const std::string& folder, const std::string& name) {
            close_overlays();
            pick_new_file(
                this, fs::path(folder), QString::fromStdString(name),
                [this](const std::string& path) { model_.backup_file_chosen(fs::path(path)); });
          });
  connect(&model_, &WorkspaceModel::restore_file_pick_requested, this, [this] {
    close_overlays();
    pick_one_file(this, QStringLiteral("Restaurar"),
                  [this](const std::string& path) { model_.restore_file_chosen(fs::path(path)); });
  });
}

}  // namespace tavoln::ui
