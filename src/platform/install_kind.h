// Whether this copy of the program was installed by a package or runs as a portable copy,
// and the running executable's path. Used by the updates and the desktop integration.
// Reads /proc only; safe from any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tavoln::platform {

// Installed: the executable lies under /usr (a package put it there); Portable: anywhere
// else; Unknown: the executable's path cannot be found.
enum class InstallKind { Installed, Portable, Unknown };

// The running executable's absolute path; the error is the system's reason in Portuguese.
std::expected<std::filesystem::path, std::string> running_executable_path();

// The kind of a copy whose executable is `exe` (an absolute path).
InstallKind install_kind_of(const std::filesystem::path& exe);
InstallKind install_kind();
inline bool is_portable_install() { return install_kind() == InstallKind::Portable; }

}  // namespace tavoln::platform
