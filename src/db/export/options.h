// The choices, planned files, shared progress, result and errors of a data export, shared by
// the export dialog and the export jobs. Plain values, except ExportProgress: its atomics are
// written by the job's thread and read (and `cancelled` set) by the UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "db/import/csv_delimiter.h"
#include "db/sql/qualified_name.h"

namespace tavoln::db {

enum class ExportFormat : std::uint8_t { Csv = 0, Json = 1, Jsonl = 2, Sql = 3 };

// "csv", "json", "jsonl" or "sql".
const char* export_extension(ExportFormat format);

struct ExportOptions {
  std::uint64_t chunk_size = 1000;  // rows per page; the job reads at least one
  ExportFormat format = ExportFormat::Csv;
  CsvDelimiter csv_delimiter = CsvDelimiter::Comma;  // ignored when csv_excel is set
  bool csv_header = true;
  bool csv_excel = false;  // byte-order mark, ";", decimal comma, formula guard
  bool json_pretty = false;
  bool sql_schema = false;  // schema-qualified table names
  bool sql_create = true;   // CREATE TABLE IF NOT EXISTS before each table's rows
  bool delete_on_error = true;  // drop what this run wrote when it fails or is cancelled
};

// One planned file; two or more tables make a combined file.
struct ExportTarget {
  std::vector<QualifiedName> tables;
  std::filesystem::path path;
};

// Written by the job, read by the dialog's redraw; a reading may mix two moments.
struct ExportProgress {
  std::atomic<std::uint64_t> table_index{0};  // over the whole run, from 0
  std::atomic<std::uint64_t> rows_done{0};    // of that table
  std::atomic<std::uint64_t> rows_total{0};   // of that table; 0 when it could not be counted
  std::atomic<bool> cancelled{false};         // set by the dialog
};

struct ExportSummary {
  std::vector<std::filesystem::path> files;
  std::uint64_t tables = 0;
  std::uint64_t rows = 0;
};

// A run stopped because the user asked; told apart from failures by its type.
struct ExportCancelled {
  static constexpr const char* kText = "Exportação cancelada";
};

// A failed run: the outer message first, then its causes.
struct ExportFailure {
  std::vector<std::string> chain;
};

using ExportError = std::variant<ExportCancelled, ExportFailure>;

// The error as the user reads it: the chain joined by ": ", or "Exportação cancelada".
std::string export_error_text(const ExportError& error);
bool is_export_cancelled(const ExportError& error);

}  // namespace tavoln::db
