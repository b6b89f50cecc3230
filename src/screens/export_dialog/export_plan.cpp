// The export dialog's pure rules: selection, file names and plan, chunk check and texts.
#include "screens/export_dialog/export_plan.h"

#include <algorithm>
#include <charconv>
#include <set>

#include <QString>

#include <fmt/core.h>

#include "components/ui/builders.h"
#include "components/ui/qt_text.h"
#include "db/base/messages.h"
#include "db/base/parse_int.h"
#include "db/base/utf8.h"
#include "db/sql/qualified_name.h"

namespace tavoln::ui {

namespace {

// Only for names and numbers: the trip through QString cannot keep bytes that are no UTF-8, which
// is why export_folder_path trims the raw bytes instead.
std::string trimmed(std::string_view s) { return qs(s).trimmed().toStdString(); }

}  // namespace

std::filesystem::path export_folder_path(std::string_view folder_text) {
  // A chosen folder's name may hold bytes that are no UTF-8: they stay as they are.
  return std::filesystem::path(std::string(db::trim_unicode_whitespace(folder_text)));
}

std::vector<ExportTableChoice> export_table_choices(const std::vector<ExportTableChoice>& listed,
                                                    std::string_view table) {
  std::vector<ExportTableChoice> out = listed;
  // The incoming ticks are overwritten, not merged: a row is checked exactly when its name equals
  // `table`. A name missing from the list leaves every row unchecked, and two rows of the same
  // name are both checked.
  for (ExportTableChoice& c : out) c.checked = c.name == table;
  return out;
}

std::vector<std::string> selected_export_tables(const ExportChoices& choices) {
  // In single mode the ticks are ignored and the result has exactly one element, even when `table`
  // is empty. In multiple mode the result follows the list's order and may be empty.
  if (!choices.multiple) return {choices.table};
  std::vector<std::string> out;
  for (const ExportTableChoice& c : choices.tables)
    if (c.checked) out.push_back(c.name);
  return out;
}

std::optional<std::string> combined_export_name(const ExportChoices& choices) {
  if (!choices.multiple || !choices.combined) return std::nullopt;
  // CSV gets one file per table, even while the `combined` choice is still set from another
  // format.
  if (choices.options.format == db::ExportFormat::Csv) return std::nullopt;
  // With a single ticked table the file is named after that table, so the typed name does not
  // apply.
  if (selected_export_tables(choices).size() < 2) return std::nullopt;
  // Blank text still yields a value, an empty string, so the plan stays a combined one and
  // sanitize_file_name receives the empty name.
  return trimmed(choices.name_text);
}

std::vector<PlannedFile> plan_export_files(const ExportChoices& choices) {
  const std::filesystem::path folder = export_folder_path(choices.folder_text);
  const std::vector<std::string> selected = selected_export_tables(choices);
  const db::ExportFormat format = choices.options.format;
  // A combined plan is one file that carries all selected tables in list order. An empty selection
  // never gets here, because combined_export_name needs at least two tables.
  if (const auto name = combined_export_name(choices))
    return {PlannedFile{selected, folder / sanitize_file_name(*name, format)}};
  const std::string extension = std::string(".") + db::export_extension(format);
  std::vector<PlannedFile> out;
  // File names already given out in this plan. Different table names can come out of
  // sanitize_file_name alike, and without this set two tables would be written to one path.
  std::set<std::string> taken;
  for (const std::string& table : selected) {
    std::string file = sanitize_file_name(table, format);
    if (taken.contains(file)) {
      // The cut relies on sanitize_file_name ending its result with `extension`; "orders.csv"
      // leaves the stem "orders".
      const std::string stem = file.substr(0, file.size() - extension.size());
      // Counting starts at 2 because the first holder keeps the plain name: three tables that all
      // become "orders.csv" give "orders.csv", "orders (2).csv" and "orders (3).csv". Each
      // candidate is checked too, since an earlier table may already own the numbered name. The
      // set is finite, so the loop ends.
      for (std::uint64_t n = 2;; ++n) {
        std::string candidate = fmt::format("{} ({}){}", stem, n, extension);
        if (!taken.contains(candidate)) {
          file = std::move(candidate);
          break;
        }
      }
    }
    // The final name is recorded, numbered or not, so that later tables avoid it as well.
    taken.insert(file);
    out.push_back(PlannedFile{{table}, folder / file});
  }
  return out;
}

// Files and their tables keep the plan's order, one target per planned file, so a position in the
// plan means the same in the targets.
std::vector<db::ExportTarget> export_targets(const std::vector<PlannedFile>& plan,
                                             db::DbKind dialect) {
  std::vector<db::ExportTarget> out;
  out.reserve(plan.size());
  for (const PlannedFile& file : plan) {
    db::ExportTarget target;
    target.path = file.path;
    for (const std::string& t : file.tables)
      target.tables.push_back(db::relation_of_display_name(t, dialect));
    out.push_back(std::move(target));
  }
  return out;
}

std::optional<std::uint64_t> parse_chunk_size(std::string_view text) {
  // A leading plus is allowed, so " +500 " reads as 500. The trimmed temporary lives until the end
  // of this statement, and `value` holds a number rather than a view into it.
  const auto value = db::parse_int<std::uint64_t>(trimmed(text), db::PlusSign::Accepted);
  // Both ends are included: 1 and 1000000 pass, 0 and 1000001 do not. The test for a missing value
  // must come first, as the other two dereference it.
  if (!value || *value < 1 || *value > 1'000'000) return std::nullopt;
  return value;
}

// One table is named in quotes, any other number is counted; an empty selection reads "Exportar 0
// tabelas".
std::string export_title(const std::vector<std::string>& selected) {
  if (selected.size() == 1) return "Exportar \"" + selected.front() + "\"";
  return fmt::format("Exportar {} tabela{}", selected.size(), selected.size() == 1 ? "" : "s");
}

std::string export_start_label(std::size_t selected) {
  if (selected < 2) return "Exportar";
  return fmt::format("Exportar {} tabelas", selected);
}

std::string shown_file_name(const std::filesystem::path& path) {
  // The name's bytes pass through QString so that the result is always text that can be displayed,
  // even if the path held other bytes. Use it for showing, not for opening the file.
  return qs(path.filename().string()).toStdString();
}

std::string export_target_line(const std::vector<PlannedFile>& plan) {
  std::vector<std::string> names;
  for (const PlannedFile& f : plan)
    if (std::string n = shown_file_name(f.path); !n.empty()) names.push_back(std::move(n));
  // Reached for an empty plan and for one whose paths all lack a file name, since nameless paths
  // were skipped above.
  if (names.empty()) return "Nenhuma tabela selecionada";
  if (names.size() == 1) return "Arquivo: " + names.front();
  auto joined = [&](std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += (i ? ", " : "") + names[i];
    return out;
  };
  // Up to three names are listed in full. Five names a to e read "5 arquivos: a, b, c, … e mais
  // 2".
  if (names.size() <= 3) return fmt::format("{} arquivos: {}", names.size(), joined(names.size()));
  return fmt::format("{} arquivos: {}, … e mais {}", names.size(), joined(3), names.size() - 3);
}

std::optional<std::string> existing_files_text(std::size_t planned, std::size_t existing) {
  if (existing == 0) return std::nullopt;
  if (planned == 1) return "O arquivo já existe e será substituído";
  // Noun, both verbs and participle must agree in number: 1 of 3 gives "1 arquivo já existe e será
  // substituído", 2 of 3 gives "2 arquivos já existem e serão substituídos".
  const bool one = existing == 1;
  return fmt::format("{} arquivo{} já existe{} e {} substituído{}", existing, one ? "" : "s",
                     one ? "" : "m", one ? "será" : "serão", one ? "" : "s");
}

std::string export_summary_text(const db::ExportSummary& summary) {
  const std::size_t files = summary.files.size();
  // The table count appears only from two tables on: "1 linha em 1 arquivo", but "20 linhas de 3
  // tabelas em 3 arquivos".
  return fmt::format("{} linha{}{} em {} arquivo{}", format_thousands(summary.rows),
                     summary.rows == 1 ? "" : "s",
                     summary.tables >= 2 ? fmt::format(" de {} tabelas", summary.tables) : "",
                     files, files == 1 ? "" : "s");
}

ExportProgressTexts export_progress_texts(const std::vector<PlannedFile>& plan,
                                          std::uint64_t table_index, std::uint64_t rows_done,
                                          std::uint64_t rows_total) {
  // Flattens the plan into one entry per table, because `table_index` counts tables across files:
  // with {a, b} in one file and {c} in the next, index 2 is c in the second file. The pointers
  // refer into `plan` and are used only within this call.
  std::vector<std::pair<const std::string*, const std::filesystem::path*>> pairs;
  for (const PlannedFile& f : plan)
    for (const std::string& t : f.tables) pairs.emplace_back(&t, &f.path);
  ExportProgressTexts out;
  if (!pairs.empty()) {
    // An index past the end, such as one equal to the table count, shows the last table. The
    // subtraction cannot wrap because `pairs` is not empty here.
    const std::size_t current = std::min<std::uint64_t>(table_index, pairs.size() - 1);
    out.table_line = "Exportando \"" + *pairs[current].first + "\"";
    if (pairs.size() >= 2) out.position = fmt::format("tabela {} de {}", current + 1, pairs.size());
    out.file_name = shown_file_name(*pairs[current].second);
  }
  // Without a total there is nothing to divide by: the fraction stays 0 and the line shows only
  // the rows done.
  if (rows_total == 0) {
    out.rows_line = fmt::format("{} linha{}", format_thousands(rows_done), db::plural_s(rows_done));
  } else {
    // More rows than the total may arrive, and the cap keeps the fraction within its range: 50 of
    // 200 gives 0.25 and "25%", 120 of 100 gives 1 and "100%", though the line still shows both
    // counts.
    out.fraction = std::min(1.0f, static_cast<float>(rows_done) / static_cast<float>(rows_total));
    out.rows_line =
        fmt::format("{} de {} linha{} · {:.0f}%", format_thousands(rows_done),
                    format_thousands(rows_total), db::plural_s(rows_total), out.fraction * 100.0f);
  }
  return out;
}

ExportResultFiles export_result_files(const std::vector<std::filesystem::path>& files) {
  ExportResultFiles out;
  for (std::size_t i = 0; i < files.size() && i < 6; ++i)
    out.names.push_back(shown_file_name(files[i]));
  // Seven files show six names and "… e mais 1". The 6 here must match the loop's limit.
  if (files.size() >= 7) out.more = fmt::format("… e mais {}", files.size() - 6);
  // A bare file name has no parent, and an empty list has no first file; both leave `folder`
  // empty.
  if (!files.empty() && files.front().has_parent_path())
    out.folder = qs(files.front().parent_path().string()).toStdString();
  return out;
}

const std::vector<ExportFormatTexts>& export_format_texts() {
  // Built once on first use and kept for the whole run, so the references handed out by both
  // accessors stay valid.
  static const std::vector<ExportFormatTexts> kTexts = {
      {db::ExportFormat::Csv, "CSV", "csv", "Planilhas (Excel, Google Sheets, LibreOffice)"},
      {db::ExportFormat::Json, "JSON", "json", "Um array com um objeto por linha"},
      {db::ExportFormat::Jsonl, "JSONL", "jsonl",
       "Um objeto JSON por linha do arquivo (bom para streaming)"},
      {db::ExportFormat::Sql, "SQL", "sql", "Comandos INSERT para recriar os dados em outro banco"},
  };
  return kTexts;
}

const ExportFormatTexts& export_format_text(db::ExportFormat format) {
  for (const ExportFormatTexts& t : export_format_texts())
    if (t.format == format) return t;
  // A format missing from the table falls back to the first entry, CSV, so a valid reference is
  // returned in every case.
  return export_format_texts().front();
}

}  // namespace tavoln::ui
