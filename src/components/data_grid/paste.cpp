// Paste into the grid.
#include "components/data_grid/paste.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>

#include <QClipboard>
#include <QGuiApplication>

#include "components/grid_copy/cell_input.h"
#include "components/grid_copy/input_check.h"
#include "components/grid_copy/tsv.h"
#include "components/ui/builders.h"
#include "db/base/ascii.h"
#include "db/base/messages.h"

namespace tavoln::ui {

namespace {

// Only the haystack is folded, so `needle` must already be in upper case. Non-ASCII letters are
// compared as they are.
bool contains_ascii_upper(std::string_view haystack, std::string_view needle) {
  return db::ascii_upper(haystack).find(needle) != std::string::npos;
}

// What one paste did, summed over its cells. Cells skipped because they are not editable or belong
// to a deleted row are counted nowhere. `ambiguous_message` is set whenever `ambiguous` is above
// zero, and the report functions dereference it on that basis.
struct PasteCount {
  std::size_t pasted = 0;
  std::size_t binary = 0;
  std::size_t ambiguous = 0;
  std::optional<std::string> ambiguous_message;  // the first one
};

// Sets one cell from pasted text when it takes text; counts what happened.
void paste_cell(DataGridModel& grid, std::size_t display_row, std::size_t column,
                std::string_view field, PasteCount& count) {
  const GridShape shape = grid.shape();
  const RowRef row = shape.row_ref(display_row);
  const auto& meta = grid.settings().column_meta;
  // A column beyond the end of `column_meta` counts as not editable, so a short or empty list
  // refuses the paste and is never indexed out of range.
  if (!grid.settings().editable || column >= meta.size() || !meta[column].editable) return;
  // Only loaded rows have a handle, so the kind is tested before handle_at(). A row marked for
  // deletion takes no edits.
  if (row.kind == RowRef::Kind::Loaded && grid.deleted_rows().contains(grid.handle_at(row.index)))
    return;
  // Tested before the number check, so a refused cell is counted under one reason only.
  if (is_binary_cell(grid, row, column)) {
    ++count.binary;
    return;
  }
  const db::TypeAffinity kind = meta[column].input_kind;
  if (auto refusal = ambiguous_number_message(field, kind)) {
    ++count.ambiguous;
    // Later refusals only raise the count; the notice quotes the first as its example.
    if (!count.ambiguous_message) count.ambiguous_message = std::move(refusal);
    return;
  }
  grid.set_pending_edit(row, column, parse_cell_input(field, kind));
  ++count.pasted;
}

std::string binary_part(std::size_t b) {
  return b == 1 ? std::string("1 célula binária ficou de fora")
                : fmt::format("{} células binárias ficaram de fora", format_thousands(b));
}

std::string ambiguous_part(const PasteCount& c) {
  if (c.ambiguous == 1) return "1 número ambíguo ficou de fora: " + *c.ambiguous_message;
  return fmt::format("{} números ambíguos ficaram de fora: {}", format_thousands(c.ambiguous),
                     *c.ambiguous_message);
}

// Turns the counts into at most one notice. `fill` says that one value went to many cells, which
// changes the wording.
void report(DataGridModel& grid, const PasteCount& c, bool fill) {
  const std::size_t n = c.pasted;
  // With nothing pasted there is no EditsChanged, and a single reason is given: an ambiguous
  // number wins over binary content, and the general text covers the rest.
  if (n == 0) {
    if (c.ambiguous > 0) {
      grid.post_event(Notice{"Nada foi colado: " + *c.ambiguous_message, true});
    } else if (c.binary > 0) {
      grid.post_event(Notice{
          "Nada foi colado: conteúdo binário não recebe texto (use \"Carregar de arquivo…\" no "
          "menu da célula)",
          true});
    } else {
      grid.post_event(Notice{"Nada foi colado: as células não são editáveis", true});
    }
    return;
  }
  // Posted once for the whole paste, after all cells are set, rather than once per cell.
  grid.post_event(EditsChanged{});
  std::string extra;
  if (c.binary > 0) extra += "; " + binary_part(c.binary);
  if (c.ambiguous > 0) extra += "; " + ambiguous_part(c);
  // Stays empty when exactly one cell was pasted, nothing was refused and it was not a fill; the
  // notice is then left out because the change is plain to see in the cell.
  std::string text;
  if (fill) {
    text = fmt::format("Valor colado em {} célula{}", format_thousands(n), db::plural_s(n)) + extra;
  } else if (!extra.empty()) {
    text =
        fmt::format("{} célula{} colada{}", format_thousands(n), db::plural_s(n), db::plural_s(n)) +
        extra;
  } else if (n >= 2) {
    text = fmt::format("{} células coladas", format_thousands(n));
  }
  // A refused number is worth a warning even when the rest went in.
  if (!text.empty()) grid.post_event(Notice{std::move(text), c.ambiguous > 0});
}

}  // namespace

// The value is looked at first, then the column's declared type. A NULL in a BLOB column is
// therefore binary too, and VARBINARY(16) matches through BINARY. A text that was cut on loading
// can be held as a BlobValue, which is why is_cut_text() exempts it from the value test.
bool is_binary_cell(const DataGridModel& grid, RowRef row, std::size_t column) {
  if (const auto v = grid.effective_cell_value(row, column)) {
    if ((std::holds_alternative<db::BlobValue>(v->v) && !db::is_cut_text(*v)) ||
        std::holds_alternative<db::BytesValue>(v->v))
      return true;
  }
  if (column >= grid.columns().size()) return false;
  const std::string_view type = grid.columns()[column].type_name.view();
  return contains_ascii_upper(type, "BLOB") || contains_ascii_upper(type, "BYTEA") ||
         contains_ascii_upper(type, "BINARY");
}

bool paste_text_into_grid(DataGridModel& grid, std::string_view clipboard) {
  if (!grid.settings().editable) return false;
  std::string text;
  text.reserve(clipboard.size());
  // Turns CRLF into LF before parsing: "a\r\nb" becomes "a\nb". A carriage return with no line
  // feed after it is kept as part of the text.
  for (std::size_t i = 0; i < clipboard.size(); ++i) {
    if (clipboard[i] == '\r' && i + 1 < clipboard.size() && clipboard[i + 1] == '\n') continue;
    text.push_back(clipboard[i]);
  }
  // The last line break ends the final row instead of starting another. Only one is removed, so
  // "a\n\n" still keeps one.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const auto rows = parse_tsv(text);
  const GridShape shape = grid.shape();
  const auto& sel = grid.selection();
  const std::vector<std::size_t> selected = grid.selected_rows();
  PasteCount count;

  const bool single = rows.size() == 1 && rows.front().size() == 1;
  if (single) {
    if (!sel) return false;
    // A block lacking `rows` or `columns` is not limited in that direction, so it never counts as
    // one cell. A real single cell skips the fill and goes through the block path below, which
    // reports it without a notice.
    const bool one_cell = sel->blocks.size() == 1 && sel->blocks[0].rows &&
                          sel->blocks[0].columns &&
                          sel->blocks[0].rows->first == sel->blocks[0].rows->second &&
                          sel->blocks[0].columns->first == sel->blocks[0].columns->second;
    if (!one_cell) {
      for (const std::size_t d : selected) {
        for (const std::size_t c : shape.visible) {
          // `selected` lists rows, not cells, so each cell is checked against the blocks. With one
          // block at row 1, column A and another at row 2, column B, the cell at row 1, column B
          // must stay untouched.
          if (!std::ranges::any_of(sel->blocks,
                                   [&](const SelectionBlock& b) { return b.covers(d, c); }))
            continue;
          paste_cell(grid, d, c, rows.front().front(), count);
        }
      }
      report(grid, count, true);
      return count.pasted > 0;
    }
  }

  if (shape.total_rows() == 0 || shape.visible.empty()) return false;
  // With no usable selection the block lands at the first shown row and the first visible column.
  std::size_t anchor_row = 0;
  std::size_t anchor_pos = 0;
  if (sel && !selected.empty()) {
    // Row and column of the anchor are found separately, so with several blocks the anchor can be
    // a cell that none of them covers.
    const auto first = std::ranges::find_if(shape.visible, [&](std::size_t c) {
      return std::ranges::any_of(sel->blocks,
                                 [&](const SelectionBlock& b) { return b.covers_column(c); });
    });
    if (first != shape.visible.end()) {
      anchor_row = selected.front();
      anchor_pos = static_cast<std::size_t>(first - shape.visible.begin());
    }
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::size_t d = anchor_row + r;
    // Rows that do not fit are dropped and no new ones are added. Pasting 3 rows at row 9 of a
    // 10-row grid writes the first and stops at d = 10.
    if (d >= shape.total_rows()) break;
    for (std::size_t f = 0; f < rows[r].size(); ++f) {
      const std::size_t pos = anchor_pos + f;
      if (pos >= shape.visible.size()) break;
      // Fields advance over visible columns, not column numbers. With visible = {0, 2, 5} and
      // anchor_pos = 1, two fields go to columns 2 and 5, and hidden columns receive nothing.
      paste_cell(grid, d, shape.visible[pos], rows[r][f], count);
    }
  }
  report(grid, count, false);
  return count.pasted > 0;
}

bool paste_into_grid(DataGridModel& grid) {
  if (!grid.settings().editable) return false;
  const QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  const QString text = clipboard->text();
  // A null QString means the clipboard holds no text; an empty but non-null one still goes on to
  // the paste.
  if (text.isNull()) return false;
  return paste_text_into_grid(grid, text.toStdString());
}

}  // namespace tavoln::ui
