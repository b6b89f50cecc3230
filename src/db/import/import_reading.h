// The reading of a data file (CSV, JSON, JSON Lines) into an ImportSink, the same for the
// import run and the preview: the format's reader ahead of the sink on a thread of its own
// (read_ahead). Called on the run's or the analysis's job thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "db/import/import_reader.h"
#include "db/import/import_sink.h"
#include "db/import/import_types.h"

namespace tavoln::db {

// Every row of the file to `sink` by the reader of options.format (not Sql), with the
// options' header, empty_as_null, encoding and limits; CSV cut at `delimiter`. Characters a
// CSV file's decoding replaced are added to *replaced when given (written by the reading
// thread until this returns).
std::expected<void, std::string> read_import_rows(ImportBufReader& reader,
                                                  const ImportOptions& options,
                                                  CsvDelimiter delimiter, ImportSink& sink,
                                                  std::uint64_t* replaced = nullptr);

}  // namespace tavoln::db
