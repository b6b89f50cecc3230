// The grid's menu commands.
#include "components/data_grid/grid_commands.h"

#include <fmt/format.h>

#include <algorithm>

#include "components/ui/builders.h"
#include "db/base/messages.h"

namespace tavoln::ui {

namespace {
constexpr float kMinColumnWidth = 56;
constexpr float kAutofitCap = 640;
constexpr float kFixedWidth = 150;

// An unknown column gives an empty name, so the notices can be built without a check.
std::string name_of(const DataGridModel& grid, std::size_t column) {
  return column < grid.columns().size() ? grid.columns()[column].name.str() : std::string();
}

// Text widths grow with the font zoom, so the caps on them do too.
float zoom_scale(const DataGridModel& grid) {
  // At 150 percent this is 1.5, which raises the autofit cap from 640 to 960 px.
  return static_cast<float>(grid.settings().zoom_percent) / 100.0f;
}
}  // namespace

float column_minimum(const GridColumn& column) {
  return std::max(column.header.min_header_width, kMinColumnWidth);
}

void equalize_column_widths(DataGridModel& grid, std::size_t column) {
  if (column >= grid.columns().size()) return;
  // Copied before the loop, which sets this column's width too. A column whose minimum is larger
  // keeps the minimum: with a width of 100 and a minimum of 130 it gets 130.
  const float w = grid.columns()[column].width;
  for (std::size_t i = 0; i < grid.columns().size(); ++i)
    grid.set_column_width(i, std::max(w, column_minimum(grid.columns()[i])));
}

void autofit_all_columns(DataGridModel& grid) {
  for (std::size_t i = 0; i < grid.columns().size(); ++i)
    grid.set_column_width(
        i, std::max(column_minimum(grid.columns()[i]),
                    std::min(grid.autofit_column(i), kAutofitCap * zoom_scale(grid))));
}

void fixed_width_all_columns(DataGridModel& grid) {
  // The 150 px do not grow with the zoom, unlike the autofit cap; a larger column minimum still
  // wins.
  for (std::size_t i = 0; i < grid.columns().size(); ++i)
    grid.set_column_width(i, std::max(column_minimum(grid.columns()[i]), kFixedWidth));
}

void toggle_pin(DataGridModel& grid, std::size_t column) {
  const std::string name = name_of(grid, column);
  // Read before the change, since it decides both the new state and which notice is sent.
  const bool was_pinned = grid.pinned_columns().contains(column);
  grid.pin_column(column, !was_pinned);
  if (was_pinned) {
    grid.post_event(Notice{fmt::format("Coluna \"{}\" desafixada", name), false});
  } else {
    grid.post_event(Notice{
        fmt::format("Coluna \"{}\" fixada: fica à vista ao rolar para o lado", name), false});
  }
}

void pin_through(DataGridModel& grid, std::size_t column) {
  // The count returned by the model fills the number and both plural endings of the notice.
  const std::size_t n = grid.pin_columns_through(column);
  const char* s = db::plural_s(n);
  grid.post_event(Notice{fmt::format("{} coluna{} fixada{} à esquerda (até \"{}\")",
                                     format_thousands(n), s, s, name_of(grid, column)),
                         false});
}

void unpin_all(DataGridModel& grid) {
  grid.unpin_all_columns();
  grid.post_event(Notice{"Colunas desafixadas", false});
}

void hide_column(DataGridModel& grid, std::size_t column) {
  // The flags say which columns are shown. They start from the present state, so columns hidden
  // earlier stay hidden.
  std::vector<bool> flags;
  for (const auto& c : grid.columns()) flags.push_back(!c.hidden);
  if (column < flags.size()) flags[column] = false;
  grid.apply_column_visibility(flags);
  // Asks the model again, so no notice is sent if apply_column_visibility left the column shown.
  if (column < grid.columns().size() && grid.columns()[column].hidden)
    grid.post_event(Notice{fmt::format("Coluna \"{}\" escondida", name_of(grid, column)), false});
}

bool row_marked_deleted(const DataGridModel& grid, RowRef row) {
  // The index is checked against the loaded rows before handle_at uses it; a new row is never
  // marked.
  return row.kind == RowRef::Kind::Loaded && row.index < grid.loaded_row_count() &&
         grid.deleted_rows().contains(grid.handle_at(row.index));
}

bool cell_not_editable(const DataGridModel& grid, RowRef row, std::size_t column) {
  const auto& meta = grid.settings().column_meta;
  return !grid.settings().editable || row_marked_deleted(grid, row) || column >= meta.size() ||
         !meta[column].editable;
}

// Tests neither the deletion mark nor the column; cell_not_editable holds those rules for callers.
void set_cell_null(DataGridModel& grid, RowRef row, std::size_t column) {
  grid.set_pending_edit(row, column, db::CellValue::null());
  grid.post_event(EditsChanged{});
}

void set_row_null(DataGridModel& grid, RowRef row) {
  if (row_marked_deleted(grid, row)) {
    grid.post_event(Notice{kRowMarkedForDeletion, true});
    return;
  }
  const auto& meta = grid.settings().column_meta;
  // Stops at the shorter of the two lists, since a column without metadata has no edit rules.
  // Hidden columns are set to NULL too; primary keys and read-only columns keep their values.
  for (std::size_t c = 0; c < grid.columns().size() && c < meta.size(); ++c) {
    if (meta[c].editable && !meta[c].primary_key)
      grid.set_pending_edit(row, c, db::CellValue::null());
  }
  // One event after the loop covers the whole row.
  grid.post_event(EditsChanged{});
}

void restore_cell(DataGridModel& grid, RowRef row, std::size_t column) {
  // A loaded row drops its pending edit; a new row has no stored value to return to, so its cell
  // is reset to the default.
  if (row.kind == RowRef::Kind::Loaded) {
    grid.remove_pending_edit(row, column);
  } else {
    grid.reset_new_row_cell(row.index, column);
  }
  grid.post_event(EditsChanged{});
}

void quick_filter(const DataGridModel& grid, RowRef row, std::size_t column, db::FilterOp op) {
  if (row.kind != RowRef::Kind::Loaded) return;
  // Takes the loaded value, not the effective one, so a pending edit does not end up in the
  // filter. New rows have left above.
  const auto stored = grid.loaded_cell(row.index, column);
  if (!stored) return;
  grid.post_event(FilterRequested{name_of(grid, column), *stored, op});
}

void open_foreign_key(const DataGridModel& grid, RowRef row, std::size_t column) {
  const auto& meta = grid.settings().column_meta;
  if (column >= meta.size()) return;
  std::string first;
  std::optional<std::string> second;
  // goto_target wins when a column has both targets; a column with neither does nothing and sends
  // no notice.
  if (meta[column].goto_target) {
    first = meta[column].goto_target->table;
    second = meta[column].goto_target->column;
  } else if (meta[column].fk_target) {
    first = meta[column].fk_target->table;
    second = meta[column].fk_target->column;
  } else {
    return;
  }
  // The effective value is used, so a pending edit is what gets followed. A cell left at its
  // default is refused like NULL.
  const auto value = grid.effective_cell_value(row, column);
  if (!value || value->is_null()) {
    grid.post_event(Notice{kForeignKeyEmpty, true});
    return;
  }
  grid.post_event(OpenForeignKey{std::move(first), std::move(second), *value});
}

}  // namespace tavoln::ui
