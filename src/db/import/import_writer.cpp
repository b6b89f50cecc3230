// The texts every import writer shares: failures by row range, column lists and batch sizes.
#include "db/import/import_writer.h"

#include <algorithm>

#include <fmt/format.h>

#include "db/sql/quoting.h"

namespace tavoln::db {

std::expected<void, std::string> ImportWriter::copy_from_stdin(std::string_view, std::string_view) {
  return std::unexpected(std::string(kCopyFromStdinOnlyPostgres));
}

std::string import_error_text(std::string_view position_label, const RowError& error,
                              std::uint64_t position) {
  if (error.batch) {
    return fmt::format("{}s {} a {}: {}", position_label, error.batch->first, error.batch->second,
                       error.message);
  }
  return fmt::format("{} {}: {}", position_label, position, error.message);
}

std::size_t import_batch_rows(std::size_t column_count) {
  return std::min<std::size_t>(
      500, std::max<std::size_t>(1, 65000 / std::max<std::size_t>(1, column_count)));
}

std::string import_range_text(std::uint64_t first, std::uint64_t last, std::string_view message) {
  return fmt::format("linhas {} a {}: {}", first, last, message);
}

std::string import_column_def(DbKind dialect, std::string_view column, ImportColumnType type) {
  return quote_ident(dialect, column) + " " + std::string(column_type_name(type, dialect));
}

std::string import_column_defs(DbKind dialect, std::span<const ImportColumnDef> columns) {
  std::string defs;
  for (const ImportColumnDef& c : columns) {
    if (!defs.empty()) defs += ", ";
    defs += import_column_def(dialect, c.name, c.type);
  }
  return defs;
}

}  // namespace tavoln::db
