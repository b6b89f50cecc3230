// The proposed backup file, the restore confirmation's text and the blocking jobs.
#include "screens/workspace/backup_plan.h"

#include <QStandardPaths>
#include <QString>

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "db/base/messages.h"
#include "db/base/utf8.h"
#include "db/tools/database_backup.h"
#include "db/tools/tool_commands.h"

namespace tavoln::ui {

namespace fs = std::filesystem;

namespace {

// File names on Unix are plain bytes and need not be valid UTF-8, so they are converted for
// display. The result is not meant for opening the file again.
std::string lossy_text(const fs::path& p) { return db::utf8_lossy(p.native()); }

// Qt returns an empty string when it cannot determine the location. A returned folder need not
// exist yet, and that is not checked here.
std::optional<fs::path> known_folder(QStandardPaths::StandardLocation location) {
  const QString dir = QStandardPaths::writableLocation(location);
  if (dir.isEmpty()) return std::nullopt;
  return fs::path(dir.toStdString());
}

}  // namespace

// Shows the last component: "/srv/loja.db" gives "loja.db". Where that would say nothing, as for
// "/srv/", "/" or a path ending in "..", the whole path is shown.
std::string path_display_string(const fs::path& path) {
  const fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return lossy_text(path);
  return lossy_text(name);
}

KnownFolders known_folders() {
  return {known_folder(QStandardPaths::DownloadLocation),
          known_folder(QStandardPaths::DocumentsLocation)};
}

// "/srv/loja.sqlite" gives the folder "/srv" and the name "loja-backup.sqlite"; "dados" gives
// "dados-backup.db" and no folder.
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
  // Drops the leading dot, which the name below adds itself. A name ending in a dot counts as
  // having an extension, an empty one, so "loja." becomes "loja-backup." without "db".
  if (has_extension && !extension.empty()) extension.erase(0, 1);
  // Reached for an empty or root path, which has no file name: the proposal is then
  // "banco-backup.db".
  if (stem.empty()) stem = "banco";
  out.name = stem + "-backup." + (has_extension ? extension : std::string("db"));
  return out;
}

ProposedBackup proposed_server_backup(std::string_view database, db::DbKind dialect,
                                      const std::optional<fs::path>& last_export,
                                      const KnownFolders& folders,
                                      std::chrono::system_clock::time_point now) {
  ProposedBackup out;
  // The last export folder wins, then downloads, then documents. With none of them the folder
  // stays unset.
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

// The two texts take their arguments in opposite order: SQLite names the database being replaced
// first, the servers name the file first.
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
  if (unsaved_tabs) text += " As alterações não gravadas nas abas também serão perdidas.";
  return text;
}

// 1536 bytes read "1,5 KB" and 1048576 bytes, which is 1024 KB, go one step further to "1,0 MB".
// Below 1024 the exact byte count is shown.
std::string backup_progress_text(std::string_view file, std::uint64_t bytes) {
  std::string size;
  if (bytes < 1024) {
    size = db::count_text(static_cast<long long>(bytes), "byte", "bytes");
  } else {
    static constexpr std::string_view kUnits[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // The second condition stops at the last unit, so 5120 TB stays in TB and never indexes past
    // the array.
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
      value /= 1024;
      ++unit;
    }
    size = fmt::format("{:.1f} {}", value, kUnits[unit]);
    // fmt writes a dot here whatever the locale. Only the size is changed, so dots in the file
    // name are kept.
    std::replace(size.begin(), size.end(), '.', ',');
  }
  return fmt::format("Criando o backup em {}… {}", file, size);
}

BackupJobs default_backup_jobs() {
  // The functions are matched to the fields by position. Restore and check take the same
  // parameters, so keep this order in step with BackupJobs.
  return {
      [](const fs::path& file, const db::Connection& c,
         const std::shared_ptr<db::BackupProgress>& progress) {
        return db::backup_database(file, c, progress);
      },
      [](const fs::path& file, const db::Connection& c) { return db::restore_database(file, c); },
      [](const fs::path& file, const db::Connection& c) {
        return db::check_restore_source(file, c);
      }};
}

}  // namespace tavoln::ui
