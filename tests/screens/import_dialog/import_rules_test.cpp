// The import dialog's pure rules: file names, sizes, name clashes, the summary line, the
// column mapping with its summary, and the texts of preview cells.
#include "screens/import_dialog/import_rules.h"

#include <gtest/gtest.h>

#include <limits>

#include "db/base/overloaded.h"

namespace tavoln::ui {
namespace {

// The extension is read from the last path component and matched without regard to case. A name
// that is nothing but a dot and letters, such as /d/.csv, has no extension, and neither does
// /d/csv, so both give no format. A stray non-UTF-8 byte inside the extension must simply fail to
// match. With two dots the last one counts: a.tar.sql is a script.
TEST(ImportFiles, FormatFromTheExtension) {
  struct Case {
    const char* path;
    std::optional<db::ImportFormat> format;
  } cases[] = {
      {"/d/DADOS.CSV", db::ImportFormat::Csv},
      {"pedidos.Json", db::ImportFormat::Json},
      {"/x/log.JSONL", db::ImportFormat::Jsonl},
      {"script.sql", db::ImportFormat::Sql},
      {"/d/notas.txt", std::nullopt},
      {"/d/csv", std::nullopt},
      {"/d/.csv", std::nullopt},
      {"/d/..", std::nullopt},
      {"/d/pasta/", std::nullopt},
      {"/d/a.c\xffsv", std::nullopt},
      {"/d/a.tar.sql", db::ImportFormat::Sql},
  };
  for (const Case& c : cases) EXPECT_EQ(import_format_from_path(c.path), c.format) << c.path;
}

// The table name comes from the file name without its extension, with spaces and hyphens turned
// into underscores and outer spaces dropped. Accented letters are kept. A name of spaces alone
// leaves nothing, so the fallback importacao is used; .csv has no extension to remove, so its dot
// becomes an underscore and the result is _csv.
TEST(ImportFiles, DefaultTableNameAndRefusal) {
  struct Case {
    const char* path;
    const char* table;
  } cases[] = {
      {"/d/Vendas 2024.csv", "Vendas_2024"}, {"/d/relatório-final.json", "relatório_final"},
      {"/d/  .csv", "importacao"},           {"/d/.csv", "_csv"},
      {"/d/clientes", "clientes"},           {"/d/ çé 1.sql ", "çé_1"},
  };
  for (const Case& c : cases) EXPECT_EQ(table_name_from_path(c.path), c.table) << c.path;
  // The message quotes only the last path component, not the folder.
  EXPECT_EQ(unsupported_file_message("/home/u/notas.txt"),
            "\"notas.txt\" não pode ser importado: use um arquivo .csv, .json, .jsonl ou .sql");
  // A file called just .csv is refused too, in line with the format rule that sees no extension in
  // it.
  EXPECT_EQ(unsupported_file_message("/home/u/.csv"),
            "\".csv\" não pode ser importado: use um arquivo .csv, .json, .jsonl ou .sql");
}

// The unit is chosen from the byte count before rounding. 1048575 bytes is still under 1 MB, so it
// is divided by 1024, gives 1023.999 and prints as 1024.0 KB; one byte more switches to 1.0 MB. In
// the last case 104858 / 1048576 is just over 0.1, hence 5.1 MB.
TEST(ImportRules, FileSizeAndPlaces) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {{0, "0 B"},
               {1023, "1023 B"},
               {1024, "1.0 KB"},
               {1536, "1.5 KB"},
               {1048575, "1024.0 KB"},
               {1048576, "1.0 MB"},
               {5 * 1048576 + 104858, "5.1 MB"}};
  for (const Case& c : cases) EXPECT_EQ(format_file_size(c.bytes), c.text) << c.bytes;
  EXPECT_EQ(file_name_text("/home/u/dados.csv"), "dados.csv");
  EXPECT_EQ(parent_folder_text("/home/u/dados.csv"), "/home/u");
  // A bare file name has no folder part, and the text is then empty rather than a dot.
  EXPECT_EQ(parent_folder_text("dados.csv"), "");
}

// The typed name is trimmed before it is compared. In aÇão the first letter would match by ASCII
// folding, but Ç and ç are different bytes, so the name counts as free.
TEST(ImportRules, NameTakenComparesAsciiLettersOnlyWithoutCase) {
  const std::vector<std::string> tables = {"clientes", "Ação"};
  EXPECT_TRUE(table_name_taken(tables, "  CLIENTES "));
  EXPECT_TRUE(table_name_taken(tables, "aÇão") == false);  // non-ASCII compared exactly
  EXPECT_TRUE(table_name_taken(tables, "Ação"));
  EXPECT_FALSE(table_name_taken(tables, "clientes2"));
  // The lookup returns the spelling held in the list, not the one asked for, so later steps
  // address the table by its existing name.
  EXPECT_EQ(find_table(tables, "CLIENTES"), "clientes");
}

// Builds an engine result with just the fields the summary reads: row counts per table for data
// files, a command count for scripts, and the errors for both.
db::ImportResult result(std::vector<db::TableImportCount> tables, std::uint64_t commands = 0,
                        std::uint64_t errors = 0) {
  db::ImportResult r;
  r.tables = std::move(tables);
  r.commands = commands;
  r.error_count = errors;
  return r;
}

// What the caption promises before a script runs holds for the engine: MySQL and MariaDB keep
// what ran up to a structure command, the others roll the whole script back.
TEST(ImportRules, ScriptCaptionSaysWhatAFailureLeaves) {
  // Exactly one of the two promises may appear for a given engine, so each case checks that one
  // phrase is present and the other absent. The closing sentence is common to all three.
  struct Case {
    db::DbKind kind;
    bool all_or_nothing;
  } cases[] = {
      {db::DbKind::Sqlite, true}, {db::DbKind::Postgres, true}, {db::DbKind::Mysql, false}};
  for (const Case& c : cases) {
    const std::string text = sql_script_caption(c.kind);
    SCOPED_TRACE(text);
    EXPECT_EQ(text.find("nada do script fica no banco") != std::string::npos, c.all_or_nothing);
    EXPECT_EQ(text.find("confirmam a transação na hora") != std::string::npos, !c.all_or_nothing);
    EXPECT_TRUE(text.ends_with("BEGIN/COMMIT do arquivo são ignorados."));
  }
}

TEST(ImportRules, SummaryLine) {
  using R = db::ImportResult;
  // Data files sum their rows over the tables: 1000 + 234 prints as 1.234 with the Portuguese
  // thousands dot. One table is quoted by name, any other number is given as a count. Singular or
  // plural follows the row total, so 1 + 0 rows in two tables is still 1 linha importada. A script
  // reports its commands instead, and the error part is left out at zero.
  struct Case {
    R result;
    db::ImportFormat format;
    const char* text;
  } cases[] = {
      {result({{"clientes", 1, true}}), db::ImportFormat::Csv, "1 linha importada em \"clientes\""},
      {result({{"a", 1000, false}, {"b", 234, true}}, 0, 3), db::ImportFormat::Json,
       "1.234 linhas importadas em 2 tabelas · 3 com erro"},
      {R{}, db::ImportFormat::Jsonl, "0 linhas importadas em 0 tabelas"},
      {result({{"a", 1, false}, {"b", 0, true}}), db::ImportFormat::Json,
       "1 linha importada em 2 tabelas"},
      {result({}, 1), db::ImportFormat::Sql, "1 comando executado"},
      {result({}, 12, 1), db::ImportFormat::Sql, "12 comandos executados · 1 com erro"},
  };
  for (const Case& c : cases) EXPECT_EQ(import_summary_text(c.result, c.format), c.text);
}

// Each count agrees with its noun: a row ("linha") is feminine, a statement masculine.
TEST(ImportRules, CountTextsAgreeWithTheirNouns) {
  // Noun, participle and verb change together: the format picks linha or comando, and the count
  // picks singular or plural.
  struct Skipped {
    std::uint64_t count;
    db::ImportFormat format;
    const char* text;
  } skipped[] = {
      {1, db::ImportFormat::Csv, "1 linha com erro foi pulada"},
      {2, db::ImportFormat::Json, "2 linhas com erro foram puladas"},
      {1234, db::ImportFormat::Jsonl, "1.234 linhas com erro foram puladas"},
      {1, db::ImportFormat::Sql, "1 comando com erro foi pulado"},
      {7, db::ImportFormat::Sql, "7 comandos com erro foram pulados"},
  };
  for (const Skipped& c : skipped) EXPECT_EQ(skipped_errors_text(c.count, c.format), c.text);
  // The noun is written once, in whichever part comes first. With 1 short and 2000 long rows the
  // second part is just 2.000 com mais; with no short rows the long part takes over the whole
  // sentence. No ragged rows give an empty text.
  struct Ragged {
    std::uint64_t short_rows, long_rows;
    const char* text;
  } ragged[] = {
      {3, 1, "3 linhas com menos campos que o cabeçalho; 1 com mais"},
      {1, 2000, "1 linha com menos campos que o cabeçalho; 2.000 com mais"},
      {0, 1, "1 linha com mais campos que o cabeçalho"},
      {2, 0, "2 linhas com menos campos que o cabeçalho"},
      {0, 0, ""},
  };
  for (const Ragged& c : ragged) EXPECT_EQ(ragged_rows_text(c.short_rows, c.long_rows), c.text);
  EXPECT_EQ(decimal_comma_text({"preco"}),
            "Números com vírgula decimal lidos como números em \"preco\"");
  // Names are joined by commas, with e before the last one.
  EXPECT_EQ(decimal_comma_text({"a", "b", "c"}),
            "Números com vírgula decimal lidos como números em \"a\", \"b\" e \"c\"");
}

// Turns a mapping into a short text, so that whole lists can be compared and printed on failure.
// std::visit needs a handler for each alternative and one common return type, which is why the
// fixed texts are wrapped in std::string.
std::string shown(const ColumnMapping& m) {
  return std::visit(
      db::Overloaded{[](const column_mapping::NewColumn& n) { return "new " + n.type_name; },
                     [](const column_mapping::Column& c) { return "-> " + c.target; },
                     [](const column_mapping::Ignored&) { return std::string("ignored"); },
                     [](const column_mapping::Unresolved&) { return std::string("?"); }},
      m);
}

// Covers how each file column finds its destination: by name without regard to case (EMAIL goes to
// email), by position when a CSV file has no header, or not at all.
TEST(ImportRules, ColumnMappingByTargetChoice) {
  db::PreviewTable file;
  file.columns = {"id", "EMAIL", "extra"};
  file.column_types = {"INTEGER", "TEXT", "REAL"};
  // Same three columns under generated names, as a CSV file without a header has them; those names
  // match nothing in the target tables.
  db::PreviewTable headless = file;
  headless.columns = {"coluna_1", "coluna_2", "coluna_3"};
  // A table that brings its own name, which equals clientes apart from case.
  db::PreviewTable named = file;
  named.name = "Clientes";
  const std::vector<std::string> tables = {"clientes", "codigos"};
  using Columns = std::optional<std::pair<std::string, std::vector<std::string>>>;
  // Target columns travel with the name of the table they were read from. When that name is not
  // the chosen target the mapping stays unresolved, so columns left from an earlier choice are not
  // applied to the new one.
  const Columns clientes =
      std::pair{std::string("clientes"), std::vector<std::string>{"id", "email"}};
  const Columns codigos =
      std::pair{std::string("codigos"), std::vector<std::string>{"codigo", "descricao"}};
  // The mapped texts use the notation of shown(). By position, codigos has two columns for three
  // in the file: the first two are paired in order and the third is ignored, giving 2 de 3.
  struct Case {
    const char* what;
    const db::PreviewTable* table;
    bool new_table;
    std::optional<std::string> target;
    Columns columns;
    bool header;
    std::vector<std::string> mapped;
    std::optional<std::string> summary;
    bool warning;
    db::ImportFormat format = db::ImportFormat::Csv;
  } cases[] = {
      {"new table",
       &file,
       true,
       std::nullopt,
       std::nullopt,
       true,
       {"new INTEGER", "new TEXT", "new REAL"},
       std::nullopt,
       false},
      {"columns still loading",
       &file,
       false,
       "clientes",
       std::nullopt,
       true,
       {"?", "?", "?"},
       std::nullopt,
       false},
      {"columns of another table",
       &file,
       false,
       "clientes",
       codigos,
       true,
       {"?", "?", "?"},
       std::nullopt,
       false},
      {"by name",
       &file,
       false,
       "clientes",
       clientes,
       true,
       {"-> id", "-> email", "ignored"},
       "2 de 3 colunas do arquivo entram na tabela · as outras são ignoradas",
       false},
      {"by position without header",
       &headless,
       false,
       "codigos",
       codigos,
       false,
       {"-> codigo", "-> descricao", "ignored"},
       "2 de 3 colunas do arquivo entram na tabela · as outras são ignoradas",
       false},
      {"nothing matches",
       &headless,
       false,
       "clientes",
       clientes,
       true,
       {"ignored", "ignored", "ignored"},
       "Nenhuma coluna do arquivo existe na tabela de destino",
       true},
      // JSON fields carry their names: the header choice, kept from a CSV file, is not theirs.
      {"JSON without header by name",
       &file,
       false,
       "clientes",
       clientes,
       false,
       {"-> id", "-> email", "ignored"},
       "2 de 3 colunas do arquivo entram na tabela · as outras são ignoradas",
       false,
       db::ImportFormat::Json},
      {"JSON Lines without header by name",
       &file,
       false,
       "codigos",
       codigos,
       false,
       {"ignored", "ignored", "ignored"},
       "Nenhuma coluna do arquivo existe na tabela de destino",
       true,
       db::ImportFormat::Jsonl},
      {"a named table that exists",
       &named,
       false,
       std::nullopt,
       std::nullopt,
       true,
       {"?", "?", "?"},
       std::nullopt,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Target and columns are passed by address, so the case they belong to has to outlive the
    // call.
    const auto m =
        column_mappings({c.table, &tables, c.new_table, &c.target, &c.columns, c.header, c.format});
    std::vector<std::string> got;
    for (const ColumnMapping& x : m) got.push_back(shown(x));
    EXPECT_EQ(got, c.mapped);
    // There is no summary for a new table or while columns are unresolved; the warning flag is
    // checked only when a summary exists.
    const auto s = mapping_summary(m);
    EXPECT_EQ(s ? std::optional(s->text) : std::nullopt, c.summary);
    if (s) {
      EXPECT_EQ(s->warning, c.warning);
    }
  }
  // One of one column: singular.
  const std::vector<ColumnMapping> one = {column_mapping::Column{"id"}};
  EXPECT_EQ(mapping_summary(one)->text, "1 de 1 coluna do arquivo entra na tabela");
}

// A preview cell is one short line. Tab, line break and DEL each become a space, even at the end,
// and long text is cut at 80 characters. Reals print without a trailing .0 or an exponent, while a
// numeric keeps its own digits, more than a double could hold. Bytes show only their size: 2048 /
// 1024 is 2.0 KB.
TEST(ImportRules, PreviewCellTexts) {
  using V = db::ImportValue;
  struct Case {
    V value;
    std::string text;
  } cases[] = {
      {V::null(), "NULL"},
      {V::integer(-42), "-42"},
      {V::real(2.0), "2"},
      {V::real(0.1), "0.1"},
      {V::real(1e20), "100000000000000000000"},
      {V::numeric("12345678901234567890.5"), "12345678901234567890.5"},
      {V::of_text("a\tb\nc\x7f"), "a b c "},
      {V::of_text(std::string(200, 'x')), std::string(80, 'x')},
      {V::of_text("ção"), "ção"},
      {V::bytes(std::string(2048, '\0')), "BLOB · 2.0 KB"},
  };
  for (const Case& c : cases) EXPECT_EQ(preview_cell_text(c.value), c.text);
}

// The fraction is rows done over the total. A zero total gives 0 instead of dividing, and 9 of 4
// would be 2.25 but is capped at 1. Zero takes the plural noun.
TEST(ImportRules, ProgressCountsAndFraction) {
  EXPECT_EQ(count_with_unit(0, db::ImportFormat::Csv), "0 linhas");
  EXPECT_EQ(count_with_unit(1, db::ImportFormat::Csv), "1 linha");
  EXPECT_EQ(count_with_unit(120000, db::ImportFormat::Jsonl), "120.000 linhas");
  EXPECT_EQ(count_with_unit(2, db::ImportFormat::Sql), "2 comandos");
  EXPECT_EQ(progress_fraction(0, 0), 0.0f);
  EXPECT_EQ(progress_fraction(3, 4), 0.75f);
  EXPECT_EQ(progress_fraction(9, 4), 1.0f);
}

}  // namespace
}  // namespace tavoln::ui
