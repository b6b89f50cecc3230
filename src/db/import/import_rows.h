// The import's row driver: runs the file's reader (or an SQL script statement by statement)
// into the run's Importer and through an engine's ImportWriter. Runs on the import job's
// thread; only the ImportProgress is shared.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "db/import/import_reader.h"
#include "db/import/import_sink.h"
#include "db/import/import_tables.h"
#include "db/import/import_types.h"
#include "db/import/import_writer.h"

namespace tavoln::db {

// The whole import of one file through `writer`; never commits or rolls back.
std::expected<ImportResult, std::string> import_rows(ImportWriter& writer,
                                                     std::unique_ptr<ImportBufReader> reader,
                                                     const ImportOptions& options,
                                                     std::shared_ptr<ImportProgress> progress);

}  // namespace tavoln::db
