// The rules of a cell edit without any widget: whether a cell may be edited and how its editor
// opens (inline, or in the long value editor for long or multi-line text), how committed text
// becomes a pending edit, and which typed text starts an edit. The grid's editor
// (grid_editor.h) applies them on the UI thread.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "components/data_grid/grid_model.h"

namespace tavoln::ui {

inline constexpr const char* kEditRefusedDeleted = "A linha está marcada para exclusão";
inline constexpr const char* kEditRefusedColumn =
    "Esta coluna não pode ser editada aqui (BLOB ou coluna gerada)";
inline constexpr const char* kEditRefusedCut =
    "Texto longo demais para editar aqui: só o começo dele foi lido";
inline constexpr const char* kEditRefusedBinary =
    "Conteúdo binário: use \"Carregar de arquivo…\" no menu da célula (botão direito)";

// Longer single-line texts open in the long value editor.
inline constexpr std::size_t kInlineEditMaxChars = 200;

// How an edit of one cell opens.
struct EditOpening {
  RowRef row;
  std::size_t column = 0;
  RowHandle handle = 0;                // a loaded row's handle, to notice it moved
  std::optional<db::CellValue> value;  // the cell's effective value (none: DEFAULT)
  std::string cell_text;               // value_to_string of it ("" for NULL and DEFAULT)
  std::string editor_text;             // what the editor starts with
  bool window = false;                 // the long value editor, else the inline one
  bool select_all = false;             // inline, opened without typed text
  std::string column_name;
  std::string type_text;
};

// Whether a cell's text needs the long value editor: a line feed (a lone CR does not count)
// or more than 200 characters.
bool opens_in_window(std::string_view text);

// The opening of an edit, or the refusal's notice text. Nothing (and no notice) in a grid
// that is not editable.
std::expected<std::optional<EditOpening>, std::string> plan_cell_edit(
    const DataGridModel& model, RowRef row, std::size_t column,
    const std::optional<std::string>& typed, bool in_window);

// Whether the edited cell is still where the edit opened it: its row and column exist, the
// column is shown, the same loaded row is at that place and the cell still holds the opening
// value. An edit that fails this would write into another row.
bool edit_still_in_place(const DataGridModel& model, const EditOpening& opening);

// Records committed text as the cell's pending edit, parsed by the column's input kind; the
// empty text in a new row makes the cell DEFAULT again. The caller sends EditsChanged.
void record_cell_text(DataGridModel& model, RowRef row, std::size_t column, std::string_view text);

// An inline edit's commit: nothing when the editor still holds the cell's own text as the
// inline editor shows it, so opening a NULL cell (or one with a lone CR) and leaving it records
// nothing. True when something was recorded.
bool commit_inline_text(DataGridModel& model, const EditOpening& opening, std::string_view text);

// Typed text that starts an edit: one character (a grapheme) that is no control character.
// An input method's commit may hold several characters (a composed word).
bool starts_typed_edit(std::string_view typed, bool input_method_commit);

// The cell that typing edits now: a selection that is not a whole row, a whole column or
// everything, with its active cell inside the grid.
std::optional<CellTarget> type_to_edit_cell(const DataGridModel& model);

}  // namespace tavoln::ui
