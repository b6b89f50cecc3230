// Backup and restore of a server database through the client programs: what reaches them
// (ToolTarget), their argument lists and environment, the pg_dump version check and the
// run itself. Called by the workspace's backup and restore commands.
// run_backup_tool / run_restore_tool block for as long as the program runs: call them from
// a thread of their own (platform::spawn_own_thread), never the UI thread or the pools.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/base/target.h"
#include "db/tools/client_tools.h"

namespace tavoln::db {

struct Connection;

// What a client program needs to reach the database.
struct ToolTarget {
  std::string host;      // the server's name (checked by verify-full)
  std::string hostaddr;  // PostgreSQL through a tunnel: "127.0.0.1"; else empty
  std::uint16_t port = 0;
  std::string user;
  std::string database;
  std::string password;  // empty: none
  SslMode tls_mode = SslMode::Disable;
  // PEM files (a PKCS#12 identity converted to private 0600 files); empty when unset.
  std::string ca;
  std::string cert;
  std::string key;
  std::shared_ptr<const void> keep;  // keeps converted files and the tunnel alive
};

// A program with its arguments and environment edits, ready to run.
struct ToolCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // set after the removals below
  std::optional<std::filesystem::path> stdin_file;
  // Fills standard input instead of stdin_file (platform::ChildProcessRequest::stdin_feed).
  std::function<bool(const std::function<bool(std::string_view)>& write)> stdin_feed;
  std::shared_ptr<const void> keep;
};

// Inherited variables removed before a client program starts: the libpq and MySQL/MariaDB
// client variables would otherwise redirect or add to what we pass.
inline constexpr std::array<std::string_view, 3> kToolEnvPrefixes = {"PG", "MYSQL_", "MARIADB_"};

// The connection's address, credentials and TLS files. SQLite: "não se aplica ao SQLite".
std::expected<ToolTarget, std::string> tool_target(const Connection& connection);

// The kind of a server connection; none for SQLite.
std::optional<ClientToolKind> tool_kind_of(const Connection& connection);

// PGHOST, PGHOSTADDR, PGPORT, PGUSER, PGDATABASE, PGPASSWORD, PGSSLMODE and the TLS files.
void pg_tool_env(ToolCommand& command, const ToolTarget& target);

// The MySQL/MariaDB connection and TLS options, and MYSQL_PWD.
void mysql_tool_args(ToolCommand& command, const ToolTarget& target);

// The leading number of a version text: "16.4 (Debian 16.4-1)" -> 16.
std::optional<std::uint32_t> major_version(std::string_view text);

// True for a file name whose extension is "sql" in any letter case.
bool is_sql_file(const std::filesystem::path& file);

// The commands, for the program found (pure: nothing runs). A dump's format follows `file`'s
// name; it writes to `output` when given (the temporary file beside `file`), else to `file`.
ToolCommand pg_dump_command(const std::filesystem::path& program, const ToolTarget& target,
                            const std::filesystem::path& file,
                            const std::optional<std::filesystem::path>& output = std::nullopt);
ToolCommand pg_restore_command(const std::filesystem::path& program, const ToolTarget& target,
                               const std::filesystem::path& file);
// psql reads the file from standard input behind a "\restrict <key>" line (PsqlScriptFilter):
// the caller sets stdin_feed.
ToolCommand psql_restore_command(const std::filesystem::path& program, const ToolTarget& target);
ToolCommand mysql_dump_command(const std::filesystem::path& program, const ToolTarget& target,
                               const std::filesystem::path& file,
                               const std::optional<std::filesystem::path>& output = std::nullopt);
ToolCommand mysql_restore_command(const std::filesystem::path& program, const ToolTarget& target,
                                  const std::filesystem::path& file);

// The version check: a MissingToolError when `pg_dump` (not our own copy) is older than a
// server of major version `server_major`; nothing when the versions cannot be read.
std::expected<void, MissingToolError> check_pg_dump_version(
    const std::filesystem::path& pg_dump, std::optional<std::uint32_t> server_major);

// Runs the command to its end: success, or the error built from its last lines of standard
// error, its exit code or its signal.
std::expected<void, std::string> run_tool_process(const ToolCommand& command);
// The same, with each line of standard error passed through `line_of` first.
std::expected<void, std::string> run_tool_process(
    const ToolCommand& command, const std::function<std::string(std::string)>& line_of);
// The same, asking `keep_going` about every 100 ms: false ends the program and the run fails
// with kToolCancelledText.
std::expected<void, std::string> run_tool_process(const ToolCommand& command,
                                                  const std::function<bool()>& keep_going);

inline constexpr std::string_view kToolCancelledText = "cancelado";

// Backs the connection's database up into `file`: the program writes a new private file beside
// it (0600), renamed over `file` only when the program succeeded and wrote something, so a
// failure or a cancel leaves an old file byte for byte; a replaced file keeps its mode. Gives
// the tool's name ("pg_dump", "mysqldump"). `progress`, when given, gets the bytes written so
// far, and its cancel ends the program.
std::expected<std::string, ToolError> run_backup_tool(
    const std::filesystem::path& file, const Connection& connection,
    const std::shared_ptr<BackupProgress>& progress = nullptr);

// Restores `file` into the connection's database. SQLite connections are refused
// ("não se aplica ao SQLite"): their restore is the SQLite module's.
std::expected<void, ToolError> run_restore_tool(const std::filesystem::path& file,
                                                const Connection& connection);

}  // namespace tavoln::db
