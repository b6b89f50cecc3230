// What every statement runner (SQLite, PostgreSQL, MySQL) returns: one StatementResult per
// statement that ran, ending at the first failure. Plain values: safe to copy and to move
// between threads; nothing in them refers back to the connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "db/base/cell_value.h"
#include "db/base/row_batch.h"

namespace tavoln::db {

// Row limit meaning "no limit" (the largest unsigned 64-bit value).
inline constexpr std::uint64_t kNoRowLimit = UINT64_MAX;

// Whether a session is inside a transaction block; kTxUnknown where a cache has not asked yet.
enum class TransactionState : std::uint8_t { None = 0, Open = 1, Aborted = 2 };
inline constexpr std::uint8_t kTxUnknown = 255;

// Where a result column was read from: the table (display form) and the column's name there.
struct ColumnOrigin {
  SharedText table;
  SharedText column;
  friend bool operator==(const ColumnOrigin&, const ColumnOrigin&) = default;
};

struct ResultColumn {
  SharedText name;
  SharedText type_name;               // display name from the engine's converter
  std::optional<ColumnOrigin> origin;  // only when the engine can tell
};

struct QueryRows {
  std::vector<ResultColumn> columns;
  RowBatch rows;     // one value per column, in column order
  bool more = false;      // a further row existed after the rows kept
  // Nonzero: the rest of the rows stays open on the session under this id (read it on).
  std::uint64_t kept_open = 0;
};

// The statement produced no result set.
struct StatementDone {
  std::uint64_t rows_affected = 0;
};

// The statement failed; the message is in the user's language, with its position suffix.
struct StatementError {
  std::string message;
};

using StatementOutcome = std::variant<QueryRows, StatementDone, StatementError>;

struct StatementResult {
  StatementOutcome outcome;
  std::chrono::nanoseconds elapsed{0};  // monotonic, never negative
  std::uint64_t start = 0;              // byte offsets of the statement in the submitted text
  std::uint64_t end = 0;

  bool is_error() const { return std::holds_alternative<StatementError>(outcome); }
};

struct ScriptResults {
  std::vector<StatementResult> results;  // ends at the first failed statement
  std::size_t statement_count = 0;       // statements found in the text, run or not
};

inline constexpr const char* kNothingToRun = "Nada para executar";

// Rows past the first page come from running the statement again with a skip: every runner
// refuses that for a statement that may write.
inline constexpr const char* kLoadMoreRefused =
    "Este comando pode alterar dados: carregar mais linhas o executaria de novo";

// 1-based line and column (in characters) of a byte offset of `text`; an offset beyond the
// text counts as its end. CR LF counts as one line break ending in LF. Never fails.
struct LineCol {
  std::uint64_t line = 1;
  std::uint64_t column = 1;
};
LineCol line_col_at(std::string_view text, std::uint64_t offset);

// Elapsed time since `start` on the monotonic clock, zero when the clock went backwards.
std::chrono::nanoseconds elapsed_since(std::chrono::steady_clock::time_point start);

}  // namespace tavoln::db
