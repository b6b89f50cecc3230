// The saved-query export's start folder, suggested path and texts.
#include "tabs/saved_query_export.h"

#include <QStandardPaths>

#include <fmt/format.h>

#include "store/saved_queries.h"

namespace tavoln::ui {

namespace {

// Qt can name a location that does not exist on disk, so a folder counts only when it is really
// there; otherwise the caller goes on to its next choice.
std::optional<std::filesystem::path> known_folder(QStandardPaths::StandardLocation where) {
  const QString dir = QStandardPaths::writableLocation(where);
  if (dir.isEmpty()) return std::nullopt;
  std::error_code ec;
  const std::filesystem::path p(dir.toStdString());
  // With the error_code overload a folder that cannot be examined gives false instead of an
  // exception.
  if (!std::filesystem::is_directory(p, ec)) return std::nullopt;
  return p;
}

}  // namespace

std::optional<std::filesystem::path> saved_query_export_folder(
    const std::optional<std::filesystem::path>& last_export_folder, const db::DbTarget& target) {
  if (last_export_folder) return last_export_folder;
  if (auto downloads = known_folder(QStandardPaths::DownloadLocation)) return downloads;
  if (auto documents = known_folder(QStandardPaths::DocumentsLocation)) return documents;
  // Null for a target that is not a SQLite file, which then has no folder to offer.
  if (const auto* file = std::get_if<db::SqliteTarget>(&target)) {
    const std::filesystem::path parent = std::filesystem::path(file->path).parent_path();
    // "/dados/loja.db" gives "/dados", but a bare "loja.db" has an empty parent and falls through
    // to none.
    if (!parent.empty()) return parent;
  }
  return std::nullopt;
}

std::filesystem::path saved_query_export_path(const std::optional<std::filesystem::path>& folder,
                                              std::string_view query_name) {
  const std::string file = sql_export_file_name(query_name);
  // Without a folder the result is the bare file name, a relative path.
  return folder ? *folder / file : std::filesystem::path(file);
}

std::string exported_text(const std::filesystem::path& path) {
  return fmt::format("Consulta exportada para {}", path.string());
}

std::string export_failed_text(std::string_view error) {
  return fmt::format("Não foi possível exportar: {}", error);
}

std::string moved_to_folder_text(std::string_view name, std::string_view folder) {
  // An empty folder name stands for a query taken out of its folder, so it gets a sentence of its
  // own instead of empty quotes.
  if (folder.empty()) return fmt::format("\"{}\" agora está fora de pastas", name);
  return fmt::format("\"{}\" movida para a pasta \"{}\"", name, folder);
}

}  // namespace tavoln::ui
