// What a failed client tool (pg_dump, pg_restore, psql, mysqldump, mysql) wrote to standard
// error, as the Portuguese text the user reads: the tool's own wording is translated, the
// server's report inside it reads as the rest of the program shows it, and the tools' noise
// (echoed statements, caret lines, warnings beside an error) is left out.
// Called by db/tools/tool_commands. Pure functions; safe from any thread.
#pragma once

#include <span>
#include <string>

namespace tavoln::db {

// The last lines that say what went wrong, at most six, joined by new lines; empty when
// nothing in `lines` says anything.
std::string tool_failure_text(std::span<const std::string> lines);

}  // namespace tavoln::db
