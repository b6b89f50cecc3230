// run_export: the table export job. Writes every table of every planned file through
// export_table_rows and write_table_export, keeps ExportProgress current and stops when asked.
// Blocks on the database and the disk: run it on the background pool only.
#pragma once

#include <expected>
#include <memory>
#include <vector>

#include "db/connection.h"
#include "db/export/options.h"

namespace tavoln::db {

// Each target's file is written under a temporary name and renamed over its path only when
// complete, so a failed or cancelled target never harms the file that was there.
std::expected<ExportSummary, ExportError> run_export(std::vector<ExportTarget> targets,
                                                     ExportOptions options, Connection connection,
                                                     std::shared_ptr<ExportProgress> progress);

}  // namespace tavoln::db
