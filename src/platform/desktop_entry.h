// Desktop Entry files and mimeapps.list as text: an application entry built with its values
// escaped and quoted as the format asks, one key read back, and the [Default Applications]
// lists edited line by line. Used by file_associations and portable_entry. Pure; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavoln::platform {

// An application entry as the program writes it.
struct DesktopEntry {
  std::string name;
  std::string comment;
  std::filesystem::path program;  // Exec's program
  bool takes_file = false;        // "%f" after the program
  std::filesystem::path icon;     // an absolute path
  std::optional<std::filesystem::path> working_dir;
  std::vector<std::string> mime_types;
  bool no_display = false;
};

// One argument of an Exec value, `%` doubled: as it is when it holds none of the format's
// reserved characters, otherwise in double quotes with `"`, '`', `$` and `\` escaped by a
// backslash. The string escaping of the file comes on top of this.
std::string desktop_exec_quoted(std::string_view argument);

// `text` as a value of a string key: `\` becomes `\\` and a tab `\t`. Fails, with the short
// Portuguese reason, on a line break, another control character or text that is not UTF-8.
std::expected<std::string, std::string> desktop_string_value(std::string_view text);

// The Exec value (escaped as stored) that starts `program`, given a file when `takes_file`.
// Fails with the Portuguese message for a path the file cannot hold (a line break).
std::expected<std::string, std::string> desktop_exec_value(const std::filesystem::path& program,
                                                           bool takes_file);

// The whole file. Fails like desktop_exec_value for any of its paths.
std::expected<std::string, std::string> desktop_entry_text(const DesktopEntry& entry);

// The value of `key` in the group [Desktop Entry], as stored (not unescaped); none when the
// group or the key is missing.
std::optional<std::string> desktop_entry_value(std::string_view text, std::string_view key);

// The items of a list value ("a;b;"), empty items left out.
std::vector<std::string> desktop_list_items(std::string_view value);

// The desktop ids that mimeapps.list `text` gives under [Default Applications] for `mime`,
// in preference order.
std::vector<std::string> default_applications(std::string_view text, std::string_view mime);

// `text` with `id` first in the default list of each of `mimes` (the others listed stay after
// it; a missing line or group is added). Every other line stays byte for byte.
std::string with_default_application(std::string_view text, std::string_view id,
                                     std::span<const std::string_view> mimes);

// `text` with `id` taken out of those lists; a list left empty loses its line, and a group
// this leaves empty loses its header. Every other line stays byte for byte.
std::string without_default_application(std::string_view text, std::string_view id,
                                        std::span<const std::string_view> mimes);

}  // namespace tavoln::platform
