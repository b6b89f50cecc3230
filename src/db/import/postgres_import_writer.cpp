// PostgresImportWriter: value conversion and the engine writer's answers in the import's terms.
#include "db/import/postgres_import_writer.h"

#include "platform/try.h"

namespace tavoln::db {

PgTextParam pg_text_param(ImportValue& value) {
  switch (value.kind) {
    case ImportValue::Kind::Null: return std::nullopt;
    case ImportValue::Kind::Int: return std::to_string(value.int_value);
    case ImportValue::Kind::Float: return pg_float_text(value.float_value);
    case ImportValue::Kind::Numeric:
    case ImportValue::Kind::Text: return std::move(value.text);
    case ImportValue::Kind::Bytes: return pg_bytea_hex(value.text);
  }
  return std::nullopt;
}

std::expected<FoundTable, std::string> PostgresImportWriter::find_table(std::string_view name) {
  TAVOLN_CHECK(settle());
  TAVOLN_TRY(auto found, engine_.find_table(name));
  switch (found.kind) {
    case PgFoundRelation::Kind::NotFound: return FoundTable{};
    case PgFoundRelation::Kind::View: return FoundTable{FoundTable::Kind::View, found.name};
    case PgFoundRelation::Kind::Table: return FoundTable{FoundTable::Kind::Table, found.name};
  }
  return FoundTable{};
}

std::expected<std::vector<std::string>, std::string> PostgresImportWriter::table_columns(
    std::string_view table) {
  TAVOLN_CHECK(settle());
  TAVOLN_TRY(auto columns, engine_.table_columns(table));
  TAVOLN_TRY(auto binary, engine_.binary_columns(table));
  std::vector<std::pair<std::string, ImportColumnForm>> forms;
  for (std::string& name : binary) forms.emplace_back(std::move(name), ImportColumnForm::Binary);
  note_column_forms(table, forms);
  return columns;
}

std::optional<std::string> PostgresImportWriter::refused(std::span<const ImportValue> values) const {
  // A text parameter ends at its first NUL: the rest would be lost without a word.
  for (const ImportValue& v : values) {
    if ((v.kind == ImportValue::Kind::Text || v.kind == ImportValue::Kind::Numeric) &&
        v.text.find('\0') != std::string::npos)
      return std::string(kPgNulText);
  }
  return std::nullopt;
}

void PostgresImportWriter::stage_row(const ImportBatchShape& batch, std::span<ImportValue> values) {
  if (batch.rows == 0) {
    staged_.clear();
    const std::size_t rows = row_by_row() ? 1 : import_batch_rows(batch.columns.size());
    staged_.reserve(rows * batch.columns.size());
  }
  for (ImportValue& v : values) staged_.push_back(pg_text_param(v));
}

std::expected<bool, std::string> PostgresImportWriter::send_staged(const ImportBatchShape& batch,
                                                                   SendMode mode) {
  const std::vector<PgTextParam> values = std::exchange(staged_, {});
  const bool reuse = batch.rows == import_batch_rows(batch.columns.size()) || batch.rows == 1;
  const bool async = reuse && mode == SendMode::MayDefer;
  TAVOLN_CHECK(engine_.send_insert(batch.table, batch.columns, values, batch.rows, reuse, async));
  return async;
}

std::expected<void, std::string> PostgresImportWriter::collect_sent() { return engine_.collect(); }

std::expected<void, std::string> PostgresImportWriter::run(const std::string& sql) {
  return engine_.exec(sql);
}

std::expected<void, std::string> PostgresImportWriter::write_empty_table(std::string_view table) {
  return engine_.empty_table(table);
}

std::expected<void, std::string> PostgresImportWriter::write_create_table(
    std::string_view table, std::span<const ImportColumnDef> columns) {
  return engine_.create_table(table, import_column_defs(DbKind::Postgres, columns));
}

std::expected<void, std::string> PostgresImportWriter::write_add_column(std::string_view table,
                                                                        std::string_view column,
                                                                        ImportColumnType type) {
  return engine_.add_column(table, column, column_type_name(type, DbKind::Postgres));
}

std::expected<void, std::string> PostgresImportWriter::write_column_type(std::string_view table,
                                                                         std::string_view column,
                                                                         ImportColumnType type) {
  return engine_.change_column_type(table, column, column_type_name(type, DbKind::Postgres));
}

std::expected<void, std::string> PostgresImportWriter::run_script_statement(std::string_view sql) {
  return engine_.execute_statement(sql);
}

std::expected<void, std::string> PostgresImportWriter::run_script_copy(std::string_view sql,
                                                                       std::string_view data) {
  return engine_.copy_from_stdin(sql, data);
}

}  // namespace tavoln::db
