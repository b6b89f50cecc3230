// Exporting a saved query as a ".sql" file: where the save dialog starts, the suggested path
// and the texts the workspace shows when the write ends. UI thread only (the write itself is
// store/saved_queries' write_sql_file, run in the background).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/base/target.h"

namespace tavoln::ui {

// The first that applies: the last export's folder, the user's Downloads folder, the user's
// Documents folder, the SQLite file's folder; none otherwise.
std::optional<std::filesystem::path> saved_query_export_folder(
    const std::optional<std::filesystem::path>& last_export_folder, const db::DbTarget& target);

// The path the save dialog proposes: the folder (when there is one) and the query's file name.
std::filesystem::path saved_query_export_path(const std::optional<std::filesystem::path>& folder,
                                              std::string_view query_name);

// "Consulta exportada para {path}" and "Não foi possível exportar: {error}".
std::string exported_text(const std::filesystem::path& path);
std::string export_failed_text(std::string_view error);

// "\"{name}\" movida para a pasta \"{folder}\"", or "\"{name}\" agora está fora de pastas".
std::string moved_to_folder_text(std::string_view name, std::string_view folder);

}  // namespace tavoln::ui
