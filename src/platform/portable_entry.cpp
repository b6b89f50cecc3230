// The portable copy's menu entry: built by desktop_entry, written through desktop_files.
#include "portable_entry.h"

#include <sys/stat.h>

#include "platform/desktop_entry.h"
#include "platform/install_kind.h"
#include "platform/os_errors.h"

namespace tavoln::platform {
namespace fs = std::filesystem;

namespace {

// Keeps one menu entry in step with the running executable. A user's request passes the
// portable-copy check and then writes or deletes the file, while the start-up repair compares the
// Exec value on disk and goes through the same writer when it differs. No state is held between
// calls: the entry file itself records whether the user wants the shortcut.
std::expected<std::string, std::string> portable_entry_text(const DesktopSetup& setup,
                                                            const fs::path& exe) {
  DesktopEntry entry;
  entry.name = "Tavoln (portátil)";
  entry.comment = "Tavoln — cliente de banco de dados";
  entry.program = exe;
  entry.icon = setup.icon;
  entry.working_dir = exe.has_parent_path() ? exe.parent_path() : exe;
  return desktop_entry_text(entry);
}

}  // namespace

bool is_portable_copy(const DesktopSetup& setup) {
  return setup.executable && install_kind_of(*setup.executable) == InstallKind::Portable;
}

std::optional<fs::path> portable_shortcut_path(const DesktopSetup& setup) {
  // Joined to an empty folder, the name would be a relative path, looked up in the current
  // directory.
  if (setup.applications.empty()) return std::nullopt;
  return setup.applications / std::string(kPortableEntryName);
}

bool portable_shortcut_exists(const DesktopSetup& setup) {
  auto path = portable_shortcut_path(setup);
  struct stat st;
  // lstat does not follow links, so a dangling link at the name still counts as an entry.
  return is_portable_copy(setup) && path && ::lstat(path->c_str(), &st) == 0;
}

std::expected<void, std::string> write_portable_shortcut(const DesktopSetup& setup,
                                                         const fs::path& shortcut,
                                                         const fs::path& exe) {
  // Built before the disk is touched, so an error here leaves no new folder or icon behind.
  auto text = portable_entry_text(setup, exe);
  if (!text) return std::unexpected(text.error());
  std::error_code ec;
  fs::create_directories(shortcut.parent_path(), ec);
  if (ec) return std::unexpected("Não foi possível criar a pasta do atalho: " + os_error_text(ec));
  // The icon goes before the entry: if it fails, an existing entry stays as it was.
  if (auto icon = write_brand_icon(setup); !icon)
    return std::unexpected("Não foi possível gravar o ícone do atalho: " + icon.error());
  if (auto wrote = write_desktop_file(shortcut, *text); !wrote)
    return std::unexpected("Não foi possível gravar o atalho: " + wrote.error());
  return {};
}

std::expected<void, std::string> set_portable_shortcut(const DesktopSetup& setup, bool enable) {
  if (!is_portable_copy(setup))
    return std::unexpected(std::string("O atalho só vale na versão portátil."));
  auto path = portable_shortcut_path(setup);
  if (!path)
    return std::unexpected(std::string("Não foi possível achar a pasta do menu de aplicativos."));
  // The executable is known here, since is_portable_copy is false without one.
  if (enable) return write_portable_shortcut(setup, *path, *setup.executable);
  if (auto gone = delete_desktop_file(*path); !gone)
    return std::unexpected("Não foi possível apagar o atalho: " + gone.error());
  return {};
}

void ensure_portable_shortcut(const DesktopSetup& setup) {
  auto path = portable_shortcut_path(setup);
  if (!path || !setup.executable) return;
  struct stat st;
  if (::lstat(path->c_str(), &st) != 0) return;  // the user asked for none
  auto exec = desktop_exec_value(*setup.executable, false);
  if (!exec) return;
  auto now = read_desktop_file(*path);
  // An unreadable entry or one with another Exec falls through to the rewrite, as after the
  // program's folder was moved. Only Exec is compared, so a different icon or name alone changes
  // nothing.
  if (now && *now && desktop_entry_value(**now, "Exec") == *exec) return;
  (void)write_portable_shortcut(setup, *path, *setup.executable);
}

}  // namespace tavoln::platform
