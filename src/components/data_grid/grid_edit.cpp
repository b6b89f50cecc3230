// Cell edit rules: refusals, the opening text, the commit and typed text.
#include "components/data_grid/grid_edit.h"

#include "components/data_grid/cell_display.h"
#include "components/grid_copy/cell_input.h"
#include "components/syntax/boundaries.h"

namespace tavoln::ui {

bool opens_in_window(std::string_view text) {
  // Characters are counted, not bytes: 200 two-byte letters take 400 bytes and still open inline,
  // while 201 characters do not.
  return text.find('\n') != std::string_view::npos || utf8_chars(text) > kInlineEditMaxChars;
}

std::expected<std::optional<EditOpening>, std::string> plan_cell_edit(
    const DataGridModel& model, RowRef row, std::size_t column,
    const std::optional<std::string>& typed, bool in_window) {
  if (!model.settings().editable) return std::nullopt;
  const bool row_exists = row.kind == RowRef::Kind::New ? row.index < model.new_row_count()
                                                        : row.index < model.loaded_row_count();
  // A row or column that does not exist also ends without a notice. The check must precede the
  // handle_at calls below, which need a valid index.
  if (!row_exists || column >= model.columns().size()) return std::nullopt;
  if (row.kind == RowRef::Kind::Loaded && model.deleted_rows().contains(model.handle_at(row.index)))
    return std::unexpected(kEditRefusedDeleted);
  const auto& meta = model.settings().column_meta;
  if (column >= meta.size() || !meta[column].editable) return std::unexpected(kEditRefusedColumn);
  EditOpening o;
  o.row = row;
  o.column = column;
  // A new row keeps the handle 0, which edit_still_in_place never compares.
  if (row.kind == RowRef::Kind::Loaded) o.handle = model.handle_at(row.index);
  o.value = model.effective_cell_value(row, column);
  // Only the head of a cut text is here: an edit from it would write the value back cut.
  if (o.value && db::is_cut_text(*o.value)) return std::unexpected(kEditRefusedCut);
  // Must follow the cut-text test: a cut text can be held as a blob too and would otherwise be
  // refused as binary.
  if (o.value && (std::holds_alternative<db::BlobValue>(o.value->v) ||
                  std::holds_alternative<db::BytesValue>(o.value->v)))
    return std::unexpected(kEditRefusedBinary);
  o.cell_text = o.value ? db::value_to_string(*o.value) : std::string();
  // The cell's own text decides, not the typed text, so typing over a 300-character value still
  // opens the window.
  o.window = in_window || opens_in_window(o.cell_text);
  o.column_name = model.columns()[column].name.str();
  o.type_text = model.columns()[column].type_name.str();
  // Typed text replaces the old content. Otherwise the window gets the exact text and the inline
  // editor its own form of the value.
  if (typed) o.editor_text = *typed;
  else o.editor_text = o.window ? o.cell_text : inline_editor_text(o.value);
  o.select_all = !o.window && !typed;
  return o;
}

bool edit_still_in_place(const DataGridModel& model, const EditOpening& opening) {
  const RowRef row = opening.row;
  const bool row_exists = row.kind == RowRef::Kind::New ? row.index < model.new_row_count()
                                                        : row.index < model.loaded_row_count();
  if (!row_exists || opening.column >= model.columns().size() ||
      model.columns()[opening.column].hidden)
    return false;
  if (row.kind == RowRef::Kind::Loaded && model.handle_at(row.index) != opening.handle)
    return false;
  // Compares the optionals, so a cell opened as DEFAULT matches only while it still has no value.
  return model.effective_cell_value(row, opening.column) == opening.value;
}

void record_cell_text(DataGridModel& model, RowRef row, std::size_t column, std::string_view text) {
  const auto& meta = model.settings().column_meta;
  // A column without metadata is parsed with the input kind a default ColumnMeta has.
  const db::TypeAffinity kind =
      column < meta.size() ? meta[column].input_kind : ColumnMeta{}.input_kind;
  // Only new rows reset on empty text; in a loaded row it goes through parse_cell_input.
  if (text.empty() && row.kind == RowRef::Kind::New) {
    model.reset_new_row_cell(row.index, column);
    return;
  }
  model.set_pending_edit(row, column, parse_cell_input(text, kind));
}

bool commit_inline_text(DataGridModel& model, const EditOpening& opening, std::string_view text) {
  // Compared with the value from the opening, so unchanged text leaves no pending edit.
  if (inline_edit_unchanged(opening.value, text)) return false;
  record_cell_text(model, opening.row, opening.column, text);
  return true;
}

namespace {

// Covers U+0000 to U+001F and U+007F to U+009F, so the characters for Tab, Enter, Escape and
// Delete start no edit.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

}  // namespace

bool starts_typed_edit(std::string_view typed, bool input_method_commit) {
  if (typed.empty()) return false;
  for (std::size_t i = 0; i < typed.size();) {
    std::size_t len = 0;
    // The decoding comes first because it sets len. A length of 0 would never advance i, so it
    // ends the loop.
    if (is_control(decode_utf8(typed, i, len)) || len == 0) return false;
    i += len;
  }
  // A letter followed by a combining accent is one grapheme and passes; "ab" passes only as an
  // input method's commit.
  return input_method_commit || next_grapheme_boundary(typed, 0) == typed.size();
}

std::optional<CellTarget> type_to_edit_cell(const DataGridModel& model) {
  const auto& sel = model.selection();
  if (!sel) return std::nullopt;
  const GridShape shape = model.shape();
  if (const auto target = selection_target(sel, shape); target && spans_whole_lines(*target))
    return std::nullopt;
  if (sel->active.row >= shape.total_rows() || sel->active.column >= shape.column_count)
    return std::nullopt;
  return CellTarget{shape.row_ref(sel->active.row), sel->active.column};
}

}  // namespace tavoln::ui
