// The data grid's context menus: the item lists of the header, corner, cell and row menus,
// the copy scope their copy items act on, and opening the kit's ContextMenu for the grid's
// menu target. Lists are built when the menu opens, from the grid's state then; handlers hold
// a guarded pointer to the grid and do nothing once it is gone. UI thread only.
#pragma once

#include <cstddef>
#include <vector>

#include <QPoint>

#include "components/data_grid/grid_host.h"
#include "components/menu/menu.h"

namespace tavoln::ui {

inline constexpr int kGridMenuWidth = 210;

// The corner menu's is All; any other menu's is its own target unless the selection is more
// than one cell, row or column, then it is Selection.
GridTarget copy_scope(const DataGridModel& grid, const GridTarget& menu_target);

// "Copiar como TSV para Excel", JSON, Markdown, SQL and, with `with_in_list`, IN (...).
std::vector<MenuItem> copy_as_submenu(GridHost& host, const GridTarget& scope, bool with_in_list);

std::vector<MenuItem> header_menu_items(GridHost& host, std::size_t column);
std::vector<MenuItem> corner_menu_items(GridHost& host);
std::vector<MenuItem> cell_menu_items(GridHost& host, RowRef row, std::size_t column);
std::vector<MenuItem> row_menu(GridHost& host, RowRef row);
// The items that end the cell and row menus: clone, delete or undo, details.
std::vector<MenuItem> row_menu_items(GridHost& host, RowRef row);

// The list for the grid's menu target (empty when no menu is open).
std::vector<MenuItem> grid_menu_items(GridHost& host);

// Shows the menu of the grid's menu target at `window_pos` in the grid's window; closing it
// clears the target. Null when no menu is open.
ContextMenu* open_grid_menu(GridHost& host, QPoint window_pos);

}  // namespace tavoln::ui
