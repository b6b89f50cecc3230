// The grid's selection: rectangular blocks over display rows and columns, an anchor and an
// active cell, and the rules that presses and the movement keys apply to it. Free functions
// over the grid's shape, so they are tested without a grid; the grid model calls them on the
// UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "components/data_grid/grid_types.h"

namespace tavoln::ui {

using Range = std::pair<std::size_t, std::size_t>;  // inclusive, first <= last

struct SelectionBlock {
  std::optional<Range> rows;     // absent: every row
  std::optional<Range> columns;  // absent: every column
  bool covers_row(std::size_t row) const {
    return !rows || (rows->first <= row && row <= rows->second);
  }
  bool covers_column(std::size_t column) const {
    return !columns || (columns->first <= column && column <= columns->second);
  }
  bool covers(std::size_t row, std::size_t column) const {
    return covers_row(row) && covers_column(column);
  }
  friend bool operator==(const SelectionBlock&, const SelectionBlock&) = default;
};

struct GridCell {
  std::size_t row = 0;  // display row
  std::size_t column = 0;
  friend bool operator==(const GridCell&, const GridCell&) = default;
};

struct GridSelection {
  std::vector<SelectionBlock> blocks;  // never empty; the last is the one Shift reshapes
  GridCell anchor;
  GridCell active;
  friend bool operator==(const GridSelection&, const GridSelection&) = default;
};

struct CellTarget {
  RowRef row;
  std::size_t column = 0;
};
struct RowTarget {
  RowRef row;
};
struct ColumnTarget {
  std::size_t column = 0;
};
struct AllTarget {};
struct SelectionTarget {};  // the current selection, for copies and menus
using GridTarget = std::variant<CellTarget, RowTarget, ColumnTarget, AllTarget, SelectionTarget>;

// A whole row, a whole column or the whole grid (not a cell, not "the selection").
bool spans_whole_lines(const GridTarget& target);

// What the rules need to know of the grid.
struct GridShape {
  std::size_t new_rows = 0;
  std::size_t loaded_rows = 0;
  std::size_t column_count = 0;
  std::vector<std::size_t> visible;  // indices of the columns not hidden, in order

  std::size_t total_rows() const { return new_rows + loaded_rows; }
  std::size_t first_visible() const { return visible.empty() ? 0 : visible.front(); }
  std::size_t display_row(RowRef r) const {
    return r.kind == RowRef::Kind::New ? r.index : new_rows + r.index;
  }
  RowRef row_ref(std::size_t display) const {
    return display >= new_rows ? RowRef::loaded(display - new_rows) : RowRef::new_row(display);
  }
};

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
};

// Where a movement asks the row list to scroll: a row to bring into view and/or a column.
struct Reveal {
  std::optional<std::size_t> row;
  std::optional<std::size_t> column;
};

// REQUIRES: target is not SelectionTarget.
std::pair<SelectionBlock, GridCell> block_for_target(const GridTarget& target,
                                                     const GridShape& shape);

// Cell, Row, Column or All for a selection of exactly one such block; otherwise nothing.
std::optional<GridTarget> selection_target(const std::optional<GridSelection>& selection,
                                           const GridShape& shape);

void select_target(std::optional<GridSelection>& selection, const GridTarget& target,
                   const GridShape& shape);
void select_with_modifiers(std::optional<GridSelection>& selection, const GridTarget& target,
                           Modifiers modifiers, const GridShape& shape);
// Whether a right press on the target keeps the current selection (false: select the target).
bool menu_keeps_selection(const std::optional<GridSelection>& selection, const GridTarget& target,
                          const GridShape& shape);

// Collapses the selection to one block moved by the deltas (columns counted in visible columns).
// Nothing (and no reveal) when the grid has no rows or no visible column.
std::optional<Reveal> move_active(std::optional<GridSelection>& selection, std::ptrdiff_t dr,
                                  std::ptrdiff_t dc, const GridShape& shape);
// Reshapes the last block around the anchor. The caller refuses it while an edit is open.
std::optional<Reveal> extend_selection(std::optional<GridSelection>& selection, std::ptrdiff_t dr,
                                       std::ptrdiff_t dc, bool to_edge, const GridShape& shape);

// Sorted distinct display rows covered by the selection.
std::vector<std::size_t> selected_rows(const std::optional<GridSelection>& selection,
                                       const GridShape& shape);

// Repairs the selection after columns were hidden or shown.
void refresh_visible_columns(std::optional<GridSelection>& selection, const GridShape& shape);

}  // namespace tavoln::ui
