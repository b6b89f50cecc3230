// The program's data folder (stored JSON files, history, crash log) and its permissions.
// Safe to call from any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tavoln::platform {

// $TAVOLN_DATA_DIR when set and not empty, else $XDG_CONFIG_HOME/Tavoln
// (default ~/.config/Tavoln). Does not touch the file system.
std::filesystem::path data_dir();

// $XDG_DATA_HOME/Tavoln (default ~/.local/share/Tavoln): downloaded client tools.
std::filesystem::path local_data_dir();

// Creates the data folder (and parents) when missing and makes it private (0700).
// The error is a Portuguese message naming the folder.
std::expected<std::filesystem::path, std::string> ensure_data_dir();

}  // namespace tavoln::platform
