// Backup and restore of the open database, whatever its engine: SQLite through the SQLite
// module on the open connection, the servers through their client programs. Called by the
// workspace's backup and restore jobs; blocking for as long as the work runs: call from a
// thread of its own (platform::spawn_own_thread), never the UI thread.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "db/tools/client_tools.h"

namespace tavoln::db {

struct Connection;

// Writes the database into `file`; gives the name of the program that wrote it (empty for
// SQLite, which needs none). Anything but a regular file (or nothing) at `file` is refused
// before anything is written. `progress` follows a client program's run and cancels it.
std::expected<std::string, ToolError> backup_database(
    const std::filesystem::path& file, const Connection& connection,
    const std::shared_ptr<BackupProgress>& progress = nullptr);

// What the restore checks before it changes anything, asked before its confirmation: a
// regular file, and not plainly another engine's backup. Reads at most the file's head.
std::expected<void, ToolError> check_restore_source(const std::filesystem::path& file,
                                                    const Connection& connection);

// Replaces the database's content by the file's. Anything but a regular file is refused
// before it is opened.
std::expected<void, ToolError> restore_database(const std::filesystem::path& file,
                                                const Connection& connection);

}  // namespace tavoln::db
