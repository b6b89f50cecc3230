// Showing a file in the desktop's file manager: the file manager's D-Bus ShowItems (the file
// selected in its folder), else the folder opened by the desktop's opener. Blocks on D-Bus
// and starts a process: background executor only.
#pragma once

#include <filesystem>

namespace tavoln::platform {

// How the file was shown; Nothing when neither way worked.
enum class RevealedBy { FileManager, FolderOpener, Nothing };

RevealedBy reveal_in_file_manager(const std::filesystem::path& file);

}  // namespace tavoln::platform
