// The desktop's opener: a link or file opened by xdg-open (the one way the program hands
// something to the desktop), and a file shown in the desktop's file manager: the file
// manager's D-Bus ShowItems (the file selected in its folder), else its folder opened. Blocks
// on D-Bus and starts a process: background executor only.
#pragma once

#include <filesystem>
#include <string>

namespace tavoln::platform {

// How the file was shown; Nothing when neither way worked.
enum class RevealedBy { FileManager, FolderOpener, Nothing };

RevealedBy reveal_in_file_manager(const std::filesystem::path& file);

// "Nenhum programa deste computador abriu a pasta {folder}": what "Mostrar na pasta" says when
// it found neither a file manager nor a program to open the folder with.
std::string folder_not_opened_text(const std::filesystem::path& folder);

// Opens `target` (a web link, or a file's URL) with xdg-open, started detached so it outlives
// the program; false when it could not be started or ended at once with an error (no program
// here opens the target). Waits up to 1.5 s for that. The target goes as one argument: no
// shell ever reads it.
bool open_with_desktop(const std::string& target);

}  // namespace tavoln::platform
