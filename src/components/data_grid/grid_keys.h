// The grid's keyboard actions ("data_grid::MoveUp" ... in the key context "DataGrid", and the
// editor's Tab and Shift+Tab) registered on the grid widget, and the rules of the ones that
// decide something (Escape, copy targets, cloning). The keymap (store/keymap) binds the keys.
// UI thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "components/data_grid/grid_model.h"

namespace tavoln::ui {

class ActionRegistry;
class GridEditor;
class GridHost;

inline constexpr const char* kGridKeyContext = "DataGrid";
inline constexpr const char* kCloneNeedsRow = "Selecione uma linha primeiro";

// The actions install_grid_actions handles, in registration order.
const std::vector<std::string>& grid_action_names();

// Registers the grid's action handlers on host.grid_widget(); they go with the widget.
void install_grid_actions(GridHost& host, GridEditor& editor, ActionRegistry& registry);

// Whether the selection's active cell lies inside the grid.
bool active_cell_inside(const DataGridModel& model);

// What Escape does: close the context menu or the column chooser, pass the key on (no selection or
// one cell), or collapse a larger selection to its active cell.
enum class CancelStep : std::uint8_t { CloseMenu, CloseChooser, PassOn, Collapse };
CancelStep cancel_step(const DataGridModel& model);
// The selection becomes the active cell alone, or nothing when that cell is outside the grid.
void collapse_selection(DataGridModel& model);

// What Ctrl+C copies: the one cell, row, column or everything selected, else the selection.
std::optional<GridTarget> copy_cell_target(const DataGridModel& model);
// What Ctrl+Shift+C copies: the active cell's row; none for whole columns or everything.
std::optional<RowTarget> copy_row_target(const DataGridModel& model);
// The row to clone, or the refusal's notice text.
std::expected<RowRef, std::string> clone_row_target(const DataGridModel& model);

}  // namespace tavoln::ui
