/*
 * Finds the command-line database programs on this computer and words the messages for a missing
 * one. A search goes from the program's own tools folder through the search path to the versioned
 * PostgreSQL folders, with Debian's wrapper as last resort, and ends in a path or a
 * MissingToolError. That error then feeds the texts that offer an apt command. Results are not
 * kept here between calls, so a repeated search looks at the disk again.
 */
#include "db/tools/client_tools.h"

#include <unistd.h>

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "db/base/overloaded.h"
#include "db/base/parse_int.h"
#include "platform/child_process.h"
#include "platform/data_dir.h"

namespace tavoln::db {

namespace fs = std::filesystem;

namespace {

// Exists and is a regular file after links are followed.
bool is_regular(const fs::path& file) {
  // With an error code passed in, a missing or unreadable path gives false instead of an
  // exception.
  std::error_code ec;
  return fs::is_regular_file(file, ec);
}

bool is_executable_file(const fs::path& file) {
  // The file type is tested first because X_OK also holds for a directory that may be entered.
  return is_regular(file) && ::access(file.c_str(), X_OK) == 0;
}

// The numbered folders of `root` (links followed), newest first.
std::vector<fs::path> version_folders(const fs::path& root) {
  // Pairs each folder with its numbers, so that sorting compares versions as numbers: 16 comes
  // before 9.6, where plain text order would put 9.6 first.
  std::vector<std::pair<std::vector<std::uint32_t>, fs::path>> found;
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return {};
  for (const fs::directory_entry& entry : it) {
    std::error_code dir_ec;
    if (!entry.is_directory(dir_ec)) continue;
    const std::string name = entry.path().filename().string();
    auto key = folder_version_key(name);
    // A name without a usable number gives an empty key and is not a version folder.
    if (key.empty()) continue;
    found.emplace_back(std::move(key), entry.path());
  }
  // Vectors compare element by element, so 9.6 ranks above 9.5 and above plain 9. Folders with
  // equal keys stay in the order they were listed.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<fs::path> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

}  // namespace

std::string tool_error_text(const ToolError& error) {
  return std::visit(Overloaded{[](const MissingToolError& m) { return m.message; },
                               [](const std::string& s) { return s; }},
                    error);
}

// The pointer leads into the error passed in, so it must not outlive that object. Null means that
// the error is a plain message.
const MissingToolError* as_missing_tool(const ToolError& error) {
  return std::visit(
      Overloaded{[](const MissingToolError& m) { return &m; },
                 [](const std::string&) -> const MissingToolError* { return nullptr; }},
      error);
}

std::string install_command_text(const MissingToolError& error) {
  // Major 16 gives postgresql-client-16; 15, or an unknown version, falls through to the general
  // package name.
  if (error.kind == ClientToolKind::Postgres && error.pg_major && *error.pg_major > 15)
    return fmt::format("sudo apt install postgresql-client-{}", *error.pg_major);
  return fmt::format("sudo apt install {}", tool_info(error.kind).package);
}

std::string missing_tool_offer_text(const MissingToolError& error) {
  return fmt::format(
      "{}. Instale as ferramentas do {} com o comando abaixo e clique em \"Tentar de novo\".",
      error.message, tool_info(error.kind).label);
}

fs::path client_tools_root() { return platform::local_data_dir() / "tools"; }

std::optional<fs::path> client_tools_dir(ClientToolKind kind) {
  fs::path root = client_tools_root();
  if (root.empty()) return std::nullopt;
  return root / fs::path(std::string(tool_info(kind).folder));
}

namespace {

std::optional<fs::path> own_tool_in(const std::optional<fs::path>& dir,
                                    const std::vector<std::string>& names) {
  if (!dir) return std::nullopt;
  std::error_code ec;
  // The folder counts only with a marker that is a real file. The link test is separate because
  // is_regular follows links and would accept a linked marker.
  if (fs::is_symlink(*dir / kToolsMarkerFile, ec) || !is_regular(*dir / kToolsMarkerFile))
    return std::nullopt;
  // The order of names is the order of preference.
  for (const std::string& name : names) {
    fs::path candidate = *dir / name;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> own_client_tool(ClientToolKind kind,
                                        const std::vector<std::string>& names) {
  return own_tool_in(client_tools_dir(kind), names);
}

ToolSearchPlaces default_tool_places(ClientToolKind kind) {
  ToolSearchPlaces places;
  places.own_dir = client_tools_dir(kind);
  places.path = platform::program_search_path();
  return places;
}

// Follows the whole chain of links, since Debian installs commands such as pg_dump as links to
// pg_wrapper. A path that cannot be resolved counts as an ordinary program.
bool is_pg_wrapper(const fs::path& file) {
  std::error_code ec;
  fs::path target = fs::canonical(file, ec);
  return !ec && target.filename() == "pg_wrapper";
}

std::expected<fs::path, MissingToolError> find_client_tool(const std::vector<std::string>& names,
                                                           std::string_view display_name,
                                                           ClientToolKind kind,
                                                           const ToolSearchPlaces& places) {
  if (auto own = own_tool_in(places.own_dir, names)) return *own;
  std::optional<fs::path> wrapper;
  if (places.path) {
    // Folders are the outer loop, so an earlier folder wins even if it holds just the second name.
    for (const fs::path& folder : platform::search_path_folders(*places.path)) {
      for (const std::string& name : names) {
        fs::path candidate = folder / name;
        if (!is_executable_file(candidate)) continue;
        // Debian's wrapper picks a version by its own rules: the versioned folders below
        // are preferred, the wrapper kept as the last resort.
        if (kind == ClientToolKind::Postgres && is_pg_wrapper(candidate)) {
          // Keeps the first wrapper met and goes on, so a real program later in the path is still
          // preferred.
          if (!wrapper) wrapper = candidate;
          continue;
        }
        return candidate;
      }
    }
  }
  if (kind == ClientToolKind::Postgres) {
    for (const fs::path& folder : version_folders(places.pg_versions_root)) {
      for (const std::string& name : names) {
        fs::path candidate = folder / "bin" / name;
        if (is_executable_file(candidate)) return candidate;
      }
    }
  }
  if (wrapper) return *wrapper;
  // The version stays unset, so install_command_text offers the general package for this error.
  return std::unexpected(MissingToolError{
      fmt::format("\"{}\" não foi encontrado neste computador", display_name), kind, std::nullopt});
}

std::expected<fs::path, MissingToolError> find_client_tool(const std::vector<std::string>& names,
                                                           std::string_view display_name,
                                                           ClientToolKind kind) {
  return find_client_tool(names, display_name, kind, default_tool_places(kind));
}

// Collects the runs of digits and skips the rest: "9.6" gives 9, 6 and "v14-beta2" gives 14, 2. A
// run that does not parse as 32 bits is left out.
std::vector<std::uint32_t> folder_version_key(std::string_view name) {
  std::vector<std::uint32_t> key;
  std::size_t i = 0;
  while (i < name.size()) {
    if (name[i] < '0' || name[i] > '9') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
    if (const auto value = parse_int<std::uint32_t>(name.substr(i, end - i))) key.push_back(*value);
    // Jumps past the whole run, or its later digits would be read again as numbers of their own.
    i = end;
  }
  return key;
}

}  // namespace tavoln::db
