// The import's writer for PostgreSQL: the shared batches over the engine's PgImportWriter,
// consecutive batches of one table streamed through one COPY in its text format (inside a
// savepoint of its own), single rows (the skip policy) and the rows of a table with INSERT
// rules (which COPY would pass by) as INSERTs with text parameters. The import
// job's thread only; REQUIRES: the client lock is held and the job's transaction is open for its
// life.
#pragma once

#include <set>
#include <string>

#include "db/import/batched_import_writer.h"
#include "db/postgres/import/pg_import_writer.h"

struct pg_conn;

namespace tavoln::db {

// The text parameter of one value: NULL, digits, the shortest exact decimal, the number's
// text as read, the text, or bytea's hex form.
PgTextParam pg_text_param(ImportValue& value);

// Appends the value as one field of COPY's text format: \N for NULL, the text of
// pg_text_param with backslash, tab, newline and carriage return escaped.
void pg_copy_field(std::string& out, const ImportValue& value);

// A row with a NUL character in a text value, which PostgreSQL cannot store.
inline constexpr std::string_view kPgNulText =
    "o valor tem o caractere nulo (U+0000), que um texto do PostgreSQL não guarda";

class PostgresImportWriter final : public BatchedImportWriter {
 public:
  PostgresImportWriter(pg_conn* conn, bool row_by_row)
      : BatchedImportWriter(DbKind::Postgres, row_by_row), engine_(conn) {}

  std::expected<FoundTable, std::string> find_table(std::string_view name) override;
  std::expected<std::vector<std::string>, std::string> table_columns(
      std::string_view table) override;

 private:
  std::optional<std::string> refused(std::span<const ImportValue> values) const override;
  void stage_row(const ImportBatchShape& batch, std::span<ImportValue> values,
                 std::uint64_t position) override;
  std::expected<bool, std::string> send_staged(const ImportBatchShape& batch,
                                               SendMode mode) override;
  std::expected<void, std::string> collect_sent() override;
  std::optional<RowError> own_failure() override;
  std::expected<void, std::string> finish_sent() override;
  bool keeps_rows() const override { return row_by_row(); }
  std::expected<void, std::string> run(const std::string& sql) override;
  std::expected<void, std::string> run_batch_mark(const std::string& sql) override;
  std::expected<void, std::string> write_empty_table(std::string_view table) override;
  std::expected<void, std::string> write_create_table(
      std::string_view table, std::span<const ImportColumnDef> columns) override;
  std::expected<void, std::string> write_add_column(std::string_view table, std::string_view column,
                                                    ImportColumnType type) override;
  std::expected<void, std::string> write_column_type(std::string_view table,
                                                     std::string_view column,
                                                     ImportColumnType type) override;
  std::expected<void, std::string> run_script_statement(std::string_view sql) override;
  std::expected<void, std::string> run_script_copy(std::string_view sql,
                                                   std::string_view data) override;

  // Whether rows for `table` go as INSERTs: it has rules, which COPY would pass by.
  bool inserts_into(std::string_view table) const {
    return !insert_tables_.empty() && insert_tables_.contains(std::string(table));
  }

  PgImportWriter engine_;
  // A single row's values (the skip policy), or a batch's for a table with rules.
  std::vector<PgTextParam> staged_;
  std::set<std::string> insert_tables_;
  // The COPY open across batches: its table, columns and the position of each row sent.
  struct Stream {
    std::string table;
    std::vector<std::string> columns;
    std::vector<std::uint64_t> positions;
    std::string data;  // the lines sent, one per row, for naming a failure the server did not
  };
  // Ends the open COPY and waits for its outcome.
  std::expected<void, std::string> end_stream();
  // The open COPY failed with `message`: its failure named by the row the server's context
  // tells, else by the row that fails when the lines go again one by one from the COPY's
  // savepoint, else by the COPY's rows.
  std::unexpected<std::string> stream_failed(std::string message);
  // The position of the first of the stream's lines that fails alone, and its error.
  std::optional<std::pair<std::uint64_t, std::string>> failing_line(const Stream& stream);
  // `lines` of the stream in a COPY of their own inside a savepoint, released when written
  // and rolled back when they fail (the server's error in `error`); Broken: neither worked.
  enum class CopyAlone : std::uint8_t { Written, Failed, Broken };
  CopyAlone copy_alone(const Stream& stream, std::string_view lines, std::string& error);

  std::string copy_data_;                    // the pending batch as COPY's text lines
  std::vector<std::uint64_t> batch_positions_;  // and the positions of its rows
  std::optional<Stream> stream_;
  Stream spare_;  // the last stream ended, whose buffers the next one reuses
  bool release_due_ = false;  // the last COPY's savepoint, written, is not released yet
  std::optional<RowError> failure_;
};

}  // namespace tavoln::db
