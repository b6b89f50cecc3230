// The analysis of an import file that the import dialog shows: its tables, their columns with
// the type a new table would give them, sample rows, and the delimiter and encoding found.
// Declared here, built by the import jobs; runs on the background executor.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/import/import_sink.h"
#include "db/import/import_types.h"
#include "db/sql/dialect.h"

namespace tavoln::db {

// How many rows the analysis reads and how many it keeps as samples per table.
inline constexpr std::size_t kPreviewRowLimit = 500;
inline constexpr std::size_t kPreviewSampleRows = 6;

struct PreviewTable {
  std::vector<std::string> columns;
  std::vector<std::string> column_types;  // the SQL type a new table would give each column
  std::vector<std::vector<ImportValue>> sample_rows;
  std::optional<std::string> name;  // none: rows aimed at the dialog's target
  std::uint64_t rows_read = 0;
  bool truncated = false;
  friend bool operator==(const PreviewTable&, const PreviewTable&) = default;
};

struct ImportPreview {
  std::vector<PreviewTable> tables;
  std::optional<std::string> sql_text;  // SQL scripts: the first lines
  std::uint64_t file_size = 0;
  std::optional<CsvDelimiter> detected_delimiter;
  std::optional<ImportEncoding> detected_encoding;
};

// The analysis's sink: collects up to kPreviewRowLimit rows, then answers Stop.
class PreviewCollector final : public ImportSink {
 public:
  struct Table {
    std::optional<std::string> name;
    std::vector<std::string> columns;
    std::vector<ImportRow> rows;
  };

  std::expected<void, std::string> begin_table(std::optional<std::string_view> table,
                                               const std::vector<std::string>& columns) override;
  std::expected<ImportFlow, std::string> push_row(std::optional<std::string_view> table,
                                                  ImportRow& row, std::uint64_t position) override;
  std::expected<std::optional<std::vector<std::string>>, std::string> target_columns(
      std::optional<std::string_view> table) override;

  std::vector<Table> tables;
  std::uint64_t rows = 0;
  bool truncated = false;
};

// The delimiter of the first record of `head` (quotes tracked); Comma when nothing decides.
CsvDelimiter detect_csv_delimiter(std::string_view head);

// Reads the head of the file (options: header, empty_as_null, format, delimiter, encoding).
std::expected<ImportPreview, std::string> analyze_import_file(const ImportOptions& options,
                                                              const std::string& path,
                                                              bool detect_delimiter, DbKind kind);

}  // namespace tavoln::db
