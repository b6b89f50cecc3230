// XDG places, capped reads, atomic replacement through the chosen-file writer (links and
// permissions kept), and the desktop database refresh.
#include "desktop_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "platform/child_process.h"
#include "platform/install_kind.h"
#include "platform/os_errors.h"
#include "platform/private_files.h"

namespace tavoln::platform {
namespace fs = std::filesystem;

namespace {

// The limit read_desktop_file gives the reader: 1,048,576 bytes. A larger file comes back as an
// error, not as a shortened text that a later rewrite could put in place of the whole.
constexpr std::size_t kMaxDesktopFileBytes = 1 << 20;

// An absolute $name, else $HOME/fallback; empty when neither is known.
fs::path xdg_home(const char* name, const char* fallback) {
  // An empty or relative value counts as unset: with XDG_DATA_HOME=data and HOME=/home/u, the data
  // folder is /home/u/.local/share.
  if (const char* v = std::getenv(name); v && *v && fs::path(v).is_absolute()) return v;
  if (const char* home = std::getenv("HOME"); home && *home && fs::path(home).is_absolute())
    return fs::path(home) / fallback;
  return {};
}

}  // namespace

fs::path xdg_config_home() { return xdg_home("XDG_CONFIG_HOME", ".config"); }

// The setup keeps only a view of `icon_svg`, so the caller's text must outlive it. An unknown
// folder leaves its paths empty instead of failing; `applications` and `icon` are filled together
// or not at all.
DesktopSetup desktop_setup_from_environment(std::string_view icon_svg) {
  DesktopSetup setup;
  const fs::path data = xdg_home("XDG_DATA_HOME", ".local/share");
  const fs::path config = xdg_config_home();
  if (!data.empty()) {
    setup.applications = data / "applications";
    setup.icon = data / "icons" / "hicolor" / "scalable" / "apps" / "tavoln.svg";
  }
  if (!config.empty()) setup.mimeapps = config / "mimeapps.list";
  setup.executable = running_executable_path();
  setup.icon_svg = icon_svg;
  return setup;
}

std::expected<std::optional<std::string>, std::string> read_desktop_file(const fs::path& path) {
  struct stat st;
  // stat follows links, so a link whose target is gone reads as no file. Other stat failures go on
  // to the read below. A file that exists but is empty gives "", which is distinct from none.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return std::nullopt;
  auto file = read_chosen_file(path, kMaxDesktopFileBytes);
  if (!file) {
    return std::unexpected(file.error());
  }
  if (file->too_large) return std::unexpected(os_error_text(EFBIG));
  return std::string(file->bytes.begin(), file->bytes.end());
}

std::expected<void, std::string> write_desktop_file(const fs::path& path, std::string_view text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(os_error_text(ec));
  return replace_chosen_file(path, text);
}

std::expected<void, std::string> delete_desktop_file(const fs::path& path) {
  std::error_code ec;
  // On a link this removes the link itself, not the file it points to.
  fs::remove(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(os_error_text(ec));
  return {};
}

std::expected<void, std::string> remove_brand_icon(const DesktopSetup& setup) {
  if (setup.icon.empty()) return {};
  auto now = read_desktop_file(setup.icon);
  if (!now) return std::unexpected(now.error());
  // Nothing there, or bytes that differ from ours: both count as success and delete nothing.
  if (!*now || **now != setup.icon_svg) return {};
  return delete_desktop_file(setup.icon);
}

std::expected<void, std::string> write_brand_icon(const DesktopSetup& setup) {
  // A failed read is not returned here; the write is tried anyway, and its result is what the
  // caller gets.
  auto now = read_desktop_file(setup.icon);
  if (now && *now && **now == setup.icon_svg) return {};
  return write_desktop_file(setup.icon, setup.icon_svg);
}

void refresh_desktop_database(const fs::path& applications) {
  ChildProcessRequest request;
  request.program = "update-desktop-database";
  request.args = {applications.native()};
  request.stderr_use = ChildStderr::Discard;
  (void)run_child_process(request);  // not installed, or failed: nothing to do about it
}

}  // namespace tavoln::platform
