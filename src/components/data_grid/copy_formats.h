// What the data grid puts on the clipboard: a target's cells as tab-separated text (with or
// without a header row), JSON, a Markdown table or SQL INSERT statements; one column's values
// as an SQL IN list; column names. The *_text functions build the text and the notice without
// touching the clipboard; the others write one plain-text item and send the notice through
// the grid's events. UI thread only, but for copy_text_of and copy_losses_text (any thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/data_grid/grid_model.h"

namespace tavoln::ui {

enum class CopyFormat : std::uint8_t { Tsv, TsvWithHeader, Json, Markdown, SqlInsert };

struct TargetCells {
  std::vector<RowRef> rows;  // display order
  std::vector<std::size_t> columns;
};

TargetCells target_rows_and_columns(const DataGridModel& grid, const GridTarget& target);
// The effective values (pending edits first); a cell without a value is NULL.
std::vector<std::vector<db::CellValue>> target_values(const DataGridModel& grid,
                                                      const std::vector<RowRef>& rows,
                                                      const std::vector<std::size_t>& columns);

std::string cell_json_value(const db::CellValue& value);
// Appends one object: `indent` then two spaces before each key, `indent` before the "}".
void write_json_row(std::string& out, const std::vector<std::string>& names,
                    const std::vector<db::CellValue>& values, std::string_view indent);

struct CopyText {
  std::string text;
  Notice notice;
};

CopyText copy_selection_text(const DataGridModel& grid, CopyFormat format,
                             const GridTarget& target);

// What a copy's text is made of, read from the grid or from a snapshot of it.
struct CopyInput {
  std::vector<std::string> names;                  // of the target's columns
  std::vector<std::vector<db::CellValue>> values;  // per target row, per column
  db::DbKind dialect = db::DbKind::Sqlite;
  std::optional<db::SharedText> table_name;
  std::string notice;  // copy_notice_base's text
};
// The text in `format` and its notice; any thread.
CopyText copy_text_of(const CopyInput& in, CopyFormat format, const GridTarget& target);
// "Valor copiado", "3 linhas copiadas"...: what a copy of the cells says, before its format.
std::string copy_notice_base(const DataGridModel& grid, const GridTarget& target,
                             const TargetCells& cells);
// ", mas 2 textos longos foram copiados só em parte", or empty for none.
std::string copy_losses_text(std::size_t partial_texts);
// None when the target has no column.
std::optional<CopyText> copy_as_in_list_text(const DataGridModel& grid, const GridTarget& target);

// One plain-text clipboard item.
void write_clipboard_text(std::string_view text);

void copy_selection_as(const DataGridModel& grid, CopyFormat format, const GridTarget& target);
void copy_as_in_list(const DataGridModel& grid, const GridTarget& target);
void copy_column_name(const DataGridModel& grid, std::size_t column);
void copy_column_names(const DataGridModel& grid);

}  // namespace tavoln::ui
