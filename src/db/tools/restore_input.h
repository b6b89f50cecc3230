// What a restore hands its client program: the look of a file's first bytes (which engine's
// backup it is), checked against the engine it is restored into before anything runs, and
// the script psql reads behind a \restrict line of our own, so the file's backslash commands
// never run on this computer. Called by db/tools/database_backup and tool_commands on the
// restore's own thread; the filter and the sniffing are pure and safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "db/sql/client_script.h"
#include "db/sql/dialect.h"

namespace tavoln::db {

// What a file's first bytes say it is.
enum class DumpKind : std::uint8_t {
  Unknown,          // nothing tells
  PostgresScript,   // a plain pg_dump script
  PostgresArchive,  // a pg_dump archive (custom format)
  MysqlScript,      // a mysqldump script
  MariadbScript,    // a mariadb-dump script
  SqliteFile,       // an SQLite database file
  SqliteScript,     // the sqlite3 shell's .dump
};

// How many leading bytes of a file sniff_dump is given.
inline constexpr std::size_t kDumpSniffBytes = 8192;

// The kind the first bytes of a file show: the first line that tells decides.
DumpKind sniff_dump(std::string_view head);

// Refuses, before anything runs, a file that is plainly another engine's backup ("O arquivo
// parece ser um backup de PostgreSQL"). Reads at most kDumpSniffBytes; a file that cannot be
// read is left for the restore itself to report. `plain_script`: a PostgreSQL restore that
// runs the file through psql (a .sql file), where a pg_dump archive is refused too.
std::expected<void, std::string> check_restore_file(const std::filesystem::path& file,
                                                    DbKind target, bool plain_script);

// Refuses, before anything runs, a MariaDB or MySQL script whose first statements go into
// another database than `database` with USE, as mariadb-dump --databases and --all-databases
// write one: its client would write there, and a restore writes only into the chosen
// database. Reads at most kDumpSniffBytes.
std::expected<void, std::string> check_mysql_restore_database(const std::filesystem::path& file,
                                                              std::string_view database);

// The script psql reads: a "\restrict <key>" line first, after which psql runs no backslash
// command but "\unrestrict <key>", which the file cannot know; then the file's bytes, with
// pg_dump's own "\restrict" line and its matching "\unrestrict" turned into empty lines (the
// file's line numbers stay as they were, one below psql's). Only lines psql reads as its
// commands are touched: a literal's, a comment's or a COPY's lines pass as they are. Streams:
// memory is bounded by a short line start and PsqlLineTracker, whatever the file holds.
class PsqlScriptFilter {
 public:
  // `key`: letters and digits, from the secure random source.
  explicit PsqlScriptFilter(std::string key);

  // "\restrict <key>\n": what psql reads before the file.
  std::string prologue() const;
  // Appends the filtered form of the next bytes of the file to `out`.
  void feed(std::string_view bytes, std::string& out);
  // At the file's end: appends what was held back.
  void finish(std::string& out);

 private:
  void decide(std::string& out);

  std::string key_;
  std::string file_key_;  // the key of the file's own \restrict line, once seen
  enum class State : std::uint8_t { LineStart, Held, Pass } state_ = State::LineStart;
  std::string held_;  // a line start that may be \restrict or \unrestrict
  PsqlLineTracker lines_;  // where psql is in the file, up to the line being decided
};

// A new key for PsqlScriptFilter: 32 letters and digits from the system's secure random
// source; empty when it gave nothing.
std::string psql_restrict_key();

// psql names the script's lines one above the file's (the \restrict line comes first):
// "psql:<stdin>:12: …" becomes "psql:<stdin>:11: …"; other lines stay.
std::string file_line_of_psql(std::string_view line);

}  // namespace tavoln::db
