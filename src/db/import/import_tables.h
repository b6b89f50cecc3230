// The state of one import run (Importer, the sink its reader delivers to) and its target-table
// logic: resolving the file's table names to tables (creating, checking, emptying), inferring
// a new table's types from its first rows, matching fields to columns, adding and widening
// columns, and booking failed rows under the error policy. On the import job's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/import/import_sink.h"
#include "db/import/import_types.h"
#include "db/import/import_writer.h"

namespace tavoln::db {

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
  bool cancelled() const override {
    return progress && progress->cancelled.load(std::memory_order_relaxed);
  }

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
  // Text bytes of the rows held for the type inference, over all tables.
  std::size_t pending_bytes = 0;
  // Keys (trimmed, lower-cased) of ImportOptions::preview_tables.
  std::optional<std::vector<std::string>> allowed_keys;
  // The index in `tables` of the dialog's target once resolved: rows without a table name
  // ask for it again and again.
  std::optional<std::size_t> dialog_table;

  // Books a failed row or statement under Skip: counted, the first texts kept.
  void book_error(std::string text);
};

// The index of the table's state in importer.tables, set up on first use.
std::expected<std::size_t, std::string> resolve_import_table(Importer& importer,
                                                             std::optional<std::string_view> name);
// Creates a pending table from its buffered rows and writes them; nothing for other tables.
std::expected<void, std::string> create_pending_table(Importer& importer, std::size_t table);
// Writes one row; a row failing under Skip is booked and the call succeeds.
std::expected<void, std::string> write_import_row(Importer& importer, std::size_t table,
                                                  ImportRow& row, std::uint64_t position);

}  // namespace tavoln::db
