// One query result to a file in an export format: the tab's loaded rows, or every row of its
// statement run again read-only and streamed in chunks of 2 000, renamed into place when
// complete. Called by the query tab's export task; blocks: background only.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/base/row_batch.h"
#include "db/connection.h"
#include "db/export/options.h"
#include "platform/mutex.h"

namespace tavoln::db {

// The session a re-run uses, for a cancel to reach while it runs.
struct QueryExportSession {
  platform::Mutex mutex;
  std::optional<Connection> connection GUARDED_BY(mutex);
};

struct QueryExportJob {
  std::filesystem::path path;
  std::vector<std::string> columns;
  std::vector<std::string> column_types;  // type names, one per column; may be left empty
  std::string sql;
  RowBatch rows;  // written as they are unless rerun
  // format, csv_delimiter, csv_header, csv_excel and json_pretty are read.
  ExportOptions options;
  std::optional<Connection> connection;  // the tab's own session, when it has one
  std::optional<Connection> shared;      // opens a session for the re-run when there is none
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  bool rerun = false;
  DbKind dialect = DbKind::Sqlite;
  std::shared_ptr<QueryExportSession> session = std::make_shared<QueryExportSession>();
};

struct QueryExportStats {
  std::uint64_t rows = 0;
  std::uint64_t blobs_as_null = 0;  // binary cells known only by their size
};

inline constexpr std::size_t kQueryExportChunkRows = 2000;
inline constexpr const char* kExportCancelled = "exportação cancelada";

std::expected<QueryExportStats, std::string> export_query_result(QueryExportJob job);

}  // namespace tavoln::db
