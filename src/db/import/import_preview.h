// The analysis of an import file that the import dialog shows: its tables, their columns with
// the type a new table would give them, sample rows, and the delimiter and encoding found.
// Declared here, built by the import jobs; runs on the background executor.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/import/import_sink.h"
#include "db/import/import_types.h"
#include "db/sql/dialect.h"

namespace tavoln::db {

// How many rows the analysis reads per table and how many it keeps as samples per table.
// Past a table's rows a file that names its tables is still read to its end, so the preview
// knows every table; up to kPreviewTableLimit of them.
inline constexpr std::size_t kPreviewRowLimit = 500;
inline constexpr std::size_t kPreviewTableLimit = 1000;
inline constexpr std::size_t kPreviewSampleRows = 6;
// A sample's text is kept up to this many bytes (the dialog shows far less).
inline constexpr std::size_t kPreviewSampleBytes = 1024;

struct PreviewTable {
  std::vector<std::string> columns;
  std::vector<std::string> column_types;  // the SQL type a new table would give each column
  std::vector<std::vector<ImportValue>> sample_rows;
  std::optional<std::string> name;  // none: rows aimed at the dialog's target
  std::uint64_t rows_read = 0;
  bool truncated = false;  // the table has more rows than were read
  // Rows read with fewer or more fields than the CSV header names.
  std::uint64_t short_rows = 0;
  std::uint64_t long_rows = 0;
  // Columns whose numbers all have a decimal comma, typed and shown as numbers.
  std::vector<std::string> decimal_comma_columns;
  friend bool operator==(const PreviewTable&, const PreviewTable&) = default;
};

struct ImportPreview {
  std::vector<PreviewTable> tables;
  std::optional<std::string> sql_text;  // SQL scripts: the first lines
  std::uint64_t file_size = 0;
  std::optional<CsvDelimiter> detected_delimiter;
  std::optional<ImportEncoding> detected_encoding;
  std::optional<ImportFileIdentity> file_identity;  // of the file read
  bool complete = true;  // the file was read to its end: `tables` names every table
};

// The analysis's sink: reads up to kPreviewRowLimit rows per table, typing every column as it
// goes and keeping the first kPreviewSampleRows rows (each text cut to kPreviewSampleBytes);
// answers Stop once the rows without a table name are read and the file named no table.
// Refuses a table wider than the engine takes, and more than kPreviewTableLimit tables.
// With `decimal_comma` (CSV with ";") a column whose numbers all have a decimal comma is
// typed as numbers.
class PreviewCollector final : public ImportSink {
 public:
  struct Table {
    std::optional<std::string> name;
    std::vector<std::string> columns;
    std::unordered_map<std::string, std::size_t> index;  // lower-cased name -> column
    std::vector<ImportColumnType> types;
    std::vector<ImportRow> samples;
    std::uint64_t rows = 0;
    bool truncated = false;
    std::optional<std::size_t> declared;  // the header's field count
    std::uint64_t short_rows = 0, long_rows = 0;
    // Per column: every value is NULL or a number with or without a decimal comma, at least
    // one with it, and the type of those numbers.
    std::vector<bool> comma_ok, comma_seen;
    std::vector<ImportColumnType> comma_types;
  };

  // `cancel`, when given, stops the reading once set.
  explicit PreviewCollector(DbKind kind = DbKind::Sqlite, const std::atomic<bool>* cancel = nullptr,
                            bool decimal_comma = false)
      : kind_(kind), cancel_(cancel), decimal_comma_(decimal_comma) {}

  std::expected<void, std::string> begin_table(std::optional<std::string_view> table,
                                               const std::vector<std::string>& columns) override;
  std::expected<ImportFlow, std::string> push_row(std::optional<std::string_view> table,
                                                  ImportRow& row, std::uint64_t position) override;
  std::expected<std::optional<std::vector<std::string>>, std::string> target_columns(
      std::optional<std::string_view> table) override;
  bool cancelled() const override { return cancel_ && cancel_->load(std::memory_order_relaxed); }

  // The table as the dialog shows it.
  PreviewTable preview_table(const Table& table) const;
  // MySQL/MariaDB: the error when a row of the table's columns, as typed, passes InnoDB's
  // row size (the column count alone is checked while reading).
  std::expected<void, std::string> check_row_width(const Table& table) const;

  std::vector<Table> tables;
  std::uint64_t rows = 0;
  bool stopped = false;  // answered Stop before the file's end

 private:
  // The collected table of that name, added when new; none past kPreviewTableLimit.
  Table* table_for(std::optional<std::string_view> name);
  // The column's index, added when new; fails past the engine's width.
  std::expected<std::size_t, std::string> column(Table& table, const std::string& name);

  // Whether the column's values so far read as decimal-comma numbers.
  bool comma_column(const Table& table, std::size_t column) const;

  DbKind kind_;
  const std::atomic<bool>* cancel_;
  bool decimal_comma_;
  bool named_ = false;  // a row named its table
  std::unordered_map<std::string, std::size_t> table_index_;  // lower-cased name -> table
};

// The columns a table may have: SQLite 2000 (its default build), PostgreSQL 1600, MariaDB
// and MySQL 1017 (InnoDB's limit, below the server's own 4096; its row size takes fewer,
// see PreviewCollector::check_row_width).
std::size_t max_import_columns(DbKind kind);

// The delimiter of the first record of `head` (quotes tracked); Comma when nothing decides.
CsvDelimiter detect_csv_delimiter(std::string_view head);

// Reads the head of the file (options: header, empty_as_null, format, delimiter, encoding,
// limits). Once `cancel` is set it stops soon with kImportCancelledText.
std::expected<ImportPreview, std::string> analyze_import_file(
    const ImportOptions& options, const std::string& path, bool detect_delimiter, DbKind kind,
    const std::atomic<bool>* cancel = nullptr);

// Ties a run to the preview it follows: the run refuses a file other than the one the
// preview read, and, when the preview read the whole file, any table it did not show; it
// reads the preview's decimal-comma columns so, unless options.decimal_comma is off.
void bind_run_to_preview(const ImportPreview& preview, ImportOptions& options);

}  // namespace tavoln::db
