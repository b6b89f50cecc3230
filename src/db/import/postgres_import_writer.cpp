// PostgresImportWriter: value conversion and the engine writer's answers in the import's terms.
#include "db/import/postgres_import_writer.h"
#include "platform/try.h"

namespace tavoln::db {

namespace {

RowError row_error_of(PgImportFailure&& failure) {
  return RowError{std::move(failure.message), failure.batch};
}

}  // namespace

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
  return engine_.table_columns(table);
}

std::expected<void, std::string> PostgresImportWriter::empty_table(std::string_view table) {
  return engine_.empty_table(table);
}

std::expected<void, std::string> PostgresImportWriter::create_table(
    std::string_view table, std::span<const ImportColumnDef> columns) {
  std::vector<PgColumnDef> defs;
  defs.reserve(columns.size());
  for (const ImportColumnDef& c : columns)
    defs.push_back({c.name, std::string(column_type_name(c.type, DbKind::Postgres))});
  return engine_.create_table(table, defs);
}

std::expected<void, std::string> PostgresImportWriter::add_column(std::string_view table,
                                                                  std::string_view column,
                                                                  ImportColumnType type) {
  return engine_.add_column(table, column, column_type_name(type, DbKind::Postgres));
}

std::expected<void, std::string> PostgresImportWriter::change_column_type(std::string_view table,
                                                                          std::string_view column,
                                                                          ImportColumnType type) {
  return engine_.change_column_type(table, column, column_type_name(type, DbKind::Postgres));
}

std::expected<void, RowError> PostgresImportWriter::insert_row(std::string_view table,
                                                               std::span<const std::string> columns,
                                                               std::span<ImportValue> values,
                                                               std::uint64_t position) {
  params_.clear();
  for (ImportValue& v : values) params_.push_back(pg_text_param(v));
  if (auto r = engine_.insert_row(table, columns, params_, position); !r)
    return std::unexpected(row_error_of(std::move(r).error()));
  return {};
}

std::expected<void, RowError> PostgresImportWriter::flush() {
  if (auto r = engine_.flush(); !r) return std::unexpected(row_error_of(std::move(r).error()));
  return {};
}

std::expected<ImportStatementOutcome, std::string> PostgresImportWriter::execute_statement(
    std::string_view sql) {
  TAVOLN_CHECK(engine_.execute_statement(sql));
  return ImportStatementOutcome::Done;
}

}  // namespace tavoln::db
