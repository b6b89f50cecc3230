// The import's ImportWriter for PostgreSQL: turns the import's values into PostgreSQL's text
// format and hands everything to the engine's PgImportWriter. The import job's thread only;
// REQUIRES: the client lock is held and the job's transaction is open for its whole life.
#pragma once

#include "db/import/import_writer.h"
#include "db/postgres/import/pg_import_writer.h"

struct pg_conn;

namespace tavoln::db {

// The text parameter of one value: NULL, digits, the shortest exact decimal, the number's
// text as read, the text, or bytea's hex form.
PgTextParam pg_text_param(ImportValue& value);

class PostgresImportWriter final : public ImportWriter {
 public:
  PostgresImportWriter(pg_conn* conn, bool row_by_row) : engine_(conn, row_by_row) {}

  std::expected<FoundTable, std::string> find_table(std::string_view name) override;
  std::expected<std::vector<std::string>, std::string> table_columns(
      std::string_view table) override;
  std::expected<void, std::string> empty_table(std::string_view table) override;
  std::expected<void, std::string> create_table(std::string_view table,
                                                std::span<const ImportColumnDef> columns) override;
  std::expected<void, std::string> add_column(std::string_view table, std::string_view column,
                                              ImportColumnType type) override;
  std::expected<void, std::string> change_column_type(std::string_view table,
                                                      std::string_view column,
                                                      ImportColumnType type) override;
  std::expected<void, RowError> insert_row(std::string_view table,
                                           std::span<const std::string> columns,
                                           std::span<ImportValue> values,
                                           std::uint64_t position) override;
  std::expected<void, RowError> flush() override;
  std::expected<ImportStatementOutcome, std::string> execute_statement(
      std::string_view sql) override;
  DbKind kind() const override { return DbKind::Postgres; }

  const PgImportWriter& engine() const { return engine_; }

 private:
  PgImportWriter engine_;
  std::vector<PgTextParam> params_;  // reused between rows
};

}  // namespace tavoln::db
