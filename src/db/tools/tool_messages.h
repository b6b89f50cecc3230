// What a failed client tool (pg_dump, pg_restore, psql, mysqldump, mysql) wrote to standard
// error, as the Portuguese text the user reads: the tool's own wording is translated, the
// server's report inside it reads as the rest of the program shows it, and the tools' noise
// (echoed statements, caret lines, warnings beside an error) is left out.
// Called by db/tools/tool_commands. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavoln::db {

// The last lines that say what went wrong, at most six, joined by new lines; empty when
// nothing in `lines` says anything.
std::string tool_failure_text(std::span<const std::string> lines);

// The line of the file at which the mysql client stopped ("ERROR 1064 (42000) at line 3: …",
// "ERROR at line 2: …"), or none for another line.
std::optional<std::uint64_t> mysql_stopped_at(std::string_view line);

// What a MySQL or MariaDB restore stopped at `line` kept: `server` is "MySQL" or "MariaDB".
std::string mysql_restore_kept_text(std::uint64_t line, std::string_view server);

}  // namespace tavoln::db
