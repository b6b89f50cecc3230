// The query tab's side of exporting a result: the entries of its export menu, the file name
// it proposes and the notification of a finished export. The writing itself is
// db::export_query_result (db/export/query_export). Pure: any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "db/export/file_name.h"
#include "db/export/options.h"
#include "db/export/query_export.h"

namespace tavoln::ui {

// The five entries of the export menu, in order, with their labels.
struct ExportChoice {
  const char* label;
  db::ExportOptions options;
};
const std::vector<ExportChoice>& export_choices();

// The file name proposed for a title: db::sanitize_file_name.
using db::sanitize_file_name;

// "1.500 linhas exportadas para /x.csv (3 células binárias foi como NULL)".
std::string export_done_text(const db::QueryExportStats& stats, const std::filesystem::path& path);

}  // namespace tavoln::ui
