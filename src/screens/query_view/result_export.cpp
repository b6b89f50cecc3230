// The query tab's export menu, file names and the finished export's notification.
#include "screens/query_view/result_export.h"

#include <cstring>

#include <fmt/format.h>

#include "components/ui/builders.h"
#include "db/base/messages.h"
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

std::string sanitize_file_name(std::string_view name, db::ExportFormat format) {
  std::string out;
  std::size_t i = 0;
  while (i < name.size()) {
    const auto c = static_cast<unsigned char>(name[i]);
    // U+0080..U+009F arrive as C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      out.push_back('_');
      i += 2;
      continue;
    }
    if (c < 32 || c == 127 || std::strchr("<>:\"/\\|?*", c) != nullptr) out.push_back('_');
    else out.push_back(static_cast<char>(c));
    ++i;
  }
  db::StatementSpan t = db::trim_range(out, 0, out.size());
  out = std::string(t.text(out));
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (out.empty()) out = "exportacao";
  return out + "." + db::export_extension(format);
}

std::string export_done_text(const db::QueryExportStats& s, const std::filesystem::path& path) {
  std::string out = fmt::format("{} linha{} exportada{} para {}", format_thousands(s.rows),
                                db::plural_s(s.rows), db::plural_s(s.rows), path.string());
  if (s.blobs_as_null)
    out += fmt::format(" ({} célula{} binária{} foi como NULL)", s.blobs_as_null,
                       db::plural_s(s.blobs_as_null), db::plural_s(s.blobs_as_null));
  return out;
}

}  // namespace tavoln::ui
