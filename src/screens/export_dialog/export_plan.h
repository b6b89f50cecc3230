// The export dialog's choices as plain values and the pure rules over them: which tables go
// out, the file names and the plan of target files, the chunk size check, and every text the
// dialog derives (title, button, target line, progress and result lines). Used by the dialog's
// model and views; pure, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/export/file_name.h"
#include "db/export/options.h"
#include "db/sql/dialect.h"

namespace tavoln::ui {

// One row of the checklist: a table or view of the workspace's list.
struct ExportTableChoice {
  std::string name;
  bool is_view = false;
  bool checked = false;
  friend bool operator==(const ExportTableChoice&, const ExportTableChoice&) = default;
};

// The choices the dialog holds while it is idle.
struct ExportChoices {
  std::string table;  // exported alone while `multiple` is false
  std::vector<ExportTableChoice> tables;
  bool multiple = false;
  bool combined = false;
  bool advanced_open = false;
  db::ExportOptions options;
  std::string folder_text;
  std::string name_text = "tavoln_export";
  std::string filter_text;
  std::string chunk_text = "1000";
};

// The checklist rows of `tables` for the workspace's list; `table` checks its rows.
std::vector<ExportTableChoice> export_table_choices(const std::vector<ExportTableChoice>& listed,
                                                    std::string_view table);

std::vector<std::string> selected_export_tables(const ExportChoices& choices);
// The combined file's trimmed name, only when one file will hold several tables.
std::optional<std::string> combined_export_name(const ExportChoices& choices);
using db::sanitize_file_name;

// The folder the field names: its text trimmed, every other byte kept.
std::filesystem::path export_folder_path(std::string_view folder_text);

// A planned file with the tables as the workspace lists them.
struct PlannedFile {
  std::vector<std::string> tables;
  std::filesystem::path path;
  friend bool operator==(const PlannedFile&, const PlannedFile&) = default;
};
// Reads the choices only; touches no file.
std::vector<PlannedFile> plan_export_files(const ExportChoices& choices);
// The job's targets: each listed name as the relation it means in `dialect`.
std::vector<db::ExportTarget> export_targets(const std::vector<PlannedFile>& plan,
                                             db::DbKind dialect);

// The chunk field as a row count in 1 .. 1000000; none when it is not one.
std::optional<std::uint64_t> parse_chunk_size(std::string_view text);

// Header, start button and the line of planned file names.
std::string export_title(const std::vector<std::string>& selected);
std::string export_start_label(std::size_t selected);
std::string export_target_line(const std::vector<PlannedFile>& plan);
// What the form says about planned files that exist already; none when none does.
std::optional<std::string> existing_files_text(std::size_t planned, std::size_t existing);

// The line of a finished export.
std::string export_summary_text(const db::ExportSummary& summary);

// What the progress view shows for the counters of a run over `plan`.
struct ExportProgressTexts {
  std::string table_line;               // Exportando "t"
  std::optional<std::string> position;  // tabela 2 de 3, for runs of two or more tables
  std::string file_name;
  std::string rows_line;
  float fraction = 0;  // 0 .. 1
};
ExportProgressTexts export_progress_texts(const std::vector<PlannedFile>& plan,
                                          std::uint64_t table_index, std::uint64_t rows_done,
                                          std::uint64_t rows_total);

// The result view's list: at most six file names, "… e mais {}", then the first file's folder.
struct ExportResultFiles {
  std::vector<std::string> names;
  std::optional<std::string> more;
  std::string folder;
};
ExportResultFiles export_result_files(const std::vector<std::filesystem::path>& files);

// The last path component as text; empty when the path has none.
std::string shown_file_name(const std::filesystem::path& path);

// Card names, extensions and descriptions of the four formats, in card order.
struct ExportFormatTexts {
  db::ExportFormat format;
  const char* card;
  const char* extension;
  const char* description;
};
const std::vector<ExportFormatTexts>& export_format_texts();
const ExportFormatTexts& export_format_text(db::ExportFormat format);

}  // namespace tavoln::ui
