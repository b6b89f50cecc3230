// The import's row driver: the sink the file readers deliver tables and rows to (ImportSink),
// the run's implementation of it (Importer, with the target-table logic), and import_rows,
// which runs the file's reader (or an SQL script statement by statement) through an engine's
// ImportWriter. Runs on the import job's thread; only the ImportProgress is shared.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/import/import_reader.h"
#include "db/import/import_types.h"
#include "db/import/import_writer.h"

namespace tavoln::db {

// What push_row tells the reader.
enum class ImportFlow : std::uint8_t { Continue, Stop };

// Where readers deliver data. A table of none is the dialog's target. A reader stops at the
// first error and hands it back unchanged; it stops without error when push_row says Stop.
class ImportSink {
 public:
  virtual ~ImportSink() = default;
  // The column names a file declares (a CSV header, or the names chosen without one).
  virtual std::expected<void, std::string> begin_table(std::optional<std::string_view> table,
                                                       const std::vector<std::string>& columns) = 0;
  // `position`: the line where the record starts (CSV, JSON Lines) or the object's number
  // (JSON). The sink may move the row's contents out.
  virtual std::expected<ImportFlow, std::string> push_row(std::optional<std::string_view> table,
                                                          ImportRow& row,
                                                          std::uint64_t position) = 0;
  // The columns a CSV file without header maps to by position; none to keep "coluna_N".
  virtual std::expected<std::optional<std::vector<std::string>>, std::string> target_columns(
      std::optional<std::string_view> table) = 0;
};

// "Registro" for JSON documents, "Linha" for delimited text and JSON Lines.
std::string_view import_position_label(ImportFormat format);

// The state of one run: its target tables and what the result will report.
class Importer final : public ImportSink {
 public:
  Importer(ImportWriter& writer, const ImportOptions& options,
           std::shared_ptr<ImportProgress> progress);

  std::expected<void, std::string> begin_table(std::optional<std::string_view> table,
                                               const std::vector<std::string>& columns) override;
  std::expected<ImportFlow, std::string> push_row(std::optional<std::string_view> table,
                                                  ImportRow& row, std::uint64_t position) override;
  std::expected<std::optional<std::vector<std::string>>, std::string> target_columns(
      std::optional<std::string_view> table) override;

  std::vector<ImportTableState> tables;
  std::vector<std::string> errors;
  std::vector<std::string> ignored_fields;
  std::vector<std::string> retyped_columns;
  std::uint64_t commands = 0;
  std::uint64_t error_count = 0;
  ImportWriter& writer;
  const ImportOptions& options;
  std::shared_ptr<ImportProgress> progress;
  std::string position_label;
  // Keys (trimmed, lower-cased) of ImportOptions::preview_tables.
  std::optional<std::vector<std::string>> allowed_keys;

  // Books a failed row or statement under Skip: counted, the first texts kept.
  void book_error(std::string text);
};

// The whole import of one file through `writer`; never commits or rolls back.
std::expected<ImportResult, std::string> import_rows(ImportWriter& writer,
                                                     std::unique_ptr<ImportBufReader> reader,
                                                     const ImportOptions& options,
                                                     std::shared_ptr<ImportProgress> progress);

}  // namespace tavoln::db
