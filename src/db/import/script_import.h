// The SQL-script import: a file's statements run one by one through an engine's ImportWriter,
// read as the engine's own client reads a dump (mariadb's versioned comments and DELIMITER
// lines, psql's backslash lines and COPY ... FROM STDIN data). Runs on the import job's thread;
// the script is read and cut into statements on a thread of its own ahead of it.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "db/import/import_reader.h"
#include "db/import/import_types.h"
#include "db/import/import_writer.h"

namespace tavoln::db {

// The whole script of `reader` through `writer`; never commits or rolls back.
std::expected<ImportResult, std::string> import_script(
    ImportWriter& writer, ImportBufReader& reader, const ImportOptions& options,
    const std::shared_ptr<ImportProgress>& progress);

}  // namespace tavoln::db
