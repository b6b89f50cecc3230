// The import's row driver: the Importer's sink operations and the run of a data file through
// its reader; SQL scripts go to script_import.
#include "db/import/import_rows.h"

#include <fmt/format.h>

#include "db/base/ascii.h"
#include "db/base/results.h"
#include "db/base/text_case.h"
#include "db/base/utf8.h"
#include "db/import/import_reading.h"
#include "db/import/import_tables.h"
#include "db/import/script_import.h"

namespace tavoln::db {

namespace {

// Runs one import from reader to ImportResult. SQL scripts leave at once for import_script; a data
// file fills an Importer through read_import_rows, then the tables still pending are created, and
// the writer is flushed last because creating those tables hands it more rows. An error the
// Importer has not booked as a skipped row ends the run and is returned in place of the result.
bool cancelled(const std::shared_ptr<ImportProgress>& progress) {
  return progress && progress->cancelled.load(std::memory_order_relaxed);
}

}  // namespace

std::expected<ImportResult, std::string> import_rows(ImportWriter& writer,
                                                     std::unique_ptr<ImportBufReader> reader,
                                                     const ImportOptions& options,
                                                     std::shared_ptr<ImportProgress> progress) {
  if (options.format == ImportFormat::Sql) return import_script(writer, *reader, options, progress);
  Importer importer(writer, options, progress);
  std::uint64_t replaced = 0;
  // The records are read on another thread while this one writes the rows before them.
  auto read = read_import_rows(*reader, options, options.delimiter, importer, &replaced);
  if (!read) return std::unexpected(read.error());
  // A table whose rows never reached the inference count is still waiting here; for tables already
  // created the call does nothing.
  for (std::size_t i = 0; i < importer.tables.size(); ++i) {
    if (auto ok = create_pending_table(importer, i); !ok) return std::unexpected(ok.error());
  }
  if (auto flushed = writer.flush(); !flushed) {
    // The message names a table only when the run met exactly one; with several, the name is left
    // empty.
    const std::string_view only =
        importer.tables.size() == 1 ? std::string_view(importer.tables[0].name) : "";
    return std::unexpected(import_error_text(importer.position_label, flushed.error(), 0, only));
  }
  ImportResult result;
  for (const ImportTableState& state : importer.tables) {
    result.tables.push_back({state.name, state.rows_written, state.created});
    for (const std::string& field : state.unmatched_fields)
      result.ignored_fields.push_back(fmt::format("{}.{}", state.name, field));
  }
  result.errors = std::move(importer.errors);
  result.retyped_columns = std::move(importer.retyped_columns);
  result.error_count = importer.error_count;
  result.replaced_characters = replaced;
  // Two separate counts: `replaced` comes from decoding CSV text, the progress counter from the
  // UTF-16 transcoder.
  if (progress) result.replaced_characters += progress->replaced.load(std::memory_order_relaxed);
  // push_row looks at the flag once per row, so a cancel that arrives after the last row is caught
  // here.
  if (cancelled(progress)) return std::unexpected(std::string(kImportCancelledText));
  return result;
}

}  // namespace tavoln::db
