// The install kind from the executable's place; the path from /proc/self/exe.
#include "install_kind.h"

#include <system_error>

#include "platform/os_errors.h"

namespace tavoln::platform {
namespace fs = std::filesystem;

std::expected<fs::path, std::string> running_executable_path() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(os_error_text(ec));
  return exe;
}

InstallKind install_kind_of(const fs::path& exe) {
  if (!exe.is_absolute() || !exe.has_parent_path()) return InstallKind::Unknown;
  const fs::path normal = exe.lexically_normal();
  // "/" then "usr": a package's place.
  auto part = normal.begin();
  if (++part != normal.end() && *part == "usr") return InstallKind::Installed;
  return InstallKind::Portable;
}

InstallKind install_kind() {
  auto exe = running_executable_path();
  return exe ? install_kind_of(*exe) : InstallKind::Unknown;
}

}  // namespace tavoln::platform
