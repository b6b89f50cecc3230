// The byte layouts of the export files (CSV, JSON, JSON Lines, SQL; one table or combined) and
// write_table_export, which writes each page of one table into an open export file. Called on
// the export job's thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/base/results.h"
#include "db/base/table_data.h"
#include "db/export/options.h"
#include "db/export/value_writers.h"
#include "db/schema/model.h"
#include "db/table_reads.h"
#include "platform/private_files.h"

namespace tavoln::db {

// Built from a table's first page, kept until the table is closed.
struct TableExportState {
  std::vector<ResultColumn> columns;
  std::vector<std::string> json_names;
  std::vector<JsonColumnKind> json_kinds;  // per column
  std::string table_member;   // "_table":"name"
  std::string insert_prefix;  // INSERT INTO t (a, b) VALUES (
  // SQL: per column, whether the INSERTs write it (a generated column is computed on replay).
  std::vector<bool> inserted;
  CsvStyle csv;
};

// One table being written; the job owns it and hands it with every page.
struct TableExportContext {
  std::optional<TableExportState> state;  // empty before the first page
  const ExportOptions* options = nullptr;
  const TableStructure* structure = nullptr;
  QualifiedName table;
  bool combined = false;  // the file holds two or more tables
  bool first = false;     // first table of its file
  platform::StreamingFileWriter* file = nullptr;
  std::uint64_t rows_written = 0;
  ExportProgress* progress = nullptr;
  TableExportExtras extras;  // read before the first page, for the SQL layout
  bool cancelled = false;  // the last page stopped the run because cancel was asked
};

// Writes the table's head on the first page, then the page's rows; after the page updates
// rows_done and, when cancel was asked, sets `cancelled` and returns "Exportação cancelada".
std::expected<void, std::string> write_table_export(TableExportContext& context,
                                                    const ExportBatch& batch);

// What closes a table whose pages were all written: JSON "]" forms, SQL "COMMIT;\n".
std::string table_export_closing(const TableExportContext& context);

// The CREATE statement of an SQL export, without its ";".
std::string export_create_statement(const TableExportContext& context,
                                    const std::vector<ResultColumn>& columns);

// The name written in comments, JSON keys and "_table" members.
std::string export_display_name(const QualifiedName& table);

}  // namespace tavoln::db
