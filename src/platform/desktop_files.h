// The desktop's per-user files the program writes to appear in menus and to open files:
// where they are (XDG folders), reading and replacing them, the brand mark's icon file and
// the desktop database refresh. Used by file_associations and portable_entry.
// Blocking file work: background threads only (desktop_setup_from_environment excepted).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavoln::platform {

// What the desktop integration works with; tests build it by hand.
struct DesktopSetup {
  std::filesystem::path applications;  // $XDG_DATA_HOME/applications; empty when unknown
  std::filesystem::path mimeapps;      // $XDG_CONFIG_HOME/mimeapps.list; empty when unknown
  std::filesystem::path icon;          // the brand mark's file in the user's icon theme
  // The running executable; the error is the system's reason in Portuguese.
  std::expected<std::filesystem::path, std::string> executable;
  std::string_view icon_svg;  // the brand mark's document, written at `icon`
};

// The folders from $XDG_DATA_HOME and $XDG_CONFIG_HOME (relative values ignored, as the
// base directory rules ask), else from $HOME; the running executable. Reads the
// environment only: safe where nothing sets it.
DesktopSetup desktop_setup_from_environment(std::string_view icon_svg);

// $XDG_CONFIG_HOME when absolute, else $HOME/.config; empty when neither is known. Reads the
// environment only.
std::filesystem::path xdg_config_home();

// The file's text; none when nothing is there. Follows links (a user's dotfiles may be
// links); refuses what is not a regular file or is larger than 1 MiB.
std::expected<std::optional<std::string>, std::string> read_desktop_file(
    const std::filesystem::path& path);

// Replaces (or creates) the file atomically, creating missing folders; a link stays a link.
std::expected<void, std::string> write_desktop_file(const std::filesystem::path& path,
                                                    std::string_view text);

// Deletes the file; one that is not there counts as deleted.
std::expected<void, std::string> delete_desktop_file(const std::filesystem::path& path);

// Writes the brand mark at setup.icon unless it already holds it.
std::expected<void, std::string> write_brand_icon(const DesktopSetup& setup);
// Deletes setup.icon when it holds the brand mark (what write_brand_icon put there); a file
// of other content there is not ours and stays.
std::expected<void, std::string> remove_brand_icon(const DesktopSetup& setup);

// Runs update-desktop-database on `applications` and waits for it, when it is on PATH.
// Best effort: every failure is ignored.
void refresh_desktop_database(const std::filesystem::path& applications);

}  // namespace tavoln::platform
