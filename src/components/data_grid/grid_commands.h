// The grid commands its context menus run: column widths for every column, pinning, hiding a
// column, NULL for a cell or a row, restoring a cell, the quick filter and following a
// foreign key. Each changes the model and sends its events; the caller redraws. UI thread.
#pragma once

#include <cstddef>
#include <vector>

#include "components/data_grid/grid_model.h"

namespace tavoln::ui {

inline constexpr const char* kRowMarkedForDeletion = "A linha está marcada para exclusão";
inline constexpr const char* kForeignKeyEmpty =
    "A célula está vazia (NULL): não há registro para abrir";

// max(min_header_width, 56 px).
float column_minimum(const GridColumn& column);

void equalize_column_widths(DataGridModel& grid, std::size_t column);
void autofit_all_columns(DataGridModel& grid);
void fixed_width_all_columns(DataGridModel& grid);

void toggle_pin(DataGridModel& grid, std::size_t column);
void pin_through(DataGridModel& grid, std::size_t column);
void unpin_all(DataGridModel& grid);

void hide_column(DataGridModel& grid, std::size_t column);

// A cell cannot take a value: read-only grid, row marked for deletion, no editable metadata.
bool cell_not_editable(const DataGridModel& grid, RowRef row, std::size_t column);
bool row_marked_deleted(const DataGridModel& grid, RowRef row);

void set_cell_null(DataGridModel& grid, RowRef row, std::size_t column);
void set_row_null(DataGridModel& grid, RowRef row);
void restore_cell(DataGridModel& grid, RowRef row, std::size_t column);
void quick_filter(const DataGridModel& grid, RowRef row, std::size_t column, db::FilterOp op);
void open_foreign_key(const DataGridModel& grid, RowRef row, std::size_t column);

}  // namespace tavoln::ui
