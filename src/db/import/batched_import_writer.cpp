// BatchedImportWriter: the pending batch and the one in flight, the skip policy's savepoints.
#include "db/import/batched_import_writer.h"

#include <algorithm>

#include "platform/try.h"

namespace tavoln::db {

namespace {

constexpr const char* kSavepoint = "SAVEPOINT tavoln_import";
constexpr const char* kRelease = "RELEASE SAVEPOINT tavoln_import";
constexpr const char* kRollbackTo = "ROLLBACK TO SAVEPOINT tavoln_import";

bool same_shape(const ImportBatchShape& batch, std::string_view table,
                std::span<const std::string> columns) {
  return batch.table == table &&
         std::equal(batch.columns.begin(), batch.columns.end(), columns.begin(), columns.end());
}

}  // namespace

std::expected<void, std::string> BatchedImportWriter::settle() {
  if (auto r = collect(); !r)
    return std::unexpected(
        import_range_text(r.error().batch->first, r.error().batch->second, r.error().message));
  return {};
}

std::expected<void, RowError> BatchedImportWriter::collect() {
  if (!in_flight_) return {};
  const auto range = *std::exchange(in_flight_, std::nullopt);
  if (auto r = collect_sent(); !r) return std::unexpected(RowError{std::move(r).error(), range});
  return {};
}

std::expected<void, std::string> BatchedImportWriter::write_pending() {
  if (auto r = flush(); !r) {
    if (!r.error().batch) return std::unexpected(r.error().message);
    return std::unexpected(
        import_range_text(r.error().batch->first, r.error().batch->second, r.error().message));
  }
  return {};
}

std::expected<bool, std::string> BatchedImportWriter::send(const ImportBatchShape& batch,
                                                           SendMode mode) {
  sent_batches_.push_back(batch.rows);
  return send_staged(batch, mode);
}

std::expected<void, std::string> BatchedImportWriter::empty_table(std::string_view table) {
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
  stage_row(one, values);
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
  const std::size_t bytes = row_bytes(values);
  if (row_by_row_) {
    return insert_alone(
        ImportBatchShape{
            std::string(table), {columns.begin(), columns.end()}, 0, bytes, position, position},
        values);
  }
  if (pending_ &&
      (!same_shape(*pending_, table, columns) || pending_->bytes + bytes > byte_budget())) {
    TAVOLN_CHECK(flush());
  }
  if (!pending_) {
    pending_ = ImportBatchShape();
    pending_->table = std::string(table);
    pending_->columns.assign(columns.begin(), columns.end());
    pending_->first = position;
  }
  stage_row(*pending_, values);
  pending_->rows++;
  pending_->bytes += bytes;
  pending_->last = position;
  if (pending_->rows < import_batch_rows(pending_->columns.size())) return {};
  // The previous batch's outcome comes before the next one goes out.
  TAVOLN_CHECK(collect());
  const ImportBatchShape batch = *std::exchange(pending_, std::nullopt);
  const std::pair range{batch.first, batch.last};
  auto sent = send(batch, SendMode::MayDefer);
  if (!sent) return std::unexpected(RowError{std::move(sent).error(), range});
  if (*sent) in_flight_ = range;
  return {};
}

std::expected<void, RowError> BatchedImportWriter::flush() {
  std::optional<ImportBatchShape> batch = std::exchange(pending_, std::nullopt);
  TAVOLN_CHECK(collect());
  if (!batch || batch->rows == 0) return {};
  if (auto r = send(*batch, SendMode::Wait); !r)
    return std::unexpected(RowError{std::move(r).error(), std::pair{batch->first, batch->last}});
  return {};
}

std::expected<ImportStatementOutcome, std::string> BatchedImportWriter::execute_statement(
    std::string_view sql) {
  TAVOLN_CHECK(write_pending());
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

std::expected<void, std::string> BatchedImportWriter::copy_from_stdin(std::string_view sql,
                                                                      std::string_view data) {
  TAVOLN_CHECK(write_pending());
  if (!row_by_row_) return run_script_copy(sql, data);
  TAVOLN_CHECK(run(kSavepoint));
  if (auto r = run_script_copy(sql, data); !r) {
    (void)run(kRollbackTo);
    return std::unexpected(r.error());
  }
  return run(kRelease);
}

}  // namespace tavoln::db
