// SQLite backup and restore on the workspace's own open connection: a backup writes a vacuumed
// copy of the open database with VACUUM INTO, a restore copies another database file into the
// open one through SQLite's online backup interface. Called by the workspace's backup and
// restore jobs; blocking (file I/O under the connection's mutex): background work only.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "db/sqlite/connection.h"

namespace tavoln::db {

// Writes the open database's content into `file`, as every chosen file is written
// (platform's StreamingFileWriter: a temporary sibling renamed over it only once complete, so
// a failure leaves an existing file as it was; a link stays a link; a new file is 0600). A
// target that is the open database itself (by any spelling: relative, through a link) is
// refused before anything is written.
std::expected<void, std::string> sqlite_backup(const std::filesystem::path& file,
                                               const SqliteConnection& connection);

// Replaces the open database's content by that of the database file `file`, opened read-only
// and never created. A failure part way leaves the open database as it was.
std::expected<void, std::string> sqlite_restore(const std::filesystem::path& file,
                                                const SqliteConnection& connection);

}  // namespace tavoln::db
