// The contract between the import's table logic and an engine's writer (SQLite, PostgreSQL,
// MySQL), the failure of a row or a batch, the texts the writers share, and the state of one
// target table during a run. A writer lives on the import job's thread, inside the job's
// transaction; nothing here is shared with another thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/import/import_types.h"
#include "db/sql/client_script.h"
#include "db/sql/dialect.h"

namespace tavoln::db {

// What find_table found.
struct FoundTable {
  enum class Kind : std::uint8_t { NotFound, View, Table };
  Kind kind = Kind::NotFound;
  std::string name;  // View and Table: the name as the catalogue stores it
  friend bool operator==(const FoundTable&, const FoundTable&) = default;
};

// A failed row, or a failed batch with its first and last positions.
struct RowError {
  std::string message;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> batch;
  // The engine ended the transaction with this failure: the run stops whatever the policy.
  bool fatal = false;
  // The row of a batch that failed, found by writing the batch's rows again one by one; it
  // may be another row than the one just handed over, and of another table.
  std::optional<std::uint64_t> row = std::nullopt;
  std::string table = {};  // with `row`: the table the row was written to
  friend bool operator==(const RowError&, const RowError&) = default;
};

// execute_statement: run, or the engine says the text is an unfinished statement.
enum class ImportStatementOutcome : std::uint8_t { Done, Incomplete };

// One column of a table to create.
struct ImportColumnDef {
  std::string name;
  ImportColumnType type = ImportColumnType::Unknown;
  friend bool operator==(const ImportColumnDef&, const ImportColumnDef&) = default;
};

// How an existing column takes the texts an export writes for its type.
enum class ImportColumnForm : std::uint8_t {
  Plain,   // as they are
  Binary,  // base64, the export's form of binary values, back into bytes
  Float,   // numbers, "inf", "Infinity", "-inf", "-Infinity" as doubles (SQLite reads the
           // infinities as text and some digits one unit off)
  Bit,     // MySQL's BIT: the number ("21") or the literal ("b'10101'") into the bits' bytes
  Text,    // text and json types: a JSON true or false as its word, not as 1 or 0
};

// The bytes a MySQL BIT column takes for the number `text` writes in decimal or as a b'...'
// literal (most significant first, at least one); none for any other text.
std::optional<std::string> import_bit_bytes(std::string_view text);

// The bytes of strict base64 (padded, standard alphabet); none when `text` is not that.
std::optional<std::string> import_base64_decode(std::string_view text);

// An engine's writer. Errors are Portuguese messages (engine errors translated). Batching
// writers write their pending batch before empty_table, create_table, add_column,
// change_column_type and execute_statement, and a failure of that batch is the operation's
// error.
class ImportWriter {
 public:
  virtual ~ImportWriter() = default;

  // In the current database (MySQL), the schema before the first "." or "public"
  // (PostgreSQL), or main (SQLite).
  virtual std::expected<FoundTable, std::string> find_table(std::string_view name) = 0;
  // The insertable columns in catalogue order (generated columns left out).
  virtual std::expected<std::vector<std::string>, std::string> table_columns(
      std::string_view table) = 0;
  // Deletes every row.
  virtual std::expected<void, std::string> empty_table(std::string_view table) = 0;
  virtual std::expected<void, std::string> create_table(
      std::string_view table, std::span<const ImportColumnDef> columns) = 0;
  virtual std::expected<void, std::string> add_column(std::string_view table,
                                                      std::string_view column,
                                                      ImportColumnType type) = 0;
  // Widens the column to the engine's type for `type`.
  virtual std::expected<void, std::string> change_column_type(std::string_view table,
                                                              std::string_view column,
                                                              ImportColumnType type) = 0;
  // One row: `values` aligned with `columns`; the writer may move the values out and keep the
  // row in a pending batch, reporting success at once.
  virtual std::expected<void, RowError> insert_row(std::string_view table,
                                                   std::span<const std::string> columns,
                                                   std::span<ImportValue> values,
                                                   std::uint64_t position) = 0;
  // Writes the pending batch, if any.
  virtual std::expected<void, RowError> flush() = 0;
  virtual std::expected<ImportStatementOutcome, std::string> execute_statement(
      std::string_view sql) = 0;
  // A savepoint statement standing for the script's own transaction control: run as it is,
  // outside the savepoint a statement may get of its own (whose release would end it).
  virtual std::expected<void, std::string> run_script_mark(std::string_view sql);
  // MariaDB counts as MySQL.
  virtual DbKind kind() const = 0;
  // SQL scripts on MySQL: the server whose version decides which versioned comments run.
  virtual MysqlScriptServer script_server() const { return {}; }
  // SQL scripts on PostgreSQL: a COPY ... FROM STDIN statement fed `data`, the text lines
  // that followed it in the file; the other engines refuse it.
  virtual std::expected<void, std::string> copy_from_stdin(std::string_view sql,
                                                           std::string_view data);

 protected:
  // The columns of an existing table that are not Plain, found by table_columns.
  void note_column_forms(std::string_view table,
                         const std::vector<std::pair<std::string, ImportColumnForm>>& forms);
  // The row's texts turned into what their columns take (see ImportColumnForm); a text that
  // is not in the column's export form stays as it is, for the engine to read.
  void convert_row(std::string_view table, std::span<const std::string> columns,
                   std::span<ImportValue> values) const;

 private:
  // Table -> column -> form, only for tables with a column that is not Plain.
  std::unordered_map<std::string, std::unordered_map<std::string, ImportColumnForm>> forms_;
  // Table -> its Text columns, apart: only a JSON boolean needs them, so a row of plain texts
  // looks nothing up.
  std::unordered_map<std::string, std::unordered_set<std::string>> word_columns_;
};

// How the fields of a table's last written row met its columns: rows with the same field
// names (every CSV record) reuse it instead of matching each name again.
struct ImportRowShape {
  bool valid = false;
  std::size_t column_count = 0;          // the table's columns when it was matched
  std::vector<std::string> names;        // the row's field names
  std::vector<std::size_t> fields;       // the fields written, in order
  std::vector<std::size_t> matched;      // and their columns
  std::vector<std::string> columns;      // and those columns' names
  std::vector<ImportValue> values;       // the values handed to the writer, reused
};

// One target table of a running import.
struct ImportTableState {
  std::string key;   // trimmed requested name, Unicode lower-cased
  std::string name;  // catalogue name (existing) or trimmed requested name (created)
  std::vector<std::string> columns;
  std::vector<ImportColumnType> column_types;  // per created column; empty for an existing table
  std::vector<std::string> file_columns;       // names the file declares (CSV header)
  // Present while the table waits to be created: the rows buffered for type inference.
  std::optional<std::vector<std::pair<ImportRow, std::uint64_t>>> pending_rows;
  std::unordered_map<std::string, std::size_t> column_index;  // lower-cased name -> column
  std::uint64_t rows_written = 0;
  std::set<std::string> unmatched_fields;  // fields an existing table lacks
  bool created = false;
  ImportRowShape shape;
};

// A COPY ... FROM STDIN in a script imported into SQLite or MySQL.
inline constexpr std::string_view kCopyFromStdinOnlyPostgres =
    "COPY ... FROM STDIN com os dados no próprio arquivo só é lido numa conexão PostgreSQL";

// How many rows a new table buffers before its types are inferred and it is created.
inline constexpr std::size_t kImportInferenceRows = 1000;

// "{label} {position} de "{table}": {message}", or "{label}s {first} a {last} de "{table}":
// {message}" for a batch; a row found inside a batch is named by its own position and its own
// table. The table is `current_table` unless the error names one; none leaves " de ..." out.
std::string import_error_text(std::string_view position_label, const RowError& error,
                              std::uint64_t position, std::string_view current_table = {});

// Rows per INSERT: at most 500, and never more than 65000 parameters.
std::size_t import_batch_rows(std::size_t column_count);

// "linhas {first} a {last}: {message}": a batch's failure where the operation has no row.
std::string import_range_text(std::uint64_t first, std::uint64_t last, std::string_view message);
// A pending batch's failure as another operation reports it: "linha {row} de "{table}": {message}"
// for a row found inside it, the range text for a batch, else the message.
std::string import_batch_failure_text(const RowError& error);

// ""a" INTEGER, "b" TEXT": the column list of a CREATE TABLE, quoted and typed for `dialect`.
std::string import_column_defs(DbKind dialect, std::span<const ImportColumnDef> columns);
// ""a" INTEGER": one column of an ALTER TABLE ... ADD COLUMN.
std::string import_column_def(DbKind dialect, std::string_view column, ImportColumnType type);

}  // namespace tavoln::db
