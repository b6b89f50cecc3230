// XDG base folders from the environment, checked as the base directory rules ask.
#include "platform/xdg_dirs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace tavoln::platform {
namespace fs = std::filesystem;

namespace {

// The variable's value when it is an absolute path.
fs::path absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return {};
  fs::path p(v);
  return p.is_absolute() ? p : fs::path();
}

}  // namespace

fs::path xdg_base_dir(XdgBase base) {
  const bool config = base == XdgBase::Config;
  if (fs::path v = absolute_env(config ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME"); !v.empty()) return v;
  const fs::path home = absolute_env("HOME");
  if (home.empty()) return {};
  return config ? home / ".config" : home / ".local" / "share";
}

fs::path xdg_runtime_dir() {
  fs::path dir = absolute_env("XDG_RUNTIME_DIR");
  if (dir.empty()) return {};
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0)
    return {};
  return dir;
}

bool xdg_runtime_dir_is_set() {
  const char* v = std::getenv("XDG_RUNTIME_DIR");
  return v && *v;
}

}  // namespace tavoln::platform
