// The workspace's backup and restore without widgets: the proposed backup file, the restore
// confirmation's text and the offer's texts, and the blocking jobs the workspace model starts
// (replaceable, so a test can stand in for a client program). Pure functions: any thread;
// the jobs block and run on a thread of their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "db/tools/client_tools.h"

namespace tavoln::ui {

// The file name of `path` as text (invalid sequences replaced); the whole path's text when it
// has none (a root, or a path ending in "..").
std::string path_display_string(const std::filesystem::path& path);

// What the save dialog opens with: a folder (none: the dialog's own start) and a name.
struct ProposedBackup {
  std::optional<std::filesystem::path> folder;
  std::string name;
};

// The user's Downloads and Documents folders, when they exist.
struct KnownFolders {
  std::optional<std::filesystem::path> downloads;
  std::optional<std::filesystem::path> documents;
};
KnownFolders known_folders();

// "<stem>-backup.<ext>" in the database file's folder.
ProposedBackup proposed_sqlite_backup(const std::filesystem::path& db_file,
                                      const KnownFolders& folders);
// "<database>-YYYY-MM-DD.dump" (PostgreSQL) or ".sql" (MySQL, MariaDB), today in UTC, in the
// last export's folder, else Downloads, else Documents.
ProposedBackup proposed_server_backup(std::string_view database, db::DbKind dialect,
                                      const std::optional<std::filesystem::path>& last_export,
                                      const KnownFolders& folders,
                                      std::chrono::system_clock::time_point now);

// The text of the restore confirmation. `title`: the workspace's connection title.
std::string restore_confirm_text(db::DbKind dialect, std::string_view title,
                                 std::string_view file_display, bool unsaved_tabs);

inline constexpr std::string_view kRestoreConfirmTitle = "Restaurar backup?";
inline constexpr std::string_view kRestoreConfirmLabel = "Substituir o banco";
inline constexpr std::string_view kToolOfferTitle = "Instalar as ferramentas de backup?";
inline constexpr std::string_view kToolOfferRetry = "Tentar de novo";

// The running backup's line: "Criando o backup em {}… 12,5 MB", the bytes written so far.
std::string backup_progress_text(std::string_view file, std::uint64_t bytes);

// The blocking halves. Backup gives the name of the program that wrote the file (empty for
// SQLite, which needs none); a client program's run reports to and is cancelled through the
// progress (null for SQLite).
struct BackupJobs {
  std::function<std::expected<std::string, db::ToolError>(
      const std::filesystem::path&, const db::Connection&,
      const std::shared_ptr<db::BackupProgress>&)>
      backup;
  std::function<std::expected<void, db::ToolError>(const std::filesystem::path&,
                                                   const db::Connection&)>
      restore;
  // Asked of a chosen file before the restore's question; none: the question comes at once.
  std::function<std::expected<void, db::ToolError>(const std::filesystem::path&,
                                                   const db::Connection&)>
      check_restore;
};
// SQLite through the SQLite module, servers through their client programs.
BackupJobs default_backup_jobs();

}  // namespace tavoln::ui
