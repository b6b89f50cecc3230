// The import's writer for PostgreSQL: the shared batches and savepoints over the engine's
// PgImportWriter, a batch sent as one COPY in its text format, single rows (the skip policy)
// as INSERTs with text parameters. The import job's
// thread only; REQUIRES: the client lock is held and the job's transaction is open for its life.
#pragma once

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
  void stage_row(const ImportBatchShape& batch, std::span<ImportValue> values) override;
  std::expected<bool, std::string> send_staged(const ImportBatchShape& batch,
                                               SendMode mode) override;
  std::expected<void, std::string> collect_sent() override;
  std::optional<std::size_t> failed_row() const override;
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

  PgImportWriter engine_;
  std::vector<PgTextParam> staged_;  // a single row's values (the skip policy)
  std::string copy_data_;            // the pending batch as COPY's text lines
  std::string marks_;  // batch savepoint statements waiting to go with the next one
};

}  // namespace tavoln::db
