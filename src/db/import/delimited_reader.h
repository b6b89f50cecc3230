// The reader of CSV and other delimited text: a record state machine over raw bytes (quotes
// doubled inside quoted fields, quoted fields spanning lines) and the delivery of the records
// as rows to an ImportSink, each field decoded in the file's encoding. Runs on the caller's
// thread; read_delimited_rows_ahead cuts the records on a thread of its own (read_ahead).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "db/import/import_reader.h"
#include "db/import/import_sink.h"
#include "db/import/import_types.h"

namespace tavoln::db {

// One field as cut from the bytes (not decoded); `quoted`: it began with a quote.
struct CsvField {
  std::string bytes;
  bool quoted = false;
  friend bool operator==(const CsvField&, const CsvField&) = default;
};

// The state of split_csv_record across calls.
struct CsvCursor {
  ImportBufReader& reader;
  char delimiter = ',';
  std::uint64_t lines = 0;  // lines read so far
  std::string line;         // reused for every line
  ImportLimits limits{};
  // Asked between fields whether the reading was cancelled; none: never.
  const ImportSink* watch = nullptr;
};

// The next record into `fields` (emptied first, at least one field): the 1-based line where
// it starts, or none at the end of the file. Blank lines are skipped. A field or record past
// the cursor's limits, and a quote still open at the end of the file, are errors naming the
// line.
std::expected<std::optional<std::uint64_t>, std::string> split_csv_record(
    CsvCursor& cursor, std::vector<CsvField>& fields);

// Every record of the file to `sink` (table none). Uses header, empty_as_null, encoding and
// limits of the options; characters replaced while decoding are added to *replaced when given.
std::expected<void, std::string> read_delimited_rows(ImportBufReader& reader,
                                                     const ImportOptions& options,
                                                     CsvDelimiter delimiter, ImportSink& sink,
                                                     std::uint64_t* replaced = nullptr);

// As read_delimited_rows, but after the names (asked here, with the sink's target_columns)
// the records are cut and decoded on a thread of its own, a few chunks ahead of the sink,
// which is called on the caller's thread only (read_rows_ahead). The sink's cancelled() is
// also asked on the reading thread. Joined before returning; *replaced is written by the
// reading thread until then.
std::expected<void, std::string> read_delimited_rows_ahead(ImportBufReader& reader,
                                                           const ImportOptions& options,
                                                           CsvDelimiter delimiter, ImportSink& sink,
                                                           std::uint64_t* replaced = nullptr);

}  // namespace tavoln::db
