// The SQLite script runner (run_sqlite_script) with its query-time-limit
// watchdog, and the conversions between SQLite values and CellValue. The runner blocks for
// the whole script under the connection's mutex: background work only. A cancel reaches it
// only through the connection's interrupt handle.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/base/cell_value.h"
#include "db/base/messages.h"
#include "db/base/results.h"
#include "db/sqlite/connection.h"
#include "db/sqlite/errors.h"

namespace tavoln::db {

// Runs a prepared SQLite statement without parameters: columns (origins for tables of "main"),
// rows as CellValues after skipping `skip`, at most `limit`, and the more flag; the SQLite error
// text on failure. REQUIRES: the connection's mutex is held.
// `cut` (sqlite_cut_columns) names the columns whose long texts are kept cut.
std::expected<QueryRows, std::string> sqlite_result_columns(sqlite3_stmt* statement,
                                                            std::uint64_t skip, std::uint64_t limit,
                                                            const std::vector<bool>& cut = {});

// Per column of the statement, whether a text longer than kCutTextBytes is read cut: none
// for LongCells::Whole, else every column but those named in `whole`.
std::vector<bool> sqlite_cut_columns(sqlite3_stmt* stmt, LongCells cells,
                                     const std::vector<std::string>& whole);

// The SQLite runner of the runner contract; `cells` says how long texts are read.
std::expected<ScriptResults, std::string> run_sqlite_script(const SqliteConnection& connection,
                                                            std::string_view sql,
                                                            std::uint64_t skip, std::uint64_t limit,
                                                            LongCells cells = LongCells::Whole);

// Runs `sql` as the one statement it is, never split (text the program built): the steps
// and the result of one statement of run_sqlite_script.
std::expected<ScriptResults, std::string> run_sqlite_single(const SqliteConnection& connection,
                                                            std::string_view sql,
                                                            std::uint64_t skip, std::uint64_t limit,
                                                            LongCells cells = LongCells::Whole);

inline constexpr const char* kSqliteTimedOut =
    "A consulta passou do tempo limite (ver Configurações)";

// Columns of a prepared statement, then its rows after `skip`, at most `limit` of them; the
// SQLite error itself (sqlite_result_columns gives its translated text).
// REQUIRES: the connection's mutex is held.
std::expected<QueryRows, SqliteError> sqlite_read_result(sqlite3_stmt* stmt, std::uint64_t skip,
                                                         std::uint64_t limit,
                                                         const std::vector<bool>& cut = {});

// A value ready for binding.
struct SqliteBlobArg {
  std::vector<std::uint8_t> bytes;
};
using SqliteValue = std::variant<std::monostate, std::int64_t, double, std::string, SqliteBlobArg>;

std::expected<SqliteValue, std::string> value_to_sqlite(const CellValue& value);

// Binds `value` to parameter `index` (1-based); SQLite's result code.
int bind_sqlite_value(sqlite3_stmt* stmt, int index, const SqliteValue& value);

}  // namespace tavoln::db
