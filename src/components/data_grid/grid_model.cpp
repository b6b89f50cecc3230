/*
 * Keeps a result grid's state: loaded rows stay where they are in loaded_, and rows_ lists their
 * handles in the order shown, so sorting and filtering only rearrange or shorten that list. While
 * a local filter is on, unfiltered_ holds the full list and rows_ the matches. Pending edits and
 * deletions are keyed by handle, so they stay with their row through a sort or filter; new rows
 * are kept apart and come before the loaded ones. A sort works on copies, and its result is taken
 * only if sort_token_ has not moved on since it began. What the grid can't do itself, such as
 * loading another page, goes out through send_event.
 */
#include "components/data_grid/grid_model.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "components/data_grid/cell_display.h"
#include "components/data_grid/cell_order.h"
#include "components/data_grid/parallel.h"
#include "components/ui/builders.h"
#include "components/ui/jobs.h"
#include "db/base/messages.h"
#include "db/base/text_case.h"
#include "db/base/utf8.h"

namespace tavoln::ui {

namespace {
// For the numeric and text tags row_matches_filters reads the stored text directly; other tags
// except null go through their display text.
constexpr std::size_t kNullTag = 0, kNumericTag = 3, kTextTag = 4;  // CellValue::tag()
// Rows sorted on the UI thread even with a background runner: a few milliseconds at most.
constexpr std::size_t kInlineSortRows = 20'000;
// Rows freed on the UI thread: below this, a free takes well under a millisecond.
constexpr std::size_t kInlineReleaseRows = 20'000;
}  // namespace

DataGridModel::~DataGridModel() { give_up_rows(); }

// Empties the three row holders and nothing else, so the caller must deal with a running sort, the
// selection and the edits that still refer to the old handles. 19,999 loaded rows are freed here,
// 20,000 go to the background.
void DataGridModel::give_up_rows() {
  if (loaded_.size() < kInlineReleaseRows) {
    loaded_.clear();
    rows_ = {};
    unfiltered_.reset();
    return;
  }
  // The batch is taken out before the job starts, so the pool holds its last reference.
  auto batch = loaded_.snapshot();
  loaded_.clear();
  // Exchanged rather than just moved: a moved-from optional still holds a value, and an
  // unfiltered_ with a value means that a filter is on.
  release_in_background(
      std::tuple(std::move(batch), std::exchange(rows_, {}), std::exchange(unfiltered_, {})));
}

void DataGridModel::release_rows() {
  give_up_rows();
  // Makes finish_sort drop a sort still running, which would otherwise put handles of released
  // rows back into rows_.
  ++sort_token_;
  sort_pending_ = false;
  // Edits set aside by pending_snapshot before this point are now refused by restore_discarded.
  ++result_generation_;
  more_rows_ = false;
  load_more_requested_ = false;
  selection_.reset();
  menu_target_.reset();
  related_.clear();
  clear_edits();
}

// ---- result loading

void DataGridModel::set_result(std::vector<db::ResultColumn> columns, db::RowBatch rows,
                               bool more_rows) {
  // Kept apart from loaded_ at first, because the column widths and the numeric check below read
  // the new rows.
  LoadedRows loaded;
  loaded.append(std::move(rows));
  // Only names and their order count: "id, name" after "id, name" keeps widths, pins and sort,
  // while "name, id" builds the columns anew.
  const bool same_layout = columns.size() == columns_.size() &&
                           std::equal(columns.begin(), columns.end(), columns_.begin(),
                                      [](const db::ResultColumn& n, const GridColumn& o) {
                                        return n.name.view() == o.name.view();
                                      });
  if (same_layout) {
    scroll_y_ = 0;
  } else {
    // Hidden columns are carried over by name, since positions may differ in the new layout.
    std::unordered_set<std::string> hidden;
    for (const auto& c : columns_) {
      if (c.hidden) hidden.insert(c.name.str());
    }
    std::vector<GridColumn> built;
    built.reserve(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
      GridColumn c;
      c.name = columns[i].name;
      c.type_name = columns[i].type_name;
      c.width = initial_column_width(i, loaded, settings_.zoom_percent);
      // The first row's value is a second clue beside the type name; an empty result has none and
      // passes null.
      const auto first = loaded.find(0, i);
      c.numeric = column_is_numeric(c.type_name.view(), first ? &*first : nullptr);
      c.hidden = hidden.contains(c.name.str());
      built.push_back(std::move(c));
    }
    columns_ = std::move(built);
    chooser_.reset();  // its flags were for the old columns
    sort_.reset();
    pinned_.clear();
    scroll_x_ = scroll_y_ = 0;
  }
  // A sort of the old rows still under way is dropped.
  ++sort_token_;
  sort_pending_ = false;
  clear_column_filters();
  ++result_generation_;
  give_up_rows();
  loaded_ = std::move(loaded);
  rows_.resize(loaded_.size());
  // Handles run from 0 in load order, so at first the shown index and the handle are the same
  // number.
  for (RowHandle h = 0; h < rows_.size(); ++h) rows_[h] = h;
  // The same query run again keeps its sort arrow, so its rows must be in that order too.
  if (sort_ && sort_->in_memory) start_sort();
  more_rows_ = more_rows;
  load_more_requested_ = false;
  selection_.reset();
  related_.clear();
  // Pictures are worth keeping across runs of one query, but not without bound.
  if (images_.size() > kImageCacheKeep) images_.clear();
  // Handles start from 0 again with each result: an edit left on handle 3 would show up on the new
  // result's row 3.
  clear_edits();
}

// Adds a page after the rows already loaded, whose handles don't change, so edits and deletions
// stay with their rows. With a filter on, each new row enters unfiltered_ but only matches enter
// rows_: a page of 50 with 7 matches grows them by 50 and 7.
void DataGridModel::append_rows_filtered(db::RowBatch rows, bool more_rows) {
  // Rows merged into a sorted list: only while no sort is under way (the lists are then still
  // in their old order) and for a short list; else the whole list is sorted again.
  const bool merge = sort_ && sort_->in_memory && !sort_pending_ &&
                     (!runner_ || rows_.size() + rows.size() <= kInlineSortRows);
  // Also covers a page that arrives during a sort. The running sort's copies lack the new rows, so
  // start_sort takes a new token and the older result is dropped.
  const bool resort = sort_ && sort_->in_memory && !merge;
  // Counted before the batch is moved away.
  const std::size_t count = rows.size();
  const RowHandle first = loaded_.append(std::move(rows));
  // Handles before this index are already in sort order; those pushed after it are what the merge
  // has to place.
  const std::size_t shown_before = rows_.size();
  if (!unfiltered_) {
    for (RowHandle h = first; h < first + count; ++h) rows_.push_back(h);
  } else {
    std::vector<std::pair<std::size_t, std::string>> needles;
    // Lower-cased once for the whole page; row_matches_filters lowers only the cell's side.
    for (const auto& f : filters_) needles.emplace_back(f.column, db::unicode_lower(f.needle));
    const std::size_t kept_before = unfiltered_->size();
    for (RowHandle h = first; h < first + count; ++h) {
      unfiltered_->push_back(h);
      if (row_matches_filters(loaded_, h, needles)) rows_.push_back(h);
    }
    if (merge) put_in_sort_order(*unfiltered_, kept_before);
  }
  // A page the grid sorted itself would otherwise sit unsorted under the sort arrow.
  if (merge) put_in_sort_order(rows_, shown_before);
  // Must come after both lists have the new rows, because start_sort copies them.
  if (resort) start_sort();
  more_rows_ = more_rows;
  load_more_requested_ = false;
}

// Needs sort_ to be set and the first sorted_prefix handles to be in that order already; the rest
// may come in any order.
void DataGridModel::put_in_sort_order(std::vector<RowHandle>& order,
                                      std::size_t sorted_prefix) const {
  merge_sorted_rows(order, sorted_prefix, loaded_, sort_->column,
                    sort_->direction == SortDirection::Descending);
}

void DataGridModel::clear_edits() {
  edits_.clear();
  deleted_.clear();
  // new_rows_ and new_row_ids_ run in parallel, one id for each row, so they are cleared together.
  new_rows_.clear();
  new_row_ids_.clear();
  menu_target_.reset();
}

// A copy: the grid keeps its own edits. The generation in it ties the copy to this result, as the
// handles mean nothing in another.
DiscardedEdits DataGridModel::pending_snapshot() const {
  return {result_generation_, edits_, deleted_, new_rows_, new_row_ids_};
}

// Returns false and changes nothing if the result has been replaced since. Otherwise edits made in
// the meantime win: a cell set to "b" after "a" was discarded keeps "b". Deletions are joined, and
// new rows go after those already there.
bool DataGridModel::restore_discarded(DiscardedEdits discarded) {
  if (discarded.result_generation != result_generation_) return false;
  for (auto& [key, value] : discarded.edits) edits_.try_emplace(key, std::move(value));
  deleted_.merge(discarded.deleted);
  for (std::size_t i = 0; i < discarded.new_rows.size(); ++i) {
    new_rows_.push_back(std::move(discarded.new_rows[i]));
    // A row without a saved id gets a fresh one, which keeps the two lists the same length.
    new_row_ids_.push_back(i < discarded.new_row_ids.size() ? discarded.new_row_ids[i]
                                                            : next_row_id_++);
  }
  return true;
}

// Asks for the next page once the view's end is within 60 rows of the last: with 500 rows, an end
// of 439 does nothing and 440 asks. No page is asked for while a local filter is on.
void DataGridModel::rows_shown(std::size_t /*start*/, std::size_t end) {
  if (!more_rows_ || load_more_requested_ || !filters_.empty()) return;
  if (end + 60 < total_rows()) return;
  // Set before the event goes out, so further scrolling sends no second request until new rows
  // arrive or the rows are released.
  load_more_requested_ = true;
  send_event(LoadMore{});
}

// Gives the value as loaded, without any pending edit; effective_cell_value is the one that
// includes them.
std::optional<db::CellValue> DataGridModel::loaded_cell(std::size_t index,
                                                        std::size_t column) const {
  return index < rows_.size() ? loaded_.find(rows_[index], column) : std::nullopt;
}

// ---- sorting

void DataGridModel::request_sort(std::size_t column, std::optional<SortDirection> direction) {
  if (!settings_.sortable) return;
  if (has_pending_changes()) {
    send_event(Notice{kSortRefusedPending, true});
    return;
  }
  // Nothing is sorted here. The order is taken on later through sort_in_memory, or through
  // show_server_sort when the rows come already sorted.
  send_event(SortRequested{column, direction});
}

void DataGridModel::sort_in_memory(std::size_t column, std::optional<SortDirection> direction) {
  scroll_y_ = 0;  // a sort starts the list at its top
  // start_sort takes a token of its own; this one matters when there is no direction and the
  // function returns early.
  ++sort_token_;  // whatever sort is under way is no longer wanted
  sort_pending_ = false;
  if (!direction) {
    sort_.reset();
    return;
  }
  sort_ = GridSort{column, *direction, true};
  start_sort();
}

// Needs sort_ to be set. Both lists count toward the inline limit: 8,000 shown of 15,000 loaded
// make 23,000 and go to the runner, if there is one. Until the result is taken, the rows stay in
// their old order.
void DataGridModel::start_sort() {
  const std::uint64_t token = ++sort_token_;
  const std::size_t column = sort_->column;
  const bool descending = sort_->direction == SortDirection::Descending;
  // The work captures copies and a snapshot, not the model, because the grid may change while it
  // runs. Only the step it returns touches the model.
  BackgroundWork work = [rows = loaded_.snapshot(), shown = rows_, unfiltered = unfiltered_, column,
                         descending, token]() mutable -> ApplyStep {
    const LoadedRows loaded = LoadedRows::of(rows);
    sort_rows(shown, loaded, column, descending);
    // The full list is sorted too, so that lifting the filter finds it in order.
    if (unfiltered) sort_rows(*unfiltered, loaded, column, descending);
    return [token, shown = std::move(shown),
            unfiltered = std::move(unfiltered)](DataGridModel& model) mutable {
      model.finish_sort(token, std::move(shown), std::move(unfiltered));
    };
  };
  // A short list sorts faster than a trip to the pool and back.
  if (!runner_ || rows_.size() + (unfiltered_ ? unfiltered_->size() : 0) <= kInlineSortRows) {
    sort_pending_ = false;
    // Sorts and applies in one go; the token was taken just above, so finish_sort accepts it.
    work()(*this);
    return;
  }
  sort_pending_ = true;
  runner_(std::move(work));
}

// If sort 7 ends after sort 8 has begun, its lists are thrown away. Accepted lists replace the
// current ones whole, so code that adds, removes or filters rows during a sort must also move the
// token on, or its change would be lost.
void DataGridModel::finish_sort(std::uint64_t token, std::vector<RowHandle> shown,
                                std::optional<std::vector<RowHandle>> unfiltered) {
  if (token != sort_token_) return;  // a later sort, new rows or a filter came first
  sort_pending_ = false;
  rows_ = std::move(shown);
  unfiltered_ = std::move(unfiltered);
}

void DataGridModel::show_server_sort(std::optional<std::pair<std::size_t, SortDirection>> sort) {
  if (sort) {
    // With in_memory false, set_result and append_rows_filtered leave rows in the order they
    // arrive.
    sort_ = GridSort{sort->first, sort->second, false};
  } else {
    sort_.reset();
  }
}

// ---- pending edits

std::optional<db::CellValue> DataGridModel::effective_cell_value(RowRef row,
                                                                 std::size_t column) const {
  // An empty result means there is no such cell, or that the cell of a new row is unset. A
  // database null is different: it comes back as a CellValue.
  if (row.kind == RowRef::Kind::New) {
    if (row.index >= new_rows_.size() || column >= new_rows_[row.index].size()) return std::nullopt;
    return new_rows_[row.index][column];
  }
  if (row.index >= rows_.size()) return std::nullopt;
  const RowHandle h = rows_[row.index];
  if (const auto it = edits_.find({h, column}); it != edits_.end()) return it->second;
  return loaded_.find(h, column);
}

void DataGridModel::set_pending_edit(RowRef row, std::size_t column, db::CellValue value) {
  if (row.kind == RowRef::Kind::New) {
    if (row.index < new_rows_.size() && column < new_rows_[row.index].size()) {
      new_rows_[row.index][column] = std::move(value);
    }
    return;
  }
  // Edits are keyed by the row's handle; a shown index past the rows names no row at all.
  if (row.index >= rows_.size()) return;
  const RowHandle h = rows_[row.index];
  if (const auto loaded = loaded_.find(h, column); loaded && same_loaded_value(*loaded, value)) {
    // Typing the loaded value back removes the edit, so "a" changed to "b" and then to "a" leaves
    // nothing pending.
    edits_.erase({h, column});
    return;
  }
  edits_.insert_or_assign(EditKey{h, column}, std::move(value));
}

void DataGridModel::remove_pending_edit(RowRef row, std::size_t column) {
  if (row.kind == RowRef::Kind::Loaded && row.index < rows_.size())
    edits_.erase({rows_[row.index], column});
}

// Unset is not null: collect_pending_changes leaves an unset cell out of the insert altogether.
void DataGridModel::reset_new_row_cell(std::size_t index, std::size_t column) {
  if (index < new_rows_.size() && column < new_rows_[index].size())
    new_rows_[index][column].reset();
}

// Edits of a deleted row stay in edits_, so undoing the deletion brings them back; until then
// counting and collecting skip them.
void DataGridModel::set_row_deleted(std::size_t index, bool deleted) {
  if (index >= rows_.size()) return;
  if (deleted) {
    deleted_.insert(rows_[index]);
  } else {
    deleted_.erase(rows_[index]);
  }
}

// Counts rows, not cells. Two edits on row 4, one on row 9 that is also deleted, and one new row
// give 1 + 1 + 1 = 3.
std::size_t DataGridModel::pending_edit_counts() const {
  std::unordered_set<RowHandle> edited;
  for (const auto& [key, value] : edits_) {
    if (!deleted_.contains(key.row)) edited.insert(key.row);
  }
  return new_rows_.size() + deleted_.size() + edited.size();
}

// `identities` is indexed by handle, not by shown position. Changes come out as deletes, then
// updates, then inserts. One deleted or edited row without an identity fails the whole call, so no
// partial list is returned.
std::expected<std::vector<db::RowChange>, std::string> DataGridModel::collect_pending_changes(
    const std::vector<db::RowIdentity>& identities) const {
  const auto name_of = [&](std::size_t c) {
    return c < columns_.size() ? columns_[c].name.str() : std::string();
  };
  std::vector<db::RowChange> out;
  for (const RowHandle h : deleted_) {
    if (h >= identities.size()) return std::unexpected(std::string(kChangesWithoutIdentity));
    auto& change = out.emplace_back(std::in_place_type<db::RowDelete>);
    std::get<db::RowDelete>(change).row = identities[h];
  }
  std::optional<RowHandle> group_row;
  for (const auto& [key, value] : ordered_edits(edits_)) {
    if (deleted_.contains(key.row)) continue;
    if (key.row >= identities.size()) return std::unexpected(std::string(kChangesWithoutIdentity));
    // Relies on a row's edits being next to each other: a new update starts whenever the row
    // changes. Edits on rows 2, 2 and 5 give two updates, with two cells and one.
    if (group_row != key.row) {
      auto& change = out.emplace_back(std::in_place_type<db::RowUpdate>);
      std::get<db::RowUpdate>(change).row = identities[key.row];
      group_row = key.row;
    }
    std::get<db::RowUpdate>(out.back()).cells.emplace_back(name_of(key.column), *value);
  }
  for (const auto& row : new_rows_) {
    db::RowInsert insert;
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (row[c]) insert.cells.emplace_back(name_of(c), *row[c]);
    }
    out.emplace_back(std::in_place_type<db::RowInsert>, std::move(insert));
  }
  return out;
}

// ---- widths

float DataGridModel::autofit_column(std::size_t column) const {
  // Measures the rows now shown, so those a filter leaves out don't count, and an edited cell
  // counts with its new text. Zero means there was no text to measure.
  std::size_t chars = 0;
  for (std::size_t d = 0; d < total_rows(); ++d) {
    const RowRef ref =
        d < new_rows_.size() ? RowRef::new_row(d) : RowRef::loaded(d - new_rows_.size());
    if (ref.kind == RowRef::Kind::Loaded) {
      // Read in place: copying a million cells to measure them would be wasteful.
      const RowHandle h = rows_[ref.index];
      if (const auto it = edits_.find({h, column}); it != edits_.end())
        chars = std::max(chars, cell_text_chars(it->second));
      else if (const auto v = loaded_.find(h, column)) chars = std::max(chars, cell_text_chars(*v));
    } else if (column < new_rows_[d].size() && new_rows_[d][column]) {
      chars = std::max(chars, cell_text_chars(*new_rows_[d][column]));
    }
  }
  return chars == 0 ? 0.0f : column_width_for_chars(chars, settings_.zoom_percent);
}

// ---- local filters

bool row_matches_filters(const LoadedRows& rows, RowHandle row,
                         const std::vector<std::pair<std::size_t, std::string>>& filters) {
  // A row must pass every filter, so an empty list lets all rows through. The needles must already
  // be lower-cased.
  for (const auto& [column, needle] : filters) {
    if (!rows.has(row, column)) return false;
    const std::size_t tag = rows.tag(row, column);
    if (tag == kNullTag) {
      // A null cell is searched as the word "null": "nu" finds it, "nulo" does not.
      if (std::string_view("null").find(needle) == std::string_view::npos) return false;
      continue;
    }
    // One buffer per thread: a filter over a million rows would otherwise allocate a million
    // lower-cased copies.
    thread_local std::string text;
    text.clear();
    if (tag == kTextTag || tag == kNumericTag) {
      db::append_unicode_lower(text, rows.text(row, column));
    } else {
      db::append_unicode_lower(text, db::value_display_text(rows.cell(row, column)).view());
    }
    if (text.find(needle) == std::string::npos) return false;
  }
  return true;
}

std::vector<RowHandle> matching_rows(
    const LoadedRows& rows, const std::vector<RowHandle>& handles,
    const std::vector<std::pair<std::size_t, std::string>>& filters) {
  const std::size_t chunks = chunk_count(handles.size(), 50'000);
  // Each chunk writes only to its own list, so no lock is needed. Joining the lists in chunk order
  // keeps the handles in their incoming order, and with it any sort. At least one chunk is needed,
  // as found[0] is read below.
  std::vector<std::vector<RowHandle>> found(chunks);
  for_each_chunk(handles.size(), chunks, [&](std::size_t k, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      if (row_matches_filters(rows, handles[i], filters)) found[k].push_back(handles[i]);
    }
  });
  std::vector<RowHandle> out = std::move(found[0]);
  for (std::size_t k = 1; k < chunks; ++k) out.insert(out.end(), found[k].begin(), found[k].end());
  return out;
}

// Returns the needle the column is filtered by now, for the popup's input, or an empty string if
// there is none.
std::string DataGridModel::open_column_filter(std::size_t column, float x, float y) {
  std::string initial;
  for (const auto& f : filters_) {
    if (f.column == column) {
      initial = f.needle;
      break;
    }
  }
  menu_target_.reset();
  popup_ = HeaderFilterPopup{column, x, y};
  return initial;
}

void DataGridModel::commit_column_filter(std::string_view text) {
  if (!popup_) return;
  const std::string trimmed(db::trim_unicode_whitespace(text));
  // Refused before popup_ is reset, so the popup stays open with the changes still pending.
  if (settings_.table_mode && !trimmed.empty() && has_pending_changes()) {
    // The owner answers a filter by reloading the table, which would drop the changes.
    send_event(Notice{kFilterRefusedPending, true});
    return;
  }
  const std::size_t column = popup_->column;
  popup_.reset();
  if (settings_.table_mode) {
    if (!trimmed.empty() && column < columns_.size()) {
      send_event(FilterRequested{columns_[column].name.str(), db::CellValue::text(trimmed),
                                 db::FilterOp::Contains});
    }
    return;
  }
  // The column's old needle goes first, which keeps one filter per column and lets empty text
  // remove it.
  std::erase_if(filters_, [&](const LocalFilter& f) { return f.column == column; });
  if (!trimmed.empty()) filters_.push_back({column, trimmed});
  apply_column_filters();
}

void DataGridModel::clear_column_filter() {
  if (!popup_) return;
  const std::size_t column = popup_->column;
  popup_.reset();
  std::erase_if(filters_, [&](const LocalFilter& f) { return f.column == column; });
  apply_column_filters();
}

// Each filter pass searches the full list, not the last matches, so changing a needle from "ab" to
// "a" brings rows back. The first filter moves rows_ into unfiltered_; removing the last one moves
// it back.
void DataGridModel::apply_column_filters() {
  if (!filters_.empty()) {
    if (!unfiltered_) {
      unfiltered_ = std::move(rows_);
      rows_.clear();
    }
    std::vector<std::pair<std::size_t, std::string>> needles;
    for (const auto& f : filters_) needles.emplace_back(f.column, db::unicode_lower(f.needle));
    rows_ = matching_rows(loaded_, *unfiltered_, needles);
    const std::size_t all = unfiltered_->size();
    const char* ending = db::plural_s(all);
    send_event(
        Notice{fmt::format("Filtro: {} de {} linha{} carregada{}", format_thousands(rows_.size()),
                           format_thousands(all), ending, ending),
               false});
  } else if (unfiltered_) {
    rows_ = std::move(*unfiltered_);
    unfiltered_.reset();
  }
  // A sort still running has copies of the lists from before this change; taken as they are, they
  // would undo it.
  restart_pending_sort();
  selection_.reset();
  scroll_y_ = 0;
  // The gutter's width depends on the number of rows shown, so a filter can change how far the
  // grid scrolls sideways.
  clamp_horizontal_scroll();
}

// Drops the full list without putting it back into rows_, so it suits only a caller about to
// replace the rows, as set_result does. To lift filters from rows that stay, use
// remove_column_filters.
void DataGridModel::clear_column_filters() {
  filters_.clear();
  unfiltered_.reset();
  popup_.reset();
  restart_pending_sort();
}

void DataGridModel::remove_column_filters() {
  filters_.clear();
  apply_column_filters();
}

// ---- selection and movement

std::vector<std::size_t> DataGridModel::visible_columns() const {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (!columns_[i].hidden) out.push_back(i);
  }
  return out;
}

GridShape DataGridModel::shape() const {
  return GridShape{new_rows_.size(), rows_.size(), columns_.size(), visible_columns()};
}

void DataGridModel::select_target(const GridTarget& target) {
  // The ui:: is needed, since the member of the same name hides the free function.
  ui::select_target(selection_, target, shape());
  menu_target_.reset();
}

void DataGridModel::select_with_modifiers(const GridTarget& target, Modifiers modifiers) {
  ui::select_with_modifiers(selection_, target, modifiers, shape());
  menu_target_.reset();
}

void DataGridModel::select_for_menu(float x, float y, const GridTarget& target,
                                    const GridTarget& menu_target) {
  if (!menu_keeps_selection(selection_, target, shape()))
    ui::select_target(selection_, target, shape());
  menu_x_ = x;
  menu_y_ = y;
  menu_target_ = menu_target;
}

void DataGridModel::apply_reveal(const Reveal& reveal) {
  // The row is only noted here, while a column is scrolled to at once. A missing part leaves that
  // direction alone.
  if (reveal.row) reveal_row_ = reveal.row;
  if (reveal.column) scroll_to_column(*reveal.column);
}

void DataGridModel::move_active(std::ptrdiff_t dr, std::ptrdiff_t dc) {
  if (const auto reveal = ui::move_active(selection_, dr, dc, shape())) apply_reveal(*reveal);
}

void DataGridModel::extend_selection(std::ptrdiff_t dr, std::ptrdiff_t dc, bool to_edge) {
  if (const auto reveal = ui::extend_selection(selection_, dr, dc, to_edge, shape())) {
    menu_target_.reset();
    apply_reveal(*reveal);
  }
}

std::vector<std::size_t> DataGridModel::selected_rows() const {
  return ui::selected_rows(selection_, shape());
}

void DataGridModel::set_table_source(db::SharedText table_name, db::DbKind dialect) {
  settings_.table_name = std::move(table_name);
  settings_.dialect = dialect;
  // From here on commit_column_filter sends a FilterRequested event instead of filtering the
  // loaded rows.
  settings_.table_mode = true;
  settings_.can_fetch_blobs = true;
}

// Removes the entry only while it is still waiting; an answer that has already come in is kept.
void DataGridModel::drop_pending_related(const RelatedKey& key) {
  const auto it = related_.find(key);
  if (it != related_.end() && std::holds_alternative<RelatedPending>(it->second))
    related_.erase(it);
}

bool DataGridModel::set_zoom_percent(int percent) {
  if (percent == settings_.zoom_percent) return false;
  settings_.zoom_percent = percent;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    GridColumn& c = columns_[i];
    // A width set by hand stays the same at any zoom.
    if (c.sized_by_hand) continue;
    c.width = std::max(initial_column_width(i, loaded_, percent),
                       std::max(c.header.min_header_width, 56.0f));
  }
  return true;
}

// `column` must be a valid index. The width only ever grows here, so a column already wide enough
// keeps its width.
void DataGridModel::set_header_metrics(std::size_t column, HeaderMetrics metrics) {
  GridColumn& c = columns_[column];
  c.header = std::move(metrics);
  c.width = std::max(c.width, std::max(c.header.min_header_width, 56.0f));
}

void DataGridModel::set_hidden_columns(const std::vector<std::string>& names) {
  std::size_t hidden = 0;
  for (auto& c : columns_) {
    c.hidden = std::ranges::find(names, c.name.str()) != names.end();
    hidden += c.hidden ? 1 : 0;
  }
  // At least one column stays visible: if the names cover them all, the first is shown anyway.
  if (!columns_.empty() && hidden == columns_.size()) columns_.front().hidden = false;
}

void DataGridModel::refresh_visible_columns() { ui::refresh_visible_columns(selection_, shape()); }

// ---- horizontal scroll and pinned columns

void DataGridModel::pin_column(std::size_t column, bool pinned) {
  if (pinned) {
    pinned_.insert(column);
  } else {
    pinned_.erase(column);
  }
}

// Replaces the earlier pins and skips hidden columns: with column 1 hidden, pinning through 3 pins
// 0, 2 and 3 and returns 3.
std::size_t DataGridModel::pin_columns_through(std::size_t column) {
  pinned_.clear();
  for (const std::size_t v : visible_columns()) {
    if (v <= column) pinned_.insert(v);
  }
  return pinned_.size();
}

// scroll_x_ is zero or negative, the offset at which the content is drawn. Content of 1000 in a
// viewport of 600 allows -400 to 0; content that fits, or a viewport not yet measured, gives 0.
float DataGridModel::clamp_horizontal_scroll() {
  float content = gutter_width(rows_.size());
  for (const auto& c : columns_) {
    if (!c.hidden) content += c.width;
  }
  float max_scroll = content - viewport_width_;
  if (max_scroll < 0 || viewport_width_ <= 0) max_scroll = 0;
  scroll_x_ = std::clamp(scroll_x_, -max_scroll, 0.0f);
  return scroll_x_;
}

// The column's left edge with no scrolling, as if nothing were pinned.
float DataGridModel::natural_left(std::size_t column) const {
  float left = gutter_width(rows_.size());
  for (std::size_t i = 0; i < column && i < columns_.size(); ++i) {
    if (!columns_[i].hidden) left += columns_[i].width;
  }
  return left;
}

// A pinned column freezes once scrolling would carry it left of the edge built up so far. With a
// gutter of 50, columns of 100 and pins on 0 and 2, x = -120 puts column 2 at 130, left of the
// edge at 150, so it freezes too; at x = -80 it sits at 170 and doesn't. `visible` must be in
// column order, because the first column that stays free ends the search.
std::pair<std::vector<std::size_t>, float> DataGridModel::frozen_columns(
    const std::vector<std::size_t>& visible, float x) const {
  float edge = gutter_width(rows_.size());
  std::vector<std::size_t> frozen;
  for (const std::size_t v : visible) {
    if (!pinned_.contains(v)) continue;
    if (natural_left(v) + x >= edge) break;
    frozen.push_back(v);
    edge += columns_[v].width;
  }
  return {frozen, edge};
}

void DataGridModel::scroll_to_column(std::size_t column) {
  if (viewport_width_ <= 0 || column >= columns_.size()) return;
  const float x = clamp_horizontal_scroll();
  const auto [frozen, edge] = frozen_columns(visible_columns(), x);
  if (std::find(frozen.begin(), frozen.end(), column) != frozen.end()) return;
  const float left = natural_left(column);
  // Counts all visible pinned columns to the left, frozen now or not, because they will cover that
  // space once the target reaches it.
  float fixed = gutter_width(rows_.size());
  for (const std::size_t p : pinned_) {
    if (p < column && p < columns_.size() && !columns_[p].hidden) fixed += columns_[p].width;
  }
  const float w = columns_[column].width;
  // Here s is the distance scrolled, so it is positive. With a gutter of 50, columns of 100,
  // column 0 pinned and a viewport of 300, column 3 starts at 350. From s = 0 its right end at 450
  // needs s = 150; from s = 250 it is hidden behind the pinned part, and s = 200 puts it right
  // after column 0.
  float s = -x;
  if (left - fixed < s) {
    s = left - fixed;
  } else if (left + w > viewport_width_ + s) {
    s = left + w - viewport_width_;
  }
  scroll_x_ = -s;
}

}  // namespace tavoln::ui
