// The SQLite script runner (run_sqlite_script, declared in engines.h) with its query-time-limit
// watchdog, and the conversions between SQLite values and CellValue. The runner blocks for
// the whole script under the connection's mutex: background work only. A cancel reaches it
// only through the connection's interrupt handle.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "db/cell_value.h"
#include "db/engines.h"
#include "db/results.h"
#include "db/sqlite/errors.h"

namespace tavoln::db {

inline constexpr const char* kSqliteTimedOut =
    "a consulta passou do tempo limite (ver Configurações)";
inline constexpr const char* kSqliteBlobNotEditable =
    "Para trocar um BLOB, use \"Carregar de arquivo…\" no menu da célula";

// Columns of a prepared statement, then its rows after `skip`, at most `limit` of them; the
// SQLite error itself (sqlite_result_columns in engines.h gives its translated text).
// REQUIRES: the connection's mutex is held.
std::expected<QueryRows, SqliteError> sqlite_read_result(sqlite3_stmt* stmt, std::uint64_t skip,
                                                         std::uint64_t limit);

// The current row's values; the column count must not exceed the statement's.
std::expected<std::vector<CellValue>, SqliteError> sqlite_row_values(sqlite3_stmt* stmt,
                                                                     int column_count);

// A value ready for binding.
struct SqliteBlobArg {
  std::vector<std::uint8_t> bytes;
};
using SqliteValue = std::variant<std::monostate, std::int64_t, double, std::string, SqliteBlobArg>;

std::expected<SqliteValue, std::string> value_to_sqlite(const CellValue& value);

// Binds `value` to parameter `index` (1-based); SQLite's result code.
int bind_sqlite_value(sqlite3_stmt* stmt, int index, const SqliteValue& value);

}  // namespace tavoln::db
