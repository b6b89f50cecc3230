/*
 * Turns presses and key movements into changes of a selection that the caller owns and passes in
 * with the grid's current shape; no state is kept here. A target becomes a block plus a cell in
 * block_for_target, and selection_target reads a lone block back into a target, which is how
 * move_active and menu_keeps_selection tell a plain cell, row or column from a larger area. Rows
 * are display positions, while columns are model indices that are stepped through by their place
 * in the visible list. A selection that is present keeps at least one block, so after columns are
 * hidden refresh_visible_columns has to run to restore that.
 */
#include "components/data_grid/selection.h"

#include <algorithm>
#include <cassert>
#include <set>
#include <variant>

#include "db/base/overloaded.h"

namespace tavoln::ui {
namespace {

// Moves an index by a signed delta and stops at the ends: 1 with delta -10 gives 0, and 8 with
// delta 5 in 10 gives 9. The count must be at least 1, since std::clamp needs its lower bound not
// above the upper; callers return early on empty rows or columns.
std::size_t clamp_index(std::size_t base, std::ptrdiff_t delta, std::size_t count) {
  // Signed arithmetic, because an unsigned index would wrap round when the delta takes it below
  // zero.
  const auto v = static_cast<std::ptrdiff_t>(base) + delta;
  return static_cast<std::size_t>(
      std::clamp<std::ptrdiff_t>(v, 0, static_cast<std::ptrdiff_t>(count) - 1));
}

// Place of a column in the visible list, not its model index. A hidden column counts as place 0,
// so a step from it starts at the first visible column.
std::size_t visible_position(const GridShape& shape, std::size_t column) {
  const auto it = std::find(shape.visible.begin(), shape.visible.end(), column);
  return it == shape.visible.end() ? 0 : static_cast<std::size_t>(it - shape.visible.begin());
}

bool is_visible(const GridShape& shape, std::size_t column) {
  return std::find(shape.visible.begin(), shape.visible.end(), column) != shape.visible.end();
}

// Puts the two ends in order, so a drag or key movement up or left of the anchor still gives a
// range with first <= last.
Range span(std::size_t a, std::size_t b) { return {std::min(a, b), std::max(a, b)}; }

GridTarget first_cell(const GridShape& shape) {
  return CellTarget{shape.row_ref(0), shape.first_visible()};
}

// An absent range covers anything; a present one covers only a present range inside it.
bool range_covers(const std::optional<Range>& outer, const std::optional<Range>& inner) {
  if (!outer) return true;
  if (!inner) return false;
  return outer->first <= inner->first && inner->second <= outer->second;
}

}  // namespace

// The cell returned beside the block becomes the active cell. Where the target leaves an axis
// open, the cell takes row 0 or the first visible column there, while the block leaves the range
// absent.
std::pair<SelectionBlock, GridCell> block_for_target(const GridTarget& target,
                                                     const GridShape& shape) {
  return std::visit(db::Overloaded{
                        [&](const CellTarget& t) -> std::pair<SelectionBlock, GridCell> {
                          const std::size_t d = shape.display_row(t.row);
                          return {{Range{d, d}, Range{t.column, t.column}}, {d, t.column}};
                        },
                        [&](const RowTarget& t) -> std::pair<SelectionBlock, GridCell> {
                          const std::size_t d = shape.display_row(t.row);
                          return {{Range{d, d}, std::nullopt}, {d, shape.first_visible()}};
                        },
                        [&](const ColumnTarget& t) -> std::pair<SelectionBlock, GridCell> {
                          return {{std::nullopt, Range{t.column, t.column}}, {0, t.column}};
                        },
                        [&](const AllTarget&) -> std::pair<SelectionBlock, GridCell> {
                          return {{std::nullopt, std::nullopt}, {0, shape.first_visible()}};
                        },
                        [&](const SelectionTarget&) -> std::pair<SelectionBlock, GridCell> {
                          assert(false && "the selection target has no block");
                          return {{std::nullopt, std::nullopt}, {0, shape.first_visible()}};
                        },
                    },
                    target);
}

// Works from the ranges as stored, not from the grid's size: in a grid of one row, a block with
// rows 0 to 0 and no column range is a row target, not the whole grid. One row with columns 1 to 3
// matches no case and gives nothing.
std::optional<GridTarget> selection_target(const std::optional<GridSelection>& selection,
                                           const GridShape& shape) {
  if (!selection || selection->blocks.size() != 1) return std::nullopt;
  const SelectionBlock& b = selection->blocks.front();
  const bool one_row = b.rows && b.rows->first == b.rows->second;
  const bool one_col = b.columns && b.columns->first == b.columns->second;
  if (one_row && one_col) return CellTarget{shape.row_ref(b.rows->first), b.columns->first};
  if (one_row && !b.columns) return RowTarget{shape.row_ref(b.rows->first)};
  if (!b.rows && one_col) return ColumnTarget{b.columns->first};
  if (!b.rows && !b.columns) return AllTarget{};
  return std::nullopt;
}

void select_target(std::optional<GridSelection>& selection, const GridTarget& target,
                   const GridShape& shape) {
  const auto [block, cell] = block_for_target(target, shape);
  selection = GridSelection{{block}, cell, cell};
}

// Shift is tested before Ctrl, so with both held the last block is reshaped. Without a selection
// there is no anchor to work from, and the press selects plainly whatever the modifiers.
void select_with_modifiers(std::optional<GridSelection>& selection, const GridTarget& target,
                           Modifiers modifiers, const GridShape& shape) {
  if (!selection || (!modifiers.shift && !modifiers.ctrl)) {
    select_target(selection, target, shape);
    return;
  }
  const GridCell anchor = selection->anchor;
  const auto [block, cell] = block_for_target(target, shape);
  if (modifiers.shift) {
    // With the anchor at row 5, column 2 and a press on row 3, column 4, a cell target gives rows
    // 3 to 5 and columns 2 to 4. A row target uses just the rows and a column target just the
    // columns.
    const Range rows = span(anchor.row, cell.row);
    const Range cols = span(anchor.column, cell.column);
    SelectionBlock spanned = std::visit(db::Overloaded{
                                            [&](const CellTarget&) {
                                              return SelectionBlock{rows, cols};
                                            },
                                            [&](const RowTarget&) {
                                              return SelectionBlock{rows, std::nullopt};
                                            },
                                            [&](const ColumnTarget&) {
                                              return SelectionBlock{std::nullopt, cols};
                                            },
                                            [](const AllTarget&) { return SelectionBlock{}; },
                                            [](const SelectionTarget&) { return SelectionBlock{}; },
                                        },
                                        target);
    // Only the last block changes and the anchor stays put, so a further Shift press spans again
    // from the same starting cell.
    selection->blocks.back() = spanned;
    selection->active = cell;
    return;
  }
  auto& blocks = selection->blocks;
  // Ctrl toggles by exact match: a press on a cell inside a larger block is not found and adds a
  // block of its own.
  const auto found = std::find(blocks.begin(), blocks.end(), block);
  if (found == blocks.end()) {
    blocks.push_back(block);
    selection->anchor = selection->active = cell;
    return;
  }
  // The sole block can't be toggled off, as that would leave a selection without blocks.
  if (blocks.size() == 1) return;
  blocks.erase(found);
  const SelectionBlock& last = blocks.back();
  // The removed block may have held the anchor, so both cells move to the top left of the block
  // that is now last. For rows 2 to 4 over all columns that is row 2 in the first visible column.
  const GridCell top_left{last.rows ? last.rows->first : 0,
                          last.columns ? last.columns->first : shape.first_visible()};
  selection->anchor = selection->active = top_left;
}

// With several blocks, one of them must cover the whole target by itself; two that cover it only
// together don't count. A lone block of rows 2 to 5 is kept for a press on row 3, but a lone row 3
// is selected anew.
bool menu_keeps_selection(const std::optional<GridSelection>& selection, const GridTarget& target,
                          const GridShape& shape) {
  if (!selection) return false;
  const SelectionBlock block = block_for_target(target, shape).first;
  const auto covers = [&](const SelectionBlock& b) {
    return range_covers(b.rows, block.rows) && range_covers(b.columns, block.columns);
  };
  if (selection->blocks.size() == 1) {
    if (!covers(selection->blocks.front())) return false;
    // A single cell, row, column or everything is replaced by what was pressed.
    return !selection_target(selection, shape).has_value();
  }
  return std::any_of(selection->blocks.begin(), selection->blocks.end(), covers);
}

bool spans_whole_lines(const GridTarget& target) {
  return std::visit(db::Overloaded{
                        [](const CellTarget&) { return false; },
                        [](const RowTarget&) { return true; },
                        [](const ColumnTarget&) { return true; },
                        [](const AllTarget&) { return true; },
                        [](const SelectionTarget&) { return false; },
                    },
                    target);
}

std::optional<Reveal> move_active(std::optional<GridSelection>& selection, std::ptrdiff_t dr,
                                  std::ptrdiff_t dc, const GridShape& shape) {
  const std::size_t total = shape.total_rows();
  if (shape.column_count == 0 || shape.visible.empty() || total == 0) return std::nullopt;
  const auto& v = shape.visible;
  // Stays the destination when nothing is selected, whatever the deltas, and when the active cell
  // lies outside the current grid.
  GridTarget dest = first_cell(shape);
  if (selection) {
    const auto from_active = [&] {
      const GridCell a = selection->active;
      if (a.row < total && a.column < shape.column_count) {
        // Columns step through the visible list: with 0, 2 and 5 visible, one step right from 2
        // lands on 5.
        dest = CellTarget{shape.row_ref(clamp_index(a.row, dr, total)),
                          v[clamp_index(visible_position(shape, a.column), dc, v.size())]};
      }
    };
    // Several blocks, or one spanning several cells, have no single target, so the movement starts
    // from the active cell and drops the rest.
    const auto single = selection_target(selection, shape);
    if (!single) {
      from_active();
    } else {
      std::visit(
          db::Overloaded{
              [&](const RowTarget& t) {
                const std::size_t d = shape.display_row(t.row);
                // A sideways key turns a selected row into its first visible cell, whichever the
                // direction; an up or down key selects the neighbouring row as a whole.
                dest = dc != 0 ? GridTarget{CellTarget{shape.row_ref(d), v.front()}}
                               : GridTarget{RowTarget{shape.row_ref(clamp_index(d, dr, total))}};
              },
              [&](const ColumnTarget& t) {
                // The mirror case for a column: a vertical key enters it at row 0, a horizontal
                // one selects the next visible column.
                dest = dr != 0
                           ? GridTarget{CellTarget{shape.row_ref(0), t.column}}
                           : GridTarget{ColumnTarget{
                                 v[clamp_index(visible_position(shape, t.column), dc, v.size())]}};
              },
              [&](const AllTarget&) { dest = first_cell(shape); },
              [&](const CellTarget&) { from_active(); },
              [&](const SelectionTarget&) { from_active(); },
          },
          *single);
    }
  }
  select_target(selection, dest, shape);
  Reveal reveal;
  // A whole row sets just the row and a whole column just the column, so the other axis asks for
  // no scrolling.
  std::visit(db::Overloaded{
                 [&](const CellTarget& t) {
                   reveal.row = shape.display_row(t.row);
                   reveal.column = t.column;
                 },
                 [&](const RowTarget& t) { reveal.row = shape.display_row(t.row); },
                 [&](const ColumnTarget& t) { reveal.column = t.column; },
                 [](const AllTarget&) {},
                 [](const SelectionTarget&) {},
             },
             dest);
  return reveal;
}

std::optional<Reveal> extend_selection(std::optional<GridSelection>& selection, std::ptrdiff_t dr,
                                       std::ptrdiff_t dc, bool to_edge, const GridShape& shape) {
  const std::size_t total = shape.total_rows();
  if (shape.visible.empty() || total == 0) return std::nullopt;
  if (!selection) select_target(selection, first_cell(shape), shape);
  assert(!selection->blocks.empty() && "a seleção sempre tem um bloco");
  SelectionBlock& block = selection->blocks.back();
  const GridCell anchor = selection->anchor;
  GridCell active = selection->active;
  // A block that covers the whole grid has no range to reshape, so it and the active cell stay as
  // they are.
  if (block.rows || block.columns) {
    const auto& v = shape.visible;
    if (block.rows) {
      // The row count may be lower than when the active cell was set, so the row is brought into
      // range even when dr is 0.
      active.row = std::min(active.row, total - 1);
      if (dr != 0)
        active.row = to_edge ? (dr < 0 ? 0 : total - 1) : clamp_index(active.row, dr, total);
    }
    if (block.columns) {
      std::size_t i = visible_position(shape, active.column);
      if (dc != 0) i = to_edge ? (dc < 0 ? 0 : v.size() - 1) : clamp_index(i, dc, v.size());
      active.column = v[i];
    }
    // The range runs from anchor to active cell, so it shrinks before it grows the other way: with
    // the anchor at 5 and the active row at 7, dr -3 gives 4 and rows 4 to 5.
    if (block.rows) block.rows = span(active.row, anchor.row);
    if (block.columns) block.columns = span(active.column, anchor.column);
  }
  selection->active = active;
  return Reveal{active.row, active.column};
}

std::vector<std::size_t> selected_rows(const std::optional<GridSelection>& selection,
                                       const GridShape& shape) {
  const std::size_t total = shape.total_rows();
  std::vector<std::size_t> out;
  if (!selection || total == 0) return out;
  for (const auto& b : selection->blocks) {
    // One block without a row range already covers every row. Returning here also ensures that the
    // loop below finds a row range in each block.
    if (!b.rows) {
      out.resize(total);
      for (std::size_t i = 0; i < total; ++i) out[i] = i;
      return out;
    }
  }
  // Blocks may overlap; the set drops duplicates and gives the ascending order.
  std::set<std::size_t> rows;
  for (const auto& b : selection->blocks) {
    // The end is capped at the last row, and a block that lies wholly past it adds nothing.
    for (std::size_t r = b.rows->first; r <= std::min(b.rows->second, total - 1); ++r)
      rows.insert(r);
  }
  return {rows.begin(), rows.end()};
}

void refresh_visible_columns(std::optional<GridSelection>& selection, const GridShape& shape) {
  if (shape.visible.empty()) {
    selection.reset();
    return;
  }
  if (!selection) return;
  auto& blocks = selection->blocks;
  // A block goes only when every column in its range is hidden: columns 2 to 4 survive with just 3
  // visible. Blocks over whole rows have no column range and stay.
  std::erase_if(blocks, [&](const SelectionBlock& b) {
    if (!b.columns) return false;
    for (std::size_t c = b.columns->first; c <= b.columns->second; ++c) {
      if (is_visible(shape, c)) return false;
    }
    return true;
  });
  // The active cell is repaired first because the anchor falls back to its column, and so does the
  // block made below.
  if (!is_visible(shape, selection->active.column))
    selection->active.column = shape.first_visible();
  if (!is_visible(shape, selection->anchor.column))
    selection->anchor.column = selection->active.column;
  // If no block survived, the active cell becomes the sole block, on its old row.
  if (blocks.empty()) {
    const GridCell a = selection->active;
    blocks.push_back({Range{a.row, a.row}, Range{a.column, a.column}});
  }
}

}  // namespace tavoln::ui
