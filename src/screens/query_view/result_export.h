// Writing one query result to a file: CSV (plain or for spreadsheets set to Portuguese), JSON,
// JSON Lines or SQL INSERTs. The rows are the grid's, or the whole result fetched again when
// the statement only reads. The file goes through platform::replace_chosen_file (a temporary
// name of its own, renamed over the target only when complete), so a failed or cancelled
// export leaves an older file as it was. The job blocks: database pool only; the texts run on any
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/base/results.h"
#include "db/connection.h"

namespace tavoln::ui {

enum class ExportFormat : std::uint8_t { Csv, Json, JsonLines, Sql };

struct ExportOptions {
  ExportFormat format = ExportFormat::Csv;
  bool semicolon = false;  // CSV delimiter ";" instead of ","
  bool header = true;
  bool excel = false;           // CSV: byte-order mark and ";"
  bool json_line_layout = true;  // JSON: one object per indented line
};

// The five entries of the export menu, in order, with their labels.
struct ExportChoice {
  const char* label;
  ExportOptions options;
};
const std::vector<ExportChoice>& export_choices();

// A file name from a title: characters no file system takes become "_", trimmed, trailing
// dots and spaces dropped, "exportacao" when empty, then the format's extension.
std::string sanitize_file_name(std::string_view name, ExportFormat format);

// The session an export runs its statement on, for the cancel button to reach.
struct ExportSession {
  std::mutex mutex;
  std::optional<db::Connection> connection;
};

struct ExportRequest {
  std::filesystem::path path;
  std::vector<std::string> columns;
  db::RowBatch rows;  // written as they are unless re_run
  bool re_run = false;
  std::string sql;
  std::optional<db::Connection> connection;  // the tab's slot
  db::Connection shared;                     // opens a session when the slot is empty
  db::DbKind dialect = db::DbKind::Sqlite;
  ExportOptions options;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<ExportSession> session = std::make_shared<ExportSession>();
};

struct ExportStats {
  std::uint64_t rows = 0;
  std::uint64_t blobs_as_null = 0;
};

inline constexpr const char* kExportCancelled = "exportação cancelada";

std::expected<ExportStats, std::string> export_query_result(ExportRequest request);

// "1.500 linhas exportadas para /x.csv (3 células binárias foi como NULL)".
std::string export_done_text(const ExportStats& stats, const std::filesystem::path& path);

}  // namespace tavoln::ui
