// Engine-neutral entry points for running SQL text when the caller does not need the
// per-statement list: the rows of the last statement, or only the first failure; of a script
// or of one statement. All block for the whole run; call from background work.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/base/results.h"
#include "db/connection.h"

namespace tavoln::db {

// What a run does with the rows of its last statement past the page.
enum class RestOfRows : std::uint8_t {
  Drop,      // read and dropped: the session is free when the run returns
  KeepOpen,  // MySQL: left open on the session (QueryRows::kept_open) until read_kept_rows
             // reads them, or the next other use of the session ends them
};

// The runner of the connection's engine (the runner contract). LongCells::Cut reads texts
// too long for a grid cut (SQLite; the servers' runners read them whole).
std::expected<ScriptResults, std::string> run_statements(const Connection& connection,
                                                         std::string_view sql, std::uint64_t skip,
                                                         std::uint64_t limit,
                                                         LongCells cells = LongCells::Whole,
                                                         RestOfRows rest = RestOfRows::Drop);

// The next `limit` rows of a result a run left open (QueryRows::kept_open). Nothing when it is
// no longer open or could not be read on: the caller runs the statement again.
std::optional<std::expected<QueryRows, std::string>> read_kept_rows(const Connection& connection,
                                                                    std::uint64_t id,
                                                                    std::uint64_t limit);

// Ends a result left open on the connection's session, if any. Blocks.
void end_kept_rows(const Connection& connection);

// The rows of the last statement; its error, or "O comando não devolveu linhas desta vez".
std::expected<QueryRows, std::string> run_script(const Connection& connection, std::string_view sql,
                                                 std::uint64_t skip, std::uint64_t limit,
                                                 LongCells cells = LongCells::Whole);

// Runs every statement (rows are not kept); the first statement error, if any.
std::expected<void, std::string> execute_script(const Connection& connection, std::string_view sql);

// The same two for one statement the program built: sent as the one statement it is, never
// split (a quoted name holding ";" or "delimiter" stays inside it), with the results and
// errors the runner gives that statement.
std::expected<QueryRows, std::string> run_statement(const Connection& connection,
                                                    std::string_view sql, std::uint64_t skip,
                                                    std::uint64_t limit);
std::expected<void, std::string> execute_statement(const Connection& connection,
                                                   std::string_view sql);

// PostgreSQL: a copy that applies time limits switches its session's limit off and records
// it as unknown, so the next run of a limited copy sets the settings' limit again (nothing is
// put back by hand). The other engines: nothing. Blocks.
std::expected<void, std::string> switch_off_pg_time_limit(const Connection& connection);

inline constexpr const char* kNoRowsThisTime = "O comando não devolveu linhas desta vez";

}  // namespace tavoln::db
