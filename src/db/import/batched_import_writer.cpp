// BatchedImportWriter: the pending batch and the one in flight, the skip policy's savepoints.
#include "db/import/batched_import_writer.h"

#include <algorithm>

#include "platform/try.h"

namespace tavoln::db {

namespace {

// Rows gather in one pending batch until its row limit, its byte budget or a change of table or
// columns closes it, and it then goes to the engine's hooks inside a batch savepoint. At most one
// sent batch awaits its outcome while the next is staged, and that outcome is collected before
// another goes out. Statements other than row inserts first write what is pending, which keeps the
// file's order. A failed batch is undone and its rows are written singly to find the culprit.
// Under the skip policy rows bypass batching altogether.
constexpr const char* kSavepoint = "SAVEPOINT tavoln_import";
constexpr const char* kRelease = "RELEASE SAVEPOINT tavoln_import";
constexpr const char* kRollbackTo = "ROLLBACK TO SAVEPOINT tavoln_import";
constexpr const char* kBatchSavepoint = kImportBatchSavepoint;
constexpr const char* kBatchRelease = kImportBatchRelease;
constexpr const char* kBatchRollbackTo = kImportBatchRollbackTo;

// Column order counts, because values are matched to columns by position. The four-iterator
// std::equal also compares lengths, so (a, b) does not match (a, b, c).
bool same_shape(const ImportBatchShape& batch, std::string_view table,
                std::span<const std::string> columns) {
  return batch.table == table &&
         std::equal(batch.columns.begin(), batch.columns.end(), columns.begin(), columns.end());
}

}  // namespace

// Unlike write_pending, this does not send rows that are still pending.
std::expected<void, std::string> BatchedImportWriter::settle() {
  if (auto r = collect(); !r) return std::unexpected(import_batch_failure_text(r.error()));
  if (auto r = finish_sent(); !r) {
    return std::unexpected(
        import_batch_failure_text(own_failure().value_or(RowError{std::move(r).error(), {}})));
  }
  return {};
}

std::expected<void, RowError> BatchedImportWriter::collect() {
  if (!in_flight_) return {};
  // Cleared before the outcome is read, so that a failure is not collected a second time by a
  // later call.
  in_flight_ = false;
  if (auto r = collect_sent(); !r) return std::unexpected(locate(in_flight_rows_, r.error()));
  end_batch();
  return {};
}

std::expected<void, std::string> BatchedImportWriter::write_pending() {
  if (auto r = flush(); !r) return std::unexpected(import_batch_failure_text(r.error()));
  return {};
}

std::expected<void, RowError> BatchedImportWriter::begin_batch(const ImportBatchShape& batch) {
  // No row has been sent at this point, so the error can only carry the batch's whole range.
  if (auto r = run_batch_mark(kBatchSavepoint); !r)
    return std::unexpected(RowError{std::move(r).error(), std::pair{batch.first, batch.last}});
  return {};
}

void BatchedImportWriter::end_batch() {
  // Nothing to release where the server already ended the savepoint with its transaction
  // (MySQL commits a statement by itself outside one): the batch is written either way.
  (void)run_batch_mark(kBatchRelease);
}

RowError BatchedImportWriter::locate(KeptBatch& kept, std::string message) {
  // A batch waiting behind this one goes too: the run stops at this failure.
  pending_.reset();
  const ImportBatchShape& batch = kept.shape;
  RowError failure{std::move(message), std::pair{batch.first, batch.last}};
  // The batch's rows again, one by one from where it started, until one fails by itself.
  if (std::optional<RowError> own = own_failure()) {
    (void)run(kBatchRollbackTo);
    return std::move(*own);
  }
  // The rows that went in with the batch must be undone before they are written again, or they
  // would be there twice. If that fails, only the range can be reported.
  if (!run(kBatchRollbackTo)) return failure;
  const std::size_t width = batch.columns.size();
  // Positions are recorded even when keeps_rows() is false, but values are not. With 3 positions
  // and 2 columns, fewer than 6 values means there is no full copy to replay.
  if (kept.values.size() < kept.positions.size() * width) return failure;
  for (std::size_t i = 0; i < kept.positions.size(); ++i) {
    // With 3 columns, row 2 is values 6 to 8.
    const std::span<ImportValue> values =
        std::span(kept.values).subspan(i * width, std::min(width, kept.values.size() - i * width));
    const std::uint64_t at = kept.positions[i];
    ImportBatchShape one{batch.table, batch.columns, 0, row_bytes(values), at, at};
    // Rows that succeed stay in place while the later ones are tried, so a row that collides with
    // an earlier one of the same batch fails here too.
    if (auto r = insert_alone(std::move(one), values); !r)
      return RowError{std::move(r).error().message, std::nullopt, false, at, batch.table};
  }
  return failure;
}

std::expected<bool, std::string> BatchedImportWriter::send(const ImportBatchShape& batch,
                                                           SendMode mode) {
  // Counted before the outcome is known, so failed batches and rows written alone appear in the
  // list as well.
  sent_batches_.push_back(batch.rows);
  return send_staged(batch, mode);
}

std::expected<void, std::string> BatchedImportWriter::empty_table(std::string_view table) {
  // Rows read before this point must go in first; written after the emptying, they would survive
  // it.
  TAVOLN_CHECK(write_pending());
  return write_empty_table(table);
}

std::expected<void, std::string> BatchedImportWriter::create_table(
    std::string_view table, std::span<const ImportColumnDef> columns) {
  TAVOLN_CHECK(write_pending());
  return write_create_table(table, columns);
}

std::expected<void, std::string> BatchedImportWriter::add_column(std::string_view table,
                                                                 std::string_view column,
                                                                 ImportColumnType type) {
  TAVOLN_CHECK(write_pending());
  return write_add_column(table, column, type);
}

std::expected<void, std::string> BatchedImportWriter::change_column_type(std::string_view table,
                                                                         std::string_view column,
                                                                         ImportColumnType type) {
  TAVOLN_CHECK(write_pending());
  return write_column_type(table, column, type);
}

std::expected<void, RowError> BatchedImportWriter::insert_alone(ImportBatchShape one,
                                                                std::span<ImportValue> values) {
  if (auto s = run(kSavepoint); !s) return std::unexpected(RowError{s.error(), {}});
  // Staged while the count is still 0, which tells the engine to start a new batch; the count
  // becomes 1 only for the send.
  stage_row(one, values, one.first);
  one.rows = 1;
  if (auto r = send(one, SendMode::Wait); !r) {
    (void)run(kRollbackTo);
    return std::unexpected(RowError{r.error(), {}});
  }
  if (auto s = run(kRelease); !s) return std::unexpected(RowError{s.error(), {}});
  return {};
}

std::expected<void, RowError> BatchedImportWriter::insert_row(std::string_view table,
                                                              std::span<const std::string> columns,
                                                              std::span<ImportValue> values,
                                                              std::uint64_t position) {
  convert_row(table, columns, values);
  // A refused row returns before anything is staged, so the pending batch stays as it was.
  if (auto why = refused(values)) return std::unexpected(RowError{std::move(*why), {}});
  const std::size_t bytes = row_bytes(values);
  if (row_by_row_) {
    return insert_alone(
        ImportBatchShape{
            std::string(table), {columns.begin(), columns.end()}, 0, bytes, position, position},
        values);
  }
  // With a budget of 1000, 900 bytes pending and a row of 200, the batch is flushed and the row
  // opens a new one. A row larger than the whole budget still goes out, since the budget is only
  // checked against an existing batch.
  if (pending_ &&
      (!same_shape(*pending_, table, columns) || pending_->bytes + bytes > byte_budget())) {
    TAVOLN_CHECK(flush());
  }
  if (!pending_) {
    pending_ = ImportBatchShape();
    pending_->table = std::string(table);
    pending_->columns.assign(columns.begin(), columns.end());
    pending_->first = position;
    pending_rows_.values.clear();
    pending_rows_.positions.clear();
  }
  // A copy of the row, for writing it alone should its batch fail.
  if (keeps_rows())
    pending_rows_.values.insert(pending_rows_.values.end(), values.begin(), values.end());
  pending_rows_.positions.push_back(position);
  // Staging moves the values out, so both the byte count and the kept copy have to be taken
  // earlier.
  stage_row(*pending_, values, position);
  pending_->rows++;
  pending_->bytes += bytes;
  pending_->last = position;
  // With a limit of 3, the third row sends the batch within its own call.
  if (pending_->rows < batch_rows(pending_->columns.size())) return {};
  // The previous batch's outcome comes before the next one goes out.
  TAVOLN_CHECK(collect());
  ImportBatchShape batch = *std::exchange(pending_, std::nullopt);
  TAVOLN_CHECK(begin_batch(batch));
  auto sent = send(batch, SendMode::MayDefer);
  // locate reads the shape from the kept rows, so it has to be stored before the failure check
  // below.
  pending_rows_.shape = std::move(batch);
  if (!sent) return std::unexpected(locate(pending_rows_, std::move(sent).error()));
  if (!*sent) {
    end_batch();
    return {};
  }
  // The batch's savepoint stays open until collect releases it or locate rolls back to it.
  in_flight_ = true;
  // The sent rows stay available to locate, while the next batch clears and refills the other
  // buffers.
  std::swap(in_flight_rows_, pending_rows_);
  return {};
}

std::expected<void, RowError> BatchedImportWriter::flush() {
  // Taken out first, so that no failure below leaves the batch pending to be sent again.
  std::optional<ImportBatchShape> batch = std::exchange(pending_, std::nullopt);
  TAVOLN_CHECK(collect());
  if (!batch || batch->rows == 0) {
    if (auto r = finish_sent(); !r)
      return std::unexpected(own_failure().value_or(RowError{std::move(r).error(), {}}));
    return {};
  }
  TAVOLN_CHECK(begin_batch(*batch));
  auto sent = send(*batch, SendMode::Wait);
  pending_rows_.shape = std::move(*batch);
  if (!sent) return std::unexpected(locate(pending_rows_, std::move(sent).error()));
  end_batch();
  return {};
}

std::expected<ImportStatementOutcome, std::string> BatchedImportWriter::execute_statement(
    std::string_view sql) {
  TAVOLN_CHECK(write_pending());
  // Without a savepoint, a failed statement is reported but nothing is rolled back here.
  if (!row_by_row_ || !savepoint_holds(sql)) {
    TAVOLN_CHECK(run_script_statement(sql));
    return ImportStatementOutcome::Done;
  }
  TAVOLN_CHECK(run(kSavepoint));
  if (auto r = run_script_statement(sql); !r) {
    (void)run(kRollbackTo);
    return std::unexpected(r.error());
  }
  TAVOLN_CHECK(run(kRelease));
  return ImportStatementOutcome::Done;
}

// Runs without a savepoint of its own even under the skip policy, unlike execute_statement.
std::expected<void, std::string> BatchedImportWriter::run_script_mark(std::string_view sql) {
  TAVOLN_CHECK(write_pending());
  return run_script_statement(sql);
}

std::expected<void, std::string> BatchedImportWriter::copy_from_stdin(std::string_view sql,
                                                                      std::string_view data) {
  TAVOLN_CHECK(write_pending());
  if (!row_by_row_) return run_script_copy(sql, data);
  // One savepoint covers the whole COPY, so a single bad line undoes all of its data.
  TAVOLN_CHECK(run(kSavepoint));
  if (auto r = run_script_copy(sql, data); !r) {
    (void)run(kRollbackTo);
    return std::unexpected(r.error());
  }
  return run(kRelease);
}

}  // namespace tavoln::db
