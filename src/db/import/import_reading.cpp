// The one reading road of the data formats: CSV's names asked here, then every format's
// records read ahead.
#include "db/import/import_reading.h"

#include "db/import/delimited_reader.h"
#include "db/import/json_readers.h"
#include "db/import/read_ahead.h"

namespace tavoln::db {

// Picks the record reader by options.format and runs it ahead of the sink. JSON and JSON Lines are
// passed as callbacks that deliver to the intermediate sink read_rows_ahead gives them, while CSV
// has a read-ahead function of its own. Only the CSV path receives `replaced`; the other formats
// leave it untouched.
std::expected<void, std::string> read_import_rows(ImportBufReader& reader,
                                                  const ImportOptions& options,
                                                  CsvDelimiter delimiter, ImportSink& sink,
                                                  std::uint64_t* replaced) {
  switch (options.format) {
    case ImportFormat::Csv:
      return read_delimited_rows_ahead(reader, options, delimiter, sink, replaced);
    case ImportFormat::Json:
      return read_rows_ahead(reader, sink, [&](ImportSink& ahead) {
        return read_json_rows(reader, ahead, options.limits);
      });
    case ImportFormat::Jsonl:
      return read_rows_ahead(reader, sink, [&](ImportSink& ahead) {
        return read_json_lines(reader, ahead, options.limits);
      });
    // Reads nothing and reports success: import_rows sends scripts to import_script before it
    // would get here.
    case ImportFormat::Sql: break;
  }
  return {};
}

}  // namespace tavoln::db
