// The steps the servers' import writers (PostgreSQL, MySQL) share: rows in batches (a COPY on
// PostgreSQL, multi-row INSERTs on MySQL), written before any other statement, a savepoint per row
// or script statement under the skip policy, failures named by row range. The import job's thread
// only, as each writer REQUIRES.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/import/import_writer.h"

namespace tavoln::db {

// The savepoint a batch is written in under the abort policy, so that a failed one can be
// written again row by row to name the row at fault.
inline constexpr const char* kImportBatchSavepoint = "SAVEPOINT tavoln_import_batch";
inline constexpr const char* kImportBatchRelease = "RELEASE SAVEPOINT tavoln_import_batch";
inline constexpr const char* kImportBatchRollbackTo = "ROLLBACK TO SAVEPOINT tavoln_import_batch";

// The rows an INSERT carries: its table, columns, first and last position, and count.
struct ImportBatchShape {
  std::string table;
  std::vector<std::string> columns;
  std::size_t rows = 0;
  std::size_t bytes = 0;  // what the engine counts against its packet limit
  std::uint64_t first = 0, last = 0;
};

class BatchedImportWriter : public ImportWriter {
 public:
  // `row_by_row`: the skip policy, each row in a savepoint of its own.
  BatchedImportWriter(DbKind dialect, bool row_by_row)
      : dialect_(dialect), row_by_row_(row_by_row) {}

  std::expected<void, std::string> empty_table(std::string_view table) final;
  std::expected<void, std::string> create_table(std::string_view table,
                                                std::span<const ImportColumnDef> columns) final;
  std::expected<void, std::string> add_column(std::string_view table, std::string_view column,
                                              ImportColumnType type) final;
  std::expected<void, std::string> change_column_type(std::string_view table,
                                                      std::string_view column,
                                                      ImportColumnType type) final;
  std::expected<void, RowError> insert_row(std::string_view table,
                                           std::span<const std::string> columns,
                                           std::span<ImportValue> values,
                                           std::uint64_t position) final;
  std::expected<void, RowError> flush() final;
  std::expected<ImportStatementOutcome, std::string> execute_statement(std::string_view sql) final;
  std::expected<void, std::string> run_script_mark(std::string_view sql) final;
  std::expected<void, std::string> copy_from_stdin(std::string_view sql,
                                                   std::string_view data) final;
  DbKind kind() const final { return dialect_; }

  // The rows of each INSERT sent, in order (tests, benchmark).
  const std::vector<std::size_t>& sent_batches() const { return sent_batches_; }

 protected:
  // The skip policy: every row goes alone, so a staged batch never holds more than one.
  bool row_by_row() const { return row_by_row_; }
  // Whether sending may return before the server answered (the next rows are read meanwhile).
  enum class SendMode : std::uint8_t { Wait, MayDefer };

  // Waits for a batch still in flight: a failure is named by its range.
  std::expected<void, std::string> settle();

 private:
  // The engine's part. Each runs only once no batch is pending or in flight, except
  // stage_row and send_staged, which build and send the pending one.
  //
  // Bytes the row adds to the engine's packet, before it is staged; 0 where nothing is counted.
  virtual std::size_t row_bytes(std::span<const ImportValue>) const { return 0; }
  // Why the engine cannot store the row as it is (a message naming the value), or none.
  virtual std::optional<std::string> refused(std::span<const ImportValue>) const { return {}; }
  // The batch's budget of those bytes.
  virtual std::size_t byte_budget() const { return static_cast<std::size_t>(-1); }
  // The rows a batch holds at most.
  virtual std::size_t batch_rows(std::size_t column_count) const {
    return import_batch_rows(column_count);
  }
  // Takes the row's values into the engine's form (moved out); `batch.rows` is the count
  // before this row, 0 for a new batch, whose staged values start empty.
  virtual void stage_row(const ImportBatchShape& batch, std::span<ImportValue> values,
                         std::uint64_t position) = 0;
  // One INSERT of the staged rows. Returns true when its outcome comes with collect_sent.
  virtual std::expected<bool, std::string> send_staged(const ImportBatchShape& batch,
                                                       SendMode mode) = 0;
  // The outcome of the INSERT sent without waiting.
  virtual std::expected<void, std::string> collect_sent() { return {}; }
  // The last failure as the engine names it itself (its row, or the rows it cannot narrow),
  // taken once; none to find the row by writing the batch again.
  virtual std::optional<RowError> own_failure() { return std::nullopt; }
  // Ends what the engine still holds open of the batches sent (flush, catalogue lookups).
  virtual std::expected<void, std::string> finish_sent() { return {}; }
  // Whether a copy of each batch's rows is kept for writing them again alone.
  virtual bool keeps_rows() const { return true; }
  // A statement of the writer's own (savepoints).
  virtual std::expected<void, std::string> run(const std::string& sql) = 0;
  // The SAVEPOINT or RELEASE around a batch; an engine may send it along with its next
  // statement, which then fails in its place.
  virtual std::expected<void, std::string> run_batch_mark(const std::string& sql) {
    return run(sql);
  }

  virtual std::expected<void, std::string> write_empty_table(std::string_view table) = 0;
  virtual std::expected<void, std::string> write_create_table(
      std::string_view table, std::span<const ImportColumnDef> columns) = 0;
  virtual std::expected<void, std::string> write_add_column(std::string_view table,
                                                            std::string_view column,
                                                            ImportColumnType type) = 0;
  // The column retyped to the engine's type for `type`.
  virtual std::expected<void, std::string> write_column_type(std::string_view table,
                                                             std::string_view column,
                                                             ImportColumnType type) = 0;
  // One statement of the file's script.
  virtual std::expected<void, std::string> run_script_statement(std::string_view sql) = 0;
  // A script's COPY ... FROM STDIN with its data; refused but where the engine has it.
  virtual std::expected<void, std::string> run_script_copy(std::string_view sql,
                                                           std::string_view data) {
    return ImportWriter::copy_from_stdin(sql, data);
  }
  // Whether a savepoint can hold the statement (MySQL's DDL commits it away).
  virtual bool savepoint_holds(std::string_view) const { return true; }

  // A batch and a copy of its rows, aligned with its columns, with their positions.
  struct KeptBatch {
    ImportBatchShape shape;
    std::vector<ImportValue> values;
    std::vector<std::uint64_t> positions;
  };

  // Writes the pending batch; a failure of it is import_batch_failure_text's.
  std::expected<void, std::string> write_pending();
  std::expected<void, RowError> collect();
  // The savepoint a batch is sent in, released once it is written.
  std::expected<void, RowError> begin_batch(const ImportBatchShape& batch);
  void end_batch();
  // The failure of `kept`'s batch as the engine names it, else by the row that fails when the
  // rows are written alone from the batch's savepoint; the batch's range when none does.
  RowError locate(KeptBatch& kept, std::string message);
  // The row alone, inside a savepoint that a failure rolls back.
  std::expected<void, RowError> insert_alone(ImportBatchShape one, std::span<ImportValue> values);
  std::expected<bool, std::string> send(const ImportBatchShape& batch, SendMode mode);

  DbKind dialect_;
  bool row_by_row_;
  std::optional<ImportBatchShape> pending_;
  KeptBatch pending_rows_;
  // A batch sent without waiting for its outcome, and its rows.
  bool in_flight_ = false;
  KeptBatch in_flight_rows_;
  std::vector<std::size_t> sent_batches_;
};

}  // namespace tavoln::db
