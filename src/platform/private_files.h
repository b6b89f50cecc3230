// File writes of the data folder: private (0600 files, 0700 folders), atomic replacement
// (temporary sibling, fsync, rename, fsync of the folder) and appends. Errors are the
// system's text ("No space left on device (os error 28)"). Blocking: background threads only.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavoln::platform {

// Creates `dir` and its missing ancestors, each new folder 0700.
std::expected<void, std::string> create_private_dirs(const std::filesystem::path& dir);

// Writes `bytes` to `tmp` (created 0600 or truncated), flushes it to disk, renames it over
// `path` and flushes the folder. `path` changes only through the rename, so it holds either
// its old or its new contents whatever happens; on failure the old file stays.
std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& path,
                                                         const std::filesystem::path& tmp,
                                                         std::string_view bytes);

// Appends `bytes` to `path`, creating it 0600.
std::expected<void, std::string> append_private_file(const std::filesystem::path& path,
                                                     std::string_view bytes);

// The whole file; std::nullopt when it does not exist.
std::expected<std::optional<std::string>, std::string> read_whole_file(const std::filesystem::path& path);

// Renames `from` over `to`.
std::expected<void, std::string> rename_file(const std::filesystem::path& from,
                                             const std::filesystem::path& to);

}  // namespace tavoln::platform
