// The engine of the connection chooses how its backup and restore run.
#include "db/tools/database_backup.h"

#include "db/connection.h"
#include "db/sqlite/backup.h"
#include "db/tools/restore_input.h"
#include "db/tools/tool_commands.h"
#include "platform/regular_file.h"

namespace tavoln::db {

std::expected<std::string, ToolError> backup_database(
    const std::filesystem::path& file, const Connection& connection,
    const std::shared_ptr<BackupProgress>& progress) {
  // A FIFO would hold the dump program forever; a folder or device is nothing to replace.
  if (auto kind = platform::check_regular_file(file, platform::MissingFile::Allowed); !kind)
    return std::unexpected(kind.error());
  if (const auto* sqlite = std::get_if<SqliteConnection>(&connection.v)) {
    if (auto r = sqlite_backup(file, *sqlite); !r) return std::unexpected(r.error());
    return std::string();
  }
  return run_backup_tool(file, connection, progress);
}

std::expected<void, ToolError> check_restore_source(const std::filesystem::path& file,
                                                    const Connection& connection) {
  if (auto kind = platform::check_regular_file(file, platform::MissingFile::Refused); !kind)
    return std::unexpected(kind.error());
  const DbKind target = connection_dialect(connection);
  // The PostgreSQL restore runs a .sql file through psql, where an archive is refused too.
  const bool plain_script = target == DbKind::Postgres && is_sql_file(file);
  if (auto checked = check_restore_file(file, target, plain_script); !checked)
    return std::unexpected(checked.error());
  return {};
}

std::expected<void, ToolError> restore_database(const std::filesystem::path& file,
                                                const Connection& connection) {
  if (auto kind = platform::check_regular_file(file, platform::MissingFile::Refused); !kind)
    return std::unexpected(kind.error());
  if (const auto* sqlite = std::get_if<SqliteConnection>(&connection.v)) {
    // A server's backup would only read as "not a database": say whose it is.
    if (auto checked = check_restore_file(file, DbKind::Sqlite, false); !checked)
      return std::unexpected(checked.error());
    if (auto r = sqlite_restore(file, *sqlite); !r) return std::unexpected(r.error());
    return {};
  }
  return run_restore_tool(file, connection);
}

}  // namespace tavoln::db
