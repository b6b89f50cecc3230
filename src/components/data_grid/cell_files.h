// Cell files: a file's bytes loaded into a cell as a pending edit, and a cell's bytes saved to
// a file. The reads and writes here block and run on the background executor; the dialogs run
// on the UI thread. The grid (data_grid_files.cpp) and its model (grid_model_files.cpp) use them.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "db/base/cell_value.h"

class QWidget;

namespace tavoln::ui {

// The largest file a cell takes (64 MiB); a file of exactly this size still loads.
inline constexpr std::uint64_t kCellFileLimit = 67'108'864;
inline constexpr const char* kNothingToSave =
    "A célula está vazia (NULL): não há conteúdo para salvar";
inline constexpr const char* kCellLeftGrid =
    "a linha da célula saiu da grade ou está oculta por um filtro";

// "500 B", "1.5 KB", "3.0 MB".
std::string cell_file_size_text(std::uint64_t bytes);
// The size in MiB with one decimal: "64.0 MB".
std::string mib_text(std::uint64_t bytes);

// The whole file, or the Portuguese reason (too large, not a regular file, the system's error).
std::expected<db::SharedBytes, std::string> read_cell_file(const std::filesystem::path& path);
// Creates or replaces the file atomically: a failed write leaves the old file whole.
std::expected<void, std::string> write_cell_file(const std::filesystem::path& path,
                                                 const db::SharedBytes& bytes);

// A table or column name as part of a proposed file name: path separators, dots, the
// characters file systems refuse and control characters each become "_", so the proposal
// never points into another folder.
std::string file_name_part(std::string_view name);
// "<column>.bin".
std::string cell_save_file_name(std::string_view column);

// The open dialog ("Carregar"); `chosen` gets the path. Cancelling calls nothing.
void ask_open_path(QWidget* parent, std::function<void(std::filesystem::path)> chosen);
// The save dialog at `folder` proposing `name`; `chosen` gets the path and the path as the
// platform shows it. Cancelling calls nothing.
void ask_save_path(QWidget* parent, const std::filesystem::path& folder, const std::string& name,
                   std::function<void(std::filesystem::path, std::string)> chosen);

}  // namespace tavoln::ui
