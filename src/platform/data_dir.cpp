// Locating and creating the data folder on this platform (XDG base directories).
#include "platform/data_dir.h"
#include "platform/os_errors.h"
#include "platform/xdg_dirs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace tavoln::platform {
namespace fs = std::filesystem;

namespace {

// The base folder, or its place under /tmp when no home folder is known either.
fs::path base_dir(XdgBase base) {
  if (fs::path dir = xdg_base_dir(base); !dir.empty()) return dir;
  return base == XdgBase::Config ? fs::path("/tmp/.config") : fs::path("/tmp/.local/share");
}

}  // namespace

fs::path data_dir() {
  if (const char* o = std::getenv("TAVOLN_DATA_DIR"); o && *o) return fs::path(o);
  return base_dir(XdgBase::Config) / "Tavoln";
}

fs::path local_data_dir() { return base_dir(XdgBase::Data) / "Tavoln"; }

std::expected<fs::path, std::string> ensure_data_dir() {
  fs::path dir = data_dir();
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    return std::unexpected(fmt::format("Não foi possível criar a pasta de dados {}: {}",
                                       dir.string(), os_error_text(ec)));
  }
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) {
    return std::unexpected(fmt::format("Não foi possível proteger a pasta de dados {}: {}",
                                       dir.string(), os_error_text(ec)));
  }
  return dir;
}

fs::path private_runtime_dir(const fs::path& temp_folder) {
  fs::path dir = temp_folder / ("tavoln-runtime-" + std::to_string(geteuid()));
  ::mkdir(dir.c_str(), 0700);
  struct stat st {};
  // The temp folder is shared: refuse what someone else made, linked or opened up.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0) {
    return {};
  }
  return dir;
}

void use_private_runtime_dir() {
  if (xdg_runtime_dir_is_set()) return;
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  fs::path dir = private_runtime_dir(temp);
  if (!dir.empty()) ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
}

}  // namespace tavoln::platform
