// A portable copy's own menu entry, "tavoln-portable.desktop" in the applications folder,
// starting the running executable: created or deleted at the user's request and repaired at
// start-up when it names another executable. Called by app/desktop_integration on
// background threads: blocking file work, never the UI thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop_files.h"

namespace tavoln::platform {

inline constexpr std::string_view kPortableEntryName = "tavoln-portable.desktop";

// The executable is known and lies outside the packages' place.
bool is_portable_copy(const DesktopSetup& setup);

// The entry's path; none when the applications folder is unknown.
std::optional<std::filesystem::path> portable_shortcut_path(const DesktopSetup& setup);

// A portable copy whose entry file is there.
bool portable_shortcut_exists(const DesktopSetup& setup);

// Creates (enable) or deletes the entry; the Portuguese error text for the caller to show.
std::expected<void, std::string> set_portable_shortcut(const DesktopSetup& setup, bool enable);

// Writes the entry at `shortcut` starting `exe` (with the brand icon).
std::expected<void, std::string> write_portable_shortcut(const DesktopSetup& setup,
                                                         const std::filesystem::path& shortcut,
                                                         const std::filesystem::path& exe);

// Rewrites an existing entry whose Exec is not this executable's (or cannot be read);
// never creates one. Every failure is swallowed: it runs before a window could show it.
void ensure_portable_shortcut(const DesktopSetup& setup);

}  // namespace tavoln::platform
