// The export dialog's pure rules: the plan of files with its collisions, the chunk size
// check and the texts the dialog derives from the choices and from a run.
#include "screens/export_dialog/export_plan.h"

#include <gtest/gtest.h>

namespace tavoln::ui {
namespace {

using db::ExportFormat;

// Every plan built from this also carries an unchecked table, "fora", and a folder padded with
// blanks. The expected paths therefore prove two more rules each time: unchecked tables are left
// out, and the folder text is trimmed before the file names are joined to it.
ExportChoices multi(std::vector<std::string> checked, ExportFormat format, bool combined) {
  ExportChoices c;
  c.multiple = true;
  c.combined = combined;
  c.options.format = format;
  c.folder_text = "  /tmp/saida  ";
  for (std::string& n : checked) c.tables.push_back({std::move(n), false, true});
  c.tables.push_back({"fora", false, false});
  return c;
}

// Keeps the plan's order, so a comparison checks the sequence of the files as well as their names.
std::vector<std::string> paths(const std::vector<PlannedFile>& plan) {
  std::vector<std::string> out;
  for (const PlannedFile& f : plan) out.push_back(f.path.string());
  return out;
}

TEST(ExportFilePlan, OneFilePerTableOrOneCombinedFile) {
  // No combined name is set here, so the file falls back to tavoln_export plus the format's
  // extension. Its table list keeps the order of the choices.
  const auto json = plan_export_files(multi({"a", "b", "c"}, ExportFormat::Json, true));
  ASSERT_EQ(json.size(), 1u);
  EXPECT_EQ(json[0].tables, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(json[0].path, "/tmp/saida/tavoln_export.json");

  // CSV is always one file per table, combined or not.
  EXPECT_EQ(paths(plan_export_files(multi({"a", "b", "c"}, ExportFormat::Csv, true))),
            (std::vector<std::string>{"/tmp/saida/a.csv", "/tmp/saida/b.csv", "/tmp/saida/c.csv"}));

  // One checked table in combined mode: named after the table, the name field ignored.
  ExportChoices one = multi({"só"}, ExportFormat::Sql, true);
  one.name_text = "ignorado";
  EXPECT_EQ(paths(plan_export_files(one)), (std::vector<std::string>{"/tmp/saida/só.sql"}));

  // The combined name is trimmed and cleaned.
  ExportChoices named = multi({"a", "b"}, ExportFormat::Jsonl, true);
  named.name_text = "  vendas/2024 ";
  // Trimming and cleaning are separate steps: this call only trims and still returns the slash,
  // while the plan below turns it into an underscore for the path.
  EXPECT_EQ(combined_export_name(named), "vendas/2024");
  EXPECT_EQ(paths(plan_export_files(named)),
            (std::vector<std::string>{"/tmp/saida/vendas_2024.jsonl"}));

  // Single-table mode exports the dialog's table whatever is checked.
  ExportChoices single = multi({"a", "b"}, ExportFormat::Json, true);
  // Combined mode and the two checked tables stay set on purpose; turning off multiple has to
  // outrank both, so no combined name applies.
  single.multiple = false;
  single.table = "t";
  EXPECT_EQ(selected_export_tables(single), (std::vector<std::string>{"t"}));
  EXPECT_EQ(combined_export_name(single), std::nullopt);
  EXPECT_EQ(paths(plan_export_files(single)), (std::vector<std::string>{"/tmp/saida/t.json"}));
}

// Two planned files must not share a path, or one table's data would replace another's. The first
// table in the list keeps the plain name and later ones count from 2. In the second case the last
// "x" finds both "x" and "x (2)" taken, so it gets "x (3)".
TEST(ExportFilePlan, NamesThatCleanAlikeGetNumberedFiles) {
  EXPECT_EQ(paths(plan_export_files(multi({"a:b", "a/b", "a?b"}, ExportFormat::Csv, false))),
            (std::vector<std::string>{"/tmp/saida/a_b.csv", "/tmp/saida/a_b (2).csv",
                                      "/tmp/saida/a_b (3).csv"}));
  // A table already named like a numbered file pushes the counter on.
  EXPECT_EQ(paths(plan_export_files(multi({"x", "x (2)", "x"}, ExportFormat::Json, false))),
            (std::vector<std::string>{"/tmp/saida/x.json", "/tmp/saida/x (2).json",
                                      "/tmp/saida/x (3).json"}));
}

TEST(ExportTableChoices, EveryRowOfTheTableIsChecked) {
  // The incoming checked flag is discarded: "a" arrives checked and leaves unchecked. Names match
  // by exact case, so "T" stays off, while both "t" entries, the table and the view, are turned
  // on.
  const auto rows = export_table_choices(
      {{"a", false, true}, {"t", false, false}, {"T", true, false}, {"t", true, false}}, "t");
  EXPECT_EQ(rows,
            (std::vector<ExportTableChoice>{
                {"a", false, false}, {"t", false, true}, {"T", true, false}, {"t", true, true}}));
}

TEST(ExportChunkSize, DigitsWithinOneToAMillion) {
  // Blanks around the number, one leading plus and leading zeros are accepted. A grouping dot is
  // refused, even though the dialog's own texts write thousands that way. The long run of nines
  // does not fit in 64 bits and has to be refused, not wrapped into range.
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {"1", 1},
      {" 1000000 ", 1000000},
      {"+5", 5},
      {"0", std::nullopt},
      {"1000001", std::nullopt},
      {"-5", std::nullopt},
      {"1.000", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"++5", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"0007", 7},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_chunk_size(text), value) << text;
}

TEST(ExportTexts, TitleButtonAndTargetLine) {
  EXPECT_EQ(export_title({"clientes"}), "Exportar \"clientes\"");
  // Only a single table is named in the title; zero takes the counted form, unlike the button
  // label below, which drops the count for zero as for one.
  EXPECT_EQ(export_title({}), "Exportar 0 tabelas");
  EXPECT_EQ(export_title({"a", "b", "c"}), "Exportar 3 tabelas");
  EXPECT_EQ(export_start_label(0), "Exportar");
  EXPECT_EQ(export_start_label(1), "Exportar");
  EXPECT_EQ(export_start_label(3), "Exportar 3 tabelas");

  auto plan = [](std::vector<std::string> names) {
    std::vector<PlannedFile> out;
    for (auto& n : names) out.push_back({{n}, "/p/" + n});
    return out;
  };
  EXPECT_EQ(export_target_line({}), "Nenhuma tabela selecionada");
  EXPECT_EQ(export_target_line(plan({"a.csv"})), "Arquivo: a.csv");
  EXPECT_EQ(export_target_line(plan({"a.csv", "b.csv", "c.csv"})),
            "3 arquivos: a.csv, b.csv, c.csv");
  // At most three names are written out, and the rest are counted: 5 files less 3 named leaves 2.
  EXPECT_EQ(export_target_line(plan({"a.csv", "b.csv", "c.csv", "d.csv", "e.csv"})),
            "5 arquivos: a.csv, b.csv, c.csv, … e mais 2");

  // The arguments are the planned files and how many of them exist. A lone planned file is "O
  // arquivo", but one existing file among three is counted as "1 arquivo".
  EXPECT_EQ(existing_files_text(3, 0), std::nullopt);
  EXPECT_EQ(existing_files_text(1, 1), "O arquivo já existe e será substituído");
  EXPECT_EQ(existing_files_text(3, 1), "1 arquivo já existe e será substituído");
  EXPECT_EQ(existing_files_text(4, 3), "3 arquivos já existem e serão substituídos");
}

TEST(ExportTexts, SummaryLine) {
  // Each case holds rows, tables, files and the text. The tables are mentioned only when there is
  // more than one, whatever the number of files.
  const std::tuple<std::uint64_t, std::uint64_t, std::size_t, std::string> cases[] = {
      {1, 1, 1, "1 linha em 1 arquivo"},
      {12345, 3, 3, "12.345 linhas de 3 tabelas em 3 arquivos"},
      {0, 1, 1, "0 linhas em 1 arquivo"},
      {10, 4, 1, "10 linhas de 4 tabelas em 1 arquivo"},
  };
  for (const auto& [rows, tables, files, text] : cases) {
    db::ExportSummary s;
    s.rows = rows;
    s.tables = tables;
    s.files.assign(files, "/x/f.csv");
    EXPECT_EQ(export_summary_text(s), text);
  }
}

TEST(ExportTexts, ProgressFollowsTheRunsTablePairs) {
  const std::vector<PlannedFile> plan = {{{"a", "b", "c"}, "/out/tudo.json"},
                                         {{"d"}, "/out/d.json"}};
  // The index runs over the tables of all files in plan order: a is 0, b 1, c 2 and d 3. Index 2
  // is therefore the third of 4 and still belongs to the first file. With a total of 0 there is no
  // percentage and the bar stays at zero, which also avoids a division by zero.
  ExportProgressTexts t = export_progress_texts(plan, 2, 0, 0);
  EXPECT_EQ(t.table_line, "Exportando \"c\"");
  EXPECT_EQ(t.position, "tabela 3 de 4");
  EXPECT_EQ(t.file_name, "tudo.json");
  EXPECT_EQ(t.rows_line, "0 linhas");
  EXPECT_EQ(t.fraction, 0.0f);

  t = export_progress_texts(plan, 99, 1234, 5000);  // past the last pair: the last one
  EXPECT_EQ(t.table_line, "Exportando \"d\"");
  EXPECT_EQ(t.position, "tabela 4 de 4");
  EXPECT_EQ(t.file_name, "d.json");
  EXPECT_EQ(t.rows_line, "1.234 de 5.000 linhas · 25%");
  // 1234 / 5000 is 0.2468: the bar takes the exact fraction, while the text rounds it to 25%.
  EXPECT_FLOAT_EQ(t.fraction, 0.2468f);

  // More rows than the total can be reported. The count is shown as it is, but 7000 / 5000 is
  // capped at 1 so the bar and the percentage stop at full. A run with a single table has no
  // position to show.
  t = export_progress_texts({{{"só"}, "/out/só.csv"}}, 0, 7000, 5000);
  EXPECT_EQ(t.position, std::nullopt);
  EXPECT_EQ(t.rows_line, "7.000 de 5.000 linhas · 100%");
  EXPECT_EQ(t.fraction, 1.0f);

  // One row is singular, counted or as the total.
  EXPECT_EQ(export_progress_texts(plan, 0, 1, 0).rows_line, "1 linha");
  EXPECT_EQ(export_progress_texts(plan, 0, 1, 1).rows_line, "1 de 1 linha · 100%");
}

TEST(ExportTexts, ResultListsSixFilesThenTheRest) {
  std::vector<std::filesystem::path> files;
  for (int i = 1; i <= 6; ++i) files.push_back("/dados/saida/t" + std::to_string(i) + ".csv");
  // Six files is the limit itself: all are listed and there is no remainder line.
  ExportResultFiles r = export_result_files(files);
  EXPECT_EQ(r.names.size(), 6u);
  EXPECT_EQ(r.more, std::nullopt);
  EXPECT_EQ(r.folder, "/dados/saida");
  files.push_back("/dados/saida/t7.csv");
  // The seventh file is only counted, 7 - 6 = 1, and the first six names stay as they were.
  r = export_result_files(files);
  EXPECT_EQ(r.names.size(), 6u);
  EXPECT_EQ(r.names.back(), "t6.csv");
  EXPECT_EQ(r.more, "… e mais 1");
  // An empty list has no first file to take a folder from, and a bare file name has no parent
  // folder; both must be accepted as input.
  EXPECT_EQ(export_result_files({}).folder, "");
  EXPECT_EQ(export_result_files({"solto.csv"}).folder, "");
}

}  // namespace
}  // namespace tavoln::ui
