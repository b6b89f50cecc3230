// The query tab's export menu, file names and the finished export's notification.
#include "screens/query_view/result_export.h"

#include <cstring>

#include <fmt/format.h>

#include "components/ui/builders.h"
#include "db/base/messages.h"
#include "db/base/utf8.h"
#include "db/sql/splitter.h"

namespace tavoln::ui {

namespace {

// The query tab's results are written with a header row and as indented JSON.
db::ExportOptions options(db::ExportFormat format, bool excel) {
  db::ExportOptions o;
  o.format = format;
  o.csv_header = true;
  o.csv_excel = excel;
  o.json_pretty = true;
  return o;
}

}  // namespace

const std::vector<ExportChoice>& export_choices() {
  static const std::vector<ExportChoice> choices = {
      {"CSV (vírgula)", options(db::ExportFormat::Csv, false)},
      {"CSV para o Excel em português", options(db::ExportFormat::Csv, true)},
      {"JSON", options(db::ExportFormat::Json, false)},
      {"JSONL (um objeto por linha)", options(db::ExportFormat::Jsonl, false)},
      {"SQL (comandos INSERT)", options(db::ExportFormat::Sql, false)},
  };
  return choices;
}

std::string export_done_text(const db::QueryExportStats& s, const std::filesystem::path& path) {
  std::string out =
      fmt::format("{} linha{} exportada{} para {}", format_thousands(s.rows), db::plural_s(s.rows),
                  db::plural_s(s.rows), db::utf8_lossy(path.string()));
  if (s.blobs_as_null)
    out += fmt::format(" ({} célula{} binária{} foi como NULL)", s.blobs_as_null,
                       db::plural_s(s.blobs_as_null), db::plural_s(s.blobs_as_null));
  return out;
}

}  // namespace tavoln::ui
