// The database vendors' command-line client programs (pg_dump, pg_restore, psql, mysqldump,
// mysql and their MariaDB names): the three tool kinds, where the program looks for them and
// the error, with the install command, of a program that is missing or too old.
// Lookups only read the file system and the environment: any thread, blocking.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavoln::db {

// One byte; an index into kClientToolInfo.
enum class ClientToolKind : std::uint8_t { Postgres = 0, Mysql = 1, Mariadb = 2 };

struct ClientToolInfo {
  std::string_view folder;   // the kind's folder under client_tools_root()
  std::string_view label;    // "PostgreSQL", "MySQL", "MariaDB"
  std::string_view package;  // the Debian package that holds the programs
};

inline constexpr std::array<ClientToolInfo, 3> kClientToolInfo = {{
    {"postgres-18.4", "PostgreSQL", "postgresql-client-15"},
    {"mysql-8.4.10", "MySQL", "mariadb-client"},
    {"mariadb-11.8.6", "MariaDB", "mariadb-client"},
}};

inline const ClientToolInfo& tool_info(ClientToolKind kind) {
  return kClientToolInfo[static_cast<std::size_t>(kind)];
}

// The marker of a complete own copy: a folder without it is ignored.
inline constexpr std::string_view kToolsMarkerFile = "tavoln-tools.txt";

// The program is missing, or a pg_dump older than the server: the one failure the
// workspace answers with the install offer. `pg_major` names the server's major version
// when an older pg_dump was the reason.
struct MissingToolError {
  std::string message;
  ClientToolKind kind = ClientToolKind::Postgres;
  std::optional<std::uint32_t> pg_major;
  bool operator==(const MissingToolError&) const = default;
};

// Every failure of a backup or restore: the missing-tool case, or a Portuguese message.
using ToolError = std::variant<MissingToolError, std::string>;

// The text the user reads (the message of either alternative).
std::string tool_error_text(const ToolError& error);

// The missing-tool case, or null.
const MissingToolError* as_missing_tool(const ToolError& error);

// What a running backup shares with the screen that shows it: the bytes in the file so far
// (written by the job, read by the screen's ticker) and the user's cancel. Any thread.
struct BackupProgress {
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<bool> cancelled{false};
};

// The job to run again after the user installed the tools ("Tentar de novo").
struct PendingToolAction {
  enum class Kind : std::uint8_t { Backup = 0, Restore = 1 };
  Kind kind = Kind::Backup;
  std::filesystem::path file;
  bool operator==(const PendingToolAction&) const = default;
};

// "sudo apt install postgresql-client-15" (or the server's major version when an older
// pg_dump was the reason), "sudo apt install mariadb-client".
std::string install_command_text(const MissingToolError& error);

// The offer's text: the error's message, then how to install and retry.
std::string missing_tool_offer_text(const MissingToolError& error);

// local_data_dir()/tools.
std::filesystem::path client_tools_root();

// client_tools_root()/<folder of the kind>.
std::optional<std::filesystem::path> client_tools_dir(ClientToolKind kind);

// The first of `names` in the kind's own folder, when the folder holds the marker file.
std::optional<std::filesystem::path> own_client_tool(ClientToolKind kind,
                                                     const std::vector<std::string>& names);

// Where find_client_tool looks; tests point it at folders of their own.
struct ToolSearchPlaces {
  std::optional<std::filesystem::path> own_dir;  // the kind's own folder
  std::optional<std::string> path;               // a PATH text; none: no PATH search
  std::filesystem::path pg_versions_root = "/usr/lib/postgresql";
};

// The places of this process: client_tools_dir, platform's program_search_path,
// /usr/lib/postgresql.
ToolSearchPlaces default_tool_places(ClientToolKind kind);

// The program to run: the own folder, then PATH (empty entries skipped, executable regular
// files only), then for PostgreSQL <pg_versions_root>/<N>/bin, newest first, which wins over
// Debian's version-picking wrapper (pg_wrapper) found on PATH; the wrapper is taken only
// when nothing else is found.
std::expected<std::filesystem::path, MissingToolError> find_client_tool(
    const std::vector<std::string>& names, std::string_view display_name, ClientToolKind kind,
    const ToolSearchPlaces& places);

// find_client_tool with default_tool_places(kind).
std::expected<std::filesystem::path, MissingToolError> find_client_tool(
    const std::vector<std::string>& names, std::string_view display_name, ClientToolKind kind);

// True for Debian's pg_wrapper, or a link that leads to it.
bool is_pg_wrapper(const std::filesystem::path& file);

// The numbers of the digit runs of a folder name: "MySQL Server 8.0" -> {8, 0}; runs too
// large for 32 bits are left out. Keys compare element by element, a prefix being smaller.
std::vector<std::uint32_t> folder_version_key(std::string_view name);

}  // namespace tavoln::db
