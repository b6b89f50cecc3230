// The user's XDG base folders (configuration, data, runtime) as the base directory rules
// define them: the one reading of XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR, for the
// data folder, the desktop integration, the private runtime folder, the instance socket and
// the tunnels' sockets. Reads the environment (xdg_runtime_dir also the folder's status):
// any thread, where nothing sets the environment meanwhile.
#pragma once

#include <filesystem>

namespace tavoln::platform {

enum class XdgBase { Config, Data };

// $XDG_CONFIG_HOME or $XDG_DATA_HOME when absolute (a relative value is invalid and ignored),
// else ~/.config or ~/.local/share of an absolute $HOME; empty when neither is known.
std::filesystem::path xdg_base_dir(XdgBase base);

// $XDG_RUNTIME_DIR when it is an absolute path to a real folder (no link) owned by this user
// with no access for anyone else (0700); else empty, so another user's folder, or one others
// may enter, never gets our sockets.
std::filesystem::path xdg_runtime_dir();
// Whether XDG_RUNTIME_DIR is set to anything at all: the session's own choice, usable or not.
bool xdg_runtime_dir_is_set();

}  // namespace tavoln::platform
