// DataGridModel's row operations (new rows, clones, deletion marks, following a cell's key)
// and the cell anchors that find a cell again after its row moved.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "components/data_grid/grid_model.h"
#include "components/data_grid/row_ops.h"

namespace tavoln::ui {

namespace {
// Row value of an anchor that points at nothing. find_anchor has no special case for it: the
// search runs as usual and matches no row.
constexpr std::uint64_t kNoRow = UINT64_MAX;
}  // namespace

// The new row goes to display row 0 with every cell absent, which means DEFAULT. The result is the
// column that first_edit_column picks, or nothing when the grid is not editable.
std::optional<std::size_t> DataGridModel::add_row() {
  if (!settings_.editable) return std::nullopt;
  new_rows_.insert(new_rows_.begin(), NewRow(columns_.size()));
  // new_row_ids_ runs parallel to new_rows_, so both get the same insertion. The id stays with its
  // row while the index changes, which anchor_cell relies on.
  new_row_ids_.insert(new_row_ids_.begin(), next_row_id_++);
  // Everything below moved down one display row; the selection stays on the same rows.
  if (selection_) {
    for (auto& b : selection_->blocks) {
      // Rows 2 to 4 become 3 to 5. A block without a row range spans whole columns and has nothing
      // to shift.
      if (b.rows) b.rows = Range{b.rows->first + 1, b.rows->second + 1};
    }
    ++selection_->anchor.row;
    ++selection_->active.row;
  }
  reveal_row_ = 0;
  send_event(EditsChanged{});
  return first_edit_column(settings_.column_meta, visible_columns());
}

// The copy is complete before it is inserted: row may itself refer to a new row, and inserting at
// the front moves new row 2 to index 3. Skipped cells stay absent.
void DataGridModel::clone_row(RowRef row) {
  if (!settings_.editable) return;
  const auto& meta = settings_.column_meta;
  NewRow copy(columns_.size());
  for (std::size_t c = 0; c < copy.size(); ++c) {
    // Keys get DEFAULT: a copied key would collide with the row it came from.
    if (c >= meta.size() || !meta[c].editable || meta[c].primary_key) continue;
    copy[c] = effective_cell_value(row, c);
  }
  new_rows_.insert(new_rows_.begin(), std::move(copy));
  new_row_ids_.insert(new_row_ids_.begin(), next_row_id_++);
  // Selected after the insertion, so that shape() already counts the clone.
  ui::select_target(selection_, RowTarget{RowRef::new_row(0)}, shape());
  reveal_row_ = 0;
  send_event(EditsChanged{});
  send_event(Notice{kRowClonedNotice, false});
}

// Loaded rows get or lose a deletion mark, while new rows are removed at once. Returns false when
// the grid is not editable or no rows are chosen.
bool DataGridModel::toggle_delete_selected() {
  if (!settings_.editable) return false;
  std::vector<std::size_t> rows;
  // One whole column is not taken as a choice of rows: it ends in the same notice as an empty
  // selection.
  const bool one_whole_column =
      selection_ && selection_->blocks.size() == 1 && !selection_->blocks[0].rows &&
      selection_->blocks[0].columns &&
      selection_->blocks[0].columns->first == selection_->blocks[0].columns->second;
  if (!one_whole_column) rows = selected_rows();
  if (rows.empty()) {
    send_event(Notice{kSelectRowFirst, true});
    return false;
  }
  std::vector<std::size_t> new_indices;
  std::vector<RowHandle> loaded;
  for (const std::size_t d : rows) {
    // Display order puts the new rows first: with 2 new rows, display row 5 is rows_[3]. Rows past
    // the loaded ones are dropped.
    if (d < new_rows_.size()) {
      new_indices.push_back(d);
    } else if (d - new_rows_.size() < rows_.size()) {
      loaded.push_back(rows_[d - new_rows_.size()]);
    }
  }
  bool marked = false;
  if (!loaded.empty()) {
    // A mixed choice is marked as a whole: with one of three rows marked, this call marks all
    // three and the next one clears them.
    const bool all_marked = !deleted_.empty() && std::ranges::all_of(loaded, [&](RowHandle h) {
      return deleted_.contains(h);
    });
    for (const RowHandle h : loaded) {
      if (all_marked) {
        deleted_.erase(h);
      } else {
        deleted_.insert(h);
      }
    }
    marked = !all_marked;
  }
  // New rows were never saved: deleting them just forgets them.
  for (auto it = new_indices.rbegin(); it != new_indices.rend(); ++it) {
    new_rows_.erase(new_rows_.begin() + static_cast<std::ptrdiff_t>(*it));
    if (*it < new_row_ids_.size())
      new_row_ids_.erase(new_row_ids_.begin() + static_cast<std::ptrdiff_t>(*it));
  }
  if (!new_indices.empty()) {
    const GridShape after = shape();
    const std::size_t total = after.total_rows();
    if (total == 0) {
      selection_.reset();
    } else {
      // The selection goes to whatever now sits where the first chosen row was. If display row 4
      // was the last of 5 and is gone, min(4, 3) picks row 3.
      const std::size_t s = rows.front();
      const RowRef ref = after.row_ref(std::min(s, total - 1));
      // Reads the old blocks, so it has to run before select_target replaces them.
      const bool whole_row = std::ranges::any_of(selection_->blocks, [&](const SelectionBlock& b) {
        return !b.columns && b.covers_row(s);
      });
      const GridTarget target = whole_row ? GridTarget{RowTarget{ref}}
                                          : GridTarget{CellTarget{ref, selection_->active.column}};
      ui::select_target(selection_, target, after);
    }
  }
  if (rows.size() > 1)
    send_event(Notice{deletion_notice(rows.size(), marked || !new_indices.empty()), false});
  send_event(EditsChanged{});
  return true;
}

// goto_target wins over fk_target when a column has both. A column with neither does nothing,
// without a notice.
void DataGridModel::open_foreign_key(RowRef row, std::size_t column) const {
  const auto& meta = settings_.column_meta;
  if (column >= meta.size()) return;
  std::string first;
  std::optional<std::string> second;
  if (const auto& go = meta[column].goto_target) {
    first = go->table;
    second = go->column;
  } else if (const auto& fk = meta[column].fk_target) {
    first = fk->table;
    second = fk->column;
  } else {
    return;
  }
  auto value = effective_cell_value(row, column);
  if (!value || value->is_null()) {
    send_event(Notice{kNoRecordToOpen, true});
    return;
  }
  send_event(OpenForeignKey{std::move(first), std::move(second), std::move(*value)});
}

// Stores an identity instead of an index: the id of a new row, or the load position of a loaded
// one.
CellAnchor DataGridModel::anchor_cell(RowRef row, std::size_t column) const {
  CellAnchor a;
  a.kind = row.kind;
  a.column = column;
  a.generation = result_generation_;
  if (row.kind == RowRef::Kind::New) {
    // An index past the rows, or rows added behind the ids' back, anchor to nothing.
    a.row = row.index < new_row_ids_.size() && new_row_ids_.size() == new_rows_.size()
                ? new_row_ids_[row.index]
                : kNoRow;
  } else {
    a.row = row.index < rows_.size() ? rows_[row.index] : kNoRow;
  }
  return a;
}

// The generation is compared first, because the same load position in another result is a
// different row.
std::optional<RowRef> DataGridModel::find_anchor(const CellAnchor& anchor) const {
  if (anchor.generation != result_generation_) return std::nullopt;
  if (anchor.kind == RowRef::Kind::New) {
    if (new_row_ids_.size() != new_rows_.size()) return std::nullopt;
    const auto it = std::ranges::find(new_row_ids_, anchor.row);
    if (it == new_row_ids_.end()) return std::nullopt;
    return RowRef::new_row(static_cast<std::size_t>(it - new_row_ids_.begin()));
  }
  // rows_ holds the shown rows, so an anchored row that is no longer among them is not found.
  const auto it = std::ranges::find(rows_, anchor.row);
  if (it == rows_.end()) return std::nullopt;
  return RowRef::loaded(static_cast<std::size_t>(it - rows_.begin()));
}

}  // namespace tavoln::ui
