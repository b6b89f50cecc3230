// Which kind of copy of the program is running: a package installed under /usr, or a
// portable copy anywhere else, and the running executable's path. Called by the update code
// and the desktop entries; reads the file system each call, safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace tavoln::platform {

enum class InstallKind : std::uint8_t { Installed, Portable, Unknown };

// The running executable's full path (/proc/self/exe); none when the system cannot say.
inline std::optional<std::filesystem::path> running_executable_path() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty() || !exe.is_absolute()) return std::nullopt;
  return exe;
}

// A copy under /usr came from a package; anywhere else it is portable.
inline InstallKind install_kind_of(const std::filesystem::path& exe) {
  if (exe.empty() || !exe.has_parent_path()) return InstallKind::Unknown;
  const std::filesystem::path normal = exe.lexically_normal();
  auto part = normal.begin();  // the root "/"
  if (part == normal.end() || ++part == normal.end()) return InstallKind::Portable;
  return *part == "usr" ? InstallKind::Installed : InstallKind::Portable;
}

inline InstallKind install_kind() {
  auto exe = running_executable_path();
  return exe ? install_kind_of(*exe) : InstallKind::Unknown;
}

}  // namespace tavoln::platform
