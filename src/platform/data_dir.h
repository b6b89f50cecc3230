// The program's data folder (stored JSON files, history, crash log) and its permissions,
// and the private runtime folder for sockets. Safe to call from any thread, except
// use_private_runtime_dir (it sets the environment).
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tavoln::platform {

// $TAVOLN_DATA_DIR when set and not empty, else $XDG_CONFIG_HOME/Tavoln (the XDG folders of
// platform/xdg_dirs: default ~/.config/Tavoln). Does not touch the file system.
std::filesystem::path data_dir();

// $XDG_DATA_HOME/Tavoln (the same way: default ~/.local/share/Tavoln): downloaded client tools.
std::filesystem::path local_data_dir();

// Creates the data folder (and parents) when missing and makes it private (0700).
// The error is a Portuguese message naming the folder.
std::expected<std::filesystem::path, std::string> ensure_data_dir();

// "tavoln-runtime-<uid>" in `temp_folder`, made 0700 when missing; empty when what is there
// is not a plain folder of this user closed to others (a link, a file, another owner).
std::filesystem::path private_runtime_dir(const std::filesystem::path& temp_folder);

// Without XDG_RUNTIME_DIR, sets it to private_runtime_dir() of the temp folder, so Qt, the
// instance socket and the tunnels' sockets share one private folder. REQUIRES: no other
// thread reads the environment yet (call it first thing in the process).
void use_private_runtime_dir();

}  // namespace tavoln::platform
