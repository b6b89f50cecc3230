// The import dialog's pure rules: what a file's name says (format, default table name, the
// refusal text), name comparisons against the database's tables, the summary of a finished
// import, the column mapping of the preview, and the texts of sizes and cells. Used by the
// dialog's model and views; pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/import/import_preview.h"
#include "db/import/import_types.h"
#include "db/sql/dialect.h"
#include "tabs/import_files.h"

namespace tavoln::ui {

// The path without its last component, as text; empty without one.
std::string parent_folder_text(std::string_view path);
// "{} B", "{:.1} KB", "{:.1} MB" in steps of 1024.
std::string format_file_size(std::uint64_t bytes);

// The first entry of `tables` equal to `name`, ASCII letters compared without regard to case.
std::optional<std::string> find_table(const std::vector<std::string>& tables,
                                      std::string_view name);
// `name`, trimmed of white space at both ends, names one of `tables`.
bool table_name_taken(const std::vector<std::string>& tables, std::string_view name);

// The line under an SQL script's preview: what a failed command leaves in the database. MySQL
// and MariaDB commit each structure command at once, so the script is not all or nothing.
std::string sql_script_caption(db::DbKind kind);

// "1.234 linhas importadas em 2 tabelas · 3 com erro", "1 comando executado".
std::string import_summary_text(const db::ImportResult& result, db::ImportFormat format);
// "3 linhas com menos campos que o cabeçalho; 1 com mais"; empty when both are 0.
std::string ragged_rows_text(std::uint64_t short_rows, std::uint64_t long_rows);
// "Números com vírgula decimal lidos como números em "preco" e "peso"".
std::string decimal_comma_text(const std::vector<std::string>& columns);
// "2 linhas com erro foram puladas", "1 comando com erro foi pulado".
std::string skipped_errors_text(std::uint64_t count, db::ImportFormat format);

// Where one file column of the shown preview table goes.
namespace column_mapping {
struct NewColumn {
  std::string type_name;
};
struct Column {
  std::string target;
};
struct Ignored {};
struct Unresolved {};
}  // namespace column_mapping
using ColumnMapping = std::variant<column_mapping::NewColumn, column_mapping::Column,
                                   column_mapping::Ignored, column_mapping::Unresolved>;

// What the mappings are worked out from.
struct MappingInputs {
  const db::PreviewTable* table = nullptr;
  const std::vector<std::string>* tables = nullptr;  // the database's tables
  bool new_table = true;
  const std::optional<std::string>* target_table = nullptr;
  // The loaded target's name and its writable columns.
  const std::optional<std::pair<std::string, std::vector<std::string>>>* target_columns = nullptr;
  bool header = true;
  db::ImportFormat format = db::ImportFormat::Csv;
};
std::vector<ColumnMapping> column_mappings(const MappingInputs& in);

// The line under the grid: a note, or the warning that no column matches; none when no
// column is matched nor ignored.
struct MappingSummary {
  std::string text;
  bool warning = false;
};
std::optional<MappingSummary> mapping_summary(const std::vector<ColumnMapping>& mappings);

// A preview cell's text: NULL, numbers, at most 80 characters of text with control
// characters as spaces, "BLOB · {}" with the size.
std::string preview_cell_text(const db::ImportValue& value);

// Texts of the format cards: name, extension and description.
struct FormatTexts {
  db::ImportFormat format;
  const char* name;
  const char* extension;
  const char* description;
};
inline constexpr FormatTexts kFormatTexts[] = {
    {db::ImportFormat::Csv, "CSV", "csv",
     "Uma linha por registro, colunas separadas por um delimitador"},
    {db::ImportFormat::Json, "JSON", "json",
     "Um array de objetos, ou um objeto com um array por tabela"},
    {db::ImportFormat::Jsonl, "JSONL", "jsonl",
     "Um objeto JSON por linha (a chave \"_table\" escolhe a tabela)"},
    {db::ImportFormat::Sql, "SQL", "sql", "Um script (CREATE, INSERT...) executado no banco"},
};
const FormatTexts& format_texts(db::ImportFormat format);

// "Auto", "Utf8", "Windows1252", "Utf16Le", "Utf16Be": the end of an encoding chip's id.
std::string_view encoding_variant_name(db::ImportEncoding encoding);
// "UTF-8", "Windows-1252 (ANSI)", "UTF-16 LE", "UTF-16 BE", "Automática".
std::string encoding_label(db::ImportEncoding encoding);

// "1 linha", "1.234 linhas", "2 comandos": a count with the unit of the format.
std::string count_with_unit(std::uint64_t count, db::ImportFormat format);
// The share of the file done, within 0..1 (0 while the total is 0).
float progress_fraction(std::uint64_t done, std::uint64_t total);

}  // namespace tavoln::ui
