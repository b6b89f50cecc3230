// SQLite failures as the Portuguese line the user reads: constraint sentences naming the
// columns, a pattern table of frequent messages, everything else in SQLite's own words.
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace tavoln::db {

// One SQLite failure as the engine (or our binding) reported it.
struct SqliteError {
  int code = 0;          // extended result code; 0 for a binding error of ours
  std::string message;   // sqlite3_errmsg at the failure, or the binding's own text
  int offset = -1;       // byte offset into the statement (sqlite3_error_offset), -1 when none
};

// The failure just reported on `db` (message, extended code, offset), for result code `rc`.
SqliteError sqlite_last_error(sqlite3* db, int rc);

// A binding error of ours ("Wrong number of parameters ...").
SqliteError sqlite_binding_error(std::string message);

// The raw text: the engine's message, or "Error code {}: {}" when it gave none.
std::string sqlite_error_text(const SqliteError& error);

std::string translate_sqlite_error(const SqliteError& error);

// "t.a, t.b" -> "a\", \"b" (to go between the double quotes of a template).
std::string quote_comma_list(std::string_view text);

// Each part of `text` split at ", " reduced to what follows its last ".".
std::vector<std::string> first_dot_parts(std::string_view text);

}  // namespace tavoln::db
