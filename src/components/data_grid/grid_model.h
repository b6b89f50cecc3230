// DataGridModel: the state of one data grid (columns, loaded and new rows, pending edits,
// selection, sort, local filters, horizontal scroll) and its operations, with no widget. The
// painted grid owns one and draws it; the owner (a query or table tab) fills it and answers
// its DataGridEvents. The grid never talks to a database. Called only on the UI thread.
// Defined in grid_model.cpp, grid_model_rows.cpp (row operations), grid_model_files.cpp (cell
// files) and grid_model_layout.cpp (column chooser and layout).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "components/data_grid/cell_image.h"
#include "components/data_grid/grid_types.h"
#include "components/data_grid/loaded_rows.h"
#include "components/data_grid/pending_edits.h"
#include "components/data_grid/selection.h"
#include "db/base/results.h"
#include "db/sql/dialect.h"
#include "db/sql/row_edits.h"

namespace tavoln::ui {

inline constexpr const char* kSortRefusedPending =
    "Aplique ou descarte as alterações antes de ordenar";
inline constexpr const char* kFilterRefusedPending =
    "Aplique ou descarte as alterações antes de filtrar";
inline constexpr const char* kAtLeastOneColumn = "Pelo menos uma coluna precisa ficar visível";
inline constexpr const char* kLayoutRestored = "Layout da grade restaurado";
inline constexpr const char* kChangesWithoutIdentity =
    "Há alterações em linhas sem identificação: não dá para saber qual linha alterar (recarregue a tabela)";

// The pending changes as one discard left them: they name rows of the result they were taken
// from, so they can come back only while that result is shown.
struct DiscardedEdits {
  std::uint64_t result_generation = 0;
  PendingEdits edits;
  std::set<RowHandle> deleted;
  std::vector<NewRow> new_rows;
  std::vector<std::uint64_t> new_row_ids;
};

// What the owner tells the grid through DataGridModel's setters; set_result leaves it alone.
struct GridSettings {
  std::vector<ColumnMeta> column_meta;  // may be shorter than the columns
  std::vector<std::optional<ColumnFormat>> formats;
  std::shared_ptr<const FormatLabels> format_labels = std::make_shared<const FormatLabels>();
  std::optional<db::SharedText> table_name;
  db::DbKind dialect = db::DbKind::Sqlite;
  bool editable = false;
  bool table_mode = false;  // header filters go to the owner as FilterRequested
  bool can_fetch_blobs = false;
  bool sortable = true;
  db::SharedText empty_text = db::SharedText("Nenhuma linha");
  int zoom_percent = 100;  // the font zoom, for text-based widths
};

// A cell named so that it is found again after its row moved (sorted, filtered, rows added on
// top), or known to be gone.
struct CellAnchor {
  RowRef::Kind kind = RowRef::Kind::Loaded;
  std::uint64_t generation = 0;  // the result a loaded row belongs to
  std::uint64_t row = 0;         // a loaded row's handle or a new row's id
  std::size_t column = 0;
};

// The open header filter input: the view owns the editor, the model its column and anchor.
struct HeaderFilterPopup {
  std::size_t column = 0;
  float x = 0;
  float y = 0;
};

class DataGridModel {
 public:
  using EventSink = std::function<void(const DataGridEvent&)>;

  DataGridModel() = default;
  DataGridModel(const DataGridModel&) = delete;
  DataGridModel& operator=(const DataGridModel&) = delete;
  // A large result's rows are freed on the pool (release_rows).
  ~DataGridModel();

  // ---- what the owner tells the grid; the view redraws after a change
  const GridSettings& settings() const { return settings_; }
  // A table's rows: header filters go to the owner, Blob cells can be fetched, copies and
  // changes name the table.
  void set_table_source(db::SharedText table_name, db::DbKind dialect);
  void set_table_name(std::optional<db::SharedText> table_name) {
    settings_.table_name = std::move(table_name);
  }
  void set_table_mode(bool on) { settings_.table_mode = on; }
  void set_can_fetch_blobs(bool on) { settings_.can_fetch_blobs = on; }
  void set_dialect(db::DbKind dialect) { settings_.dialect = dialect; }
  void set_editable(bool editable) { settings_.editable = editable; }
  void set_sortable(bool sortable) { settings_.sortable = sortable; }
  // What the body shows without rows.
  void set_empty_text(db::SharedText text) { settings_.empty_text = std::move(text); }
  // A new zoom measures again every column whose width the user did not choose; whether it
  // changed.
  bool set_zoom_percent(int percent);
  // Per column: editing, keys and links; may be shorter than the columns.
  void set_column_meta(std::vector<ColumnMeta> meta) { settings_.column_meta = std::move(meta); }
  void set_formats(std::vector<std::optional<ColumnFormat>> formats) {
    settings_.formats = std::move(formats);
  }
  void set_format_labels(std::shared_ptr<const FormatLabels> labels) {
    settings_.format_labels = std::move(labels);
  }

  // Long work over the rows (sorting): `work` runs on a pool thread over a snapshot and returns
  // the step that puts its result in place, which the runner calls on the UI thread while the
  // model lives. Without a runner the work runs inline.
  using ApplyStep = std::function<void(DataGridModel&)>;
  using BackgroundWork = std::function<ApplyStep()>;
  using BackgroundRunner = std::function<void(BackgroundWork)>;
  void set_background_runner(BackgroundRunner runner) { runner_ = std::move(runner); }
  // The snapshot of the loaded rows a pool job reads.
  std::shared_ptr<const db::RowBatch> rows_snapshot() const { return loaded_.snapshot(); }

  // Every event goes here; the view forwards them to the owner.
  void set_event_sink(EventSink sink) { sink_ = std::move(sink); }
  // For the grid's commands kept outside this class (menus, copies, paste).
  void post_event(const DataGridEvent& event) const { send_event(event); }

  // ---- related records of the details panel; the owner answers FetchRelated, a new result
  // empties them
  const std::map<RelatedKey, RelatedState>& related_records() const { return related_; }
  // Marks the key as asked for; false when it is already known or asked for.
  bool request_related(const RelatedKey& key) {
    return related_.emplace(key, RelatedPending{}).second;
  }
  void set_related(RelatedKey key, RelatedState state) {
    related_.insert_or_assign(std::move(key), std::move(state));
  }
  // An answer that came too late: the key is asked again when next shown.
  void drop_pending_related(const RelatedKey& key);
  void clear_related() { related_.clear(); }

  // ---- result loading
  void set_result(std::vector<db::ResultColumn> columns, db::RowBatch rows, bool more_rows);
  void append_rows_filtered(db::RowBatch rows, bool more_rows);
  // Empties the grid's rows at once; the memory of a large result is freed on the pool, so
  // the UI thread never waits on it.
  void release_rows();
  void clear_edits();
  // A copy of the pending changes, taken before a discard that may be undone.
  DiscardedEdits pending_snapshot() const;
  // Puts discarded changes back, beside those made since (a newer value of a cell wins); false,
  // with nothing changed, when the rows were loaded again meanwhile.
  bool restore_discarded(DiscardedEdits discarded);
  // The row list shows display rows [start, end): asks for more rows once near the end.
  void rows_shown(std::size_t start, std::size_t end);

  const std::vector<GridColumn>& columns() const { return columns_; }
  // REQUIRES for the column setters: column < columns().size().
  // The user's width (a drag, a fit, a layout command): kept until the layout is restored.
  void set_column_width(std::size_t column, float width) {
    columns_[column].width = width;
    columns_[column].sized_by_hand = true;
  }
  void set_column_hidden(std::size_t column, bool hidden) { columns_[column].hidden = hidden; }
  void set_header_metrics(std::size_t column, HeaderMetrics metrics);
  // Hides the named columns and shows the rest; the first column stays shown when every one
  // is named.
  void set_hidden_columns(const std::vector<std::string>& names);
  std::size_t loaded_row_count() const { return rows_.size(); }
  std::size_t new_row_count() const { return new_rows_.size(); }
  std::size_t total_rows() const { return new_rows_.size() + rows_.size(); }
  // The handle of the loaded row shown at `index`. REQUIRES: index < loaded_row_count().
  RowHandle handle_at(std::size_t index) const { return rows_[index]; }
  // The loaded cell shown at (index, column), or null beyond the rows.
  std::optional<db::CellValue> loaded_cell(std::size_t index, std::size_t column) const;
  const std::vector<RowHandle>& shown_rows() const { return rows_; }
  const std::optional<std::vector<RowHandle>>& unfiltered_rows() const { return unfiltered_; }
  bool more_rows() const { return more_rows_; }
  bool load_more_requested() const { return load_more_requested_; }

  // ---- sorting
  const std::optional<GridSort>& sort() const { return sort_; }
  // The header's sort control: refused while changes are pending, else SortRequested.
  void request_sort(std::size_t column, std::optional<SortDirection> direction);
  // The owner sorts in memory (query results): the header shows it at once, the rows and kept
  // rows follow when the sort is done (on the pool through the background runner, else inline).
  void sort_in_memory(std::size_t column, std::optional<SortDirection> direction);
  // A sort asked for whose rows are not in place yet.
  bool sort_pending() const { return sort_pending_; }
  // The owner sorted on its server: the header only shows it.
  void show_server_sort(std::optional<std::pair<std::size_t, SortDirection>> sort);

  // ---- pending edits
  std::optional<db::CellValue> effective_cell_value(RowRef row, std::size_t column) const;
  void set_pending_edit(RowRef row, std::size_t column, db::CellValue value);
  // A loaded cell back to its stored value.
  void remove_pending_edit(RowRef row, std::size_t column);
  const PendingEdits& edits() const { return edits_; }
  const std::set<RowHandle>& deleted_rows() const { return deleted_; }
  const std::vector<NewRow>& new_rows() const { return new_rows_; }
  // A new row's cell back to DEFAULT; a cell past the new rows is left alone.
  void reset_new_row_cell(std::size_t index, std::size_t column);
  // Marks or unmarks a loaded row (by shown index) for deletion.
  void set_row_deleted(std::size_t index, bool deleted);
  void add_new_row(NewRow row) {
    new_rows_.push_back(std::move(row));
    new_row_ids_.push_back(next_row_id_++);
  }
  std::size_t pending_edit_counts() const;
  // The changes to apply; `identities` has one entry per loaded row in load order. A change of
  // a row past that list is an error: applying the rest would silently lose it.
  std::expected<std::vector<db::RowChange>, std::string> collect_pending_changes(
      const std::vector<db::RowIdentity>& identities) const;

  // ---- row operations (grid_model_rows.cpp); the first three do nothing unless editable
  // A new row of DEFAULT cells on top; the selection keeps to its rows. Returns the column the
  // row's first edit opens in: the first visible editable column outside the primary key, else
  // the first visible editable one.
  std::optional<std::size_t> add_row();
  // A copy of the row's editable values (DEFAULT in key columns) on top, selected whole.
  void clone_row(RowRef row);
  // Marks or unmarks the selected loaded rows for deletion and drops the selected new rows;
  // whether anything changed (an open edit is then dropped, never committed).
  bool toggle_delete_selected();
  // Asks the owner to open the row the cell's go-to or foreign-key target names.
  void open_foreign_key(RowRef row, std::size_t column) const;
  CellAnchor anchor_cell(RowRef row, std::size_t column) const;
  // Where the anchored cell is shown now; none once its row left the grid (a new result, a
  // removed new row) or a filter hides it.
  std::optional<RowRef> find_anchor(const CellAnchor& anchor) const;

  // ---- cell files (grid_model_files.cpp)
  // The bytes a save dialog is for. A Blob of a loaded row, whose content the owner holds, goes
  // to it as SaveCellRequested, and a cell without bytes is refused: none then.
  std::optional<db::SharedBytes> cell_bytes_to_save(RowRef row, std::size_t column) const;
  // A file read for the anchored cell: its bytes become the cell's pending edit, when the cell
  // is still in the grid.
  void finish_cell_load(const CellAnchor& anchor, std::expected<db::SharedBytes, std::string> read);
  void finish_cell_save(std::string_view shown_path,
                        const std::expected<void, std::string>& written) const;
  // An edit of a cut text in a table's loaded row waits for the whole value: sends
  // LoadCellRequested and says true. False for any other cell.
  bool request_whole_cell(RowRef row, std::size_t column, bool in_window) const;
  // The whole value read for a LoadCellRequested replaces the cut text it was asked for; where
  // that cell is shown now, or none when its row left the grid or the cell changed.
  std::optional<RowRef> finish_whole_cell(const LoadCellRequested& request,
                                          const db::CellValue& whole);

  // ---- widths
  float autofit_column(std::size_t column) const;

  // ---- local filters
  const std::vector<LocalFilter>& local_filters() const { return filters_; }
  const std::optional<HeaderFilterPopup>& filter_popup() const { return popup_; }
  // Opens the popup; returns the text it starts with (the column's needle, as typed).
  std::string open_column_filter(std::size_t column, float x, float y);
  void commit_column_filter(std::string_view text);
  void clear_column_filter();
  void close_column_filter() { popup_.reset(); }
  void apply_column_filters();
  void clear_column_filters();
  void remove_column_filters();

  // ---- column chooser and layout (grid_model_layout.cpp)
  // The chooser's pending visibility flags, one per column; absent while it is closed.
  const std::optional<std::vector<bool>>& chooser_flags() const { return chooser_; }
  void open_column_chooser();
  void toggle_chooser_column(std::size_t column);
  // `all_set`: whether every flag was set when the "all" row was drawn.
  void toggle_chooser_all(bool all_set);
  // Both return whether the chooser was open.
  bool close_column_chooser();
  bool apply_column_chooser();
  // Hides the columns whose flag is clear; refused when no flag is set.
  void apply_column_visibility(const std::vector<bool>& flags);
  // Widths from content, every column shown again.
  void restore_layout();

  // ---- image cells: the trimmed cell text → its picture's state
  const std::unordered_map<std::string, CellImageState>& image_cache() const { return images_; }
  // Marks the text as loading unless it is known: true when the caller is to load it, so one
  // text is loaded once however many cells name it.
  bool begin_image_load(const std::string& key) {
    return images_.try_emplace(key, ImageLoading{}).second;
  }
  // Where a load ended (the picture or its failure).
  void store_image(const std::string& key, CellImageState state) {
    images_.insert_or_assign(key, std::move(state));
  }

  // ---- selection and movement
  GridShape shape() const;
  std::vector<std::size_t> visible_columns() const;
  const std::optional<GridSelection>& selection() const { return selection_; }
  const std::optional<GridTarget>& menu_target() const { return menu_target_; }
  void close_menu() { menu_target_.reset(); }
  // Where the right press that opened the menu happened, in viewport pixels.
  std::pair<float, float> menu_position() const { return {menu_x_, menu_y_}; }
  void select_target(const GridTarget& target);
  void clear_selection() { selection_.reset(); }
  void select_with_modifiers(const GridTarget& target, Modifiers modifiers);
  void select_for_menu(float x, float y, const GridTarget& target, const GridTarget& menu_target);
  void move_active(std::ptrdiff_t dr, std::ptrdiff_t dc);
  void extend_selection(std::ptrdiff_t dr, std::ptrdiff_t dc, bool to_edge);
  std::vector<std::size_t> selected_rows() const;
  void refresh_visible_columns();

  // ---- horizontal scroll and pinned columns
  const std::set<std::size_t>& pinned_columns() const { return pinned_; }
  void pin_column(std::size_t column, bool pinned);
  // Pins exactly the visible columns up to `column`; returns how many are pinned.
  std::size_t pin_columns_through(std::size_t column);
  void unpin_all_columns() { pinned_.clear(); }
  float scroll_x() const { return scroll_x_; }
  void set_scroll_x(float x) { scroll_x_ = x; }
  float scroll_y() const { return scroll_y_; }
  void set_scroll_y(float y) { scroll_y_ = y; }
  void set_viewport_width(float w) { viewport_width_ = w; }
  // A row the row list should bring into view; the view takes it.
  std::optional<std::size_t> take_reveal_row() { return std::exchange(reveal_row_, std::nullopt); }
  float clamp_horizontal_scroll();
  void scroll_to_column(std::size_t column);
  // Pinned columns frozen at the left edge at offset x, and the x the scrolling area starts at.
  std::pair<std::vector<std::size_t>, float> frozen_columns(const std::vector<std::size_t>& visible,
                                                            float x) const;

 private:
  // Not named emit: Qt defines that word as a macro for the view that includes this.
  void send_event(const DataGridEvent& event) const {
    if (sink_) sink_(event);
  }
  bool has_pending_changes() const { return pending_edit_counts() > 0; }
  std::optional<db::CellValue> handle_cell(RowHandle h, std::size_t column) const {
    return loaded_.find(h, column);
  }
  float natural_left(std::size_t column) const;
  void put_in_sort_order(std::vector<RowHandle>& order, std::size_t sorted_prefix) const;
  // Sorts every shown and kept row by sort_ in the background; an older sort's result is then
  // dropped when it arrives.
  void start_sort();
  void finish_sort(std::uint64_t token, std::vector<RowHandle> shown,
                   std::optional<std::vector<RowHandle>> unfiltered);
  // After the shown or kept rows changed: a sort under way sorted the old lists, so it starts
  // again over the new ones.
  void restart_pending_sort() {
    if (sort_pending_) start_sort();
  }
  void apply_reveal(const Reveal& reveal);
  // Hands the loaded rows and their orders over for freeing (on the pool when they are many),
  // leaving all three empty.
  void give_up_rows();

  EventSink sink_;
  GridSettings settings_;
  std::map<RelatedKey, RelatedState> related_;
  std::vector<GridColumn> columns_;
  LoadedRows loaded_;
  std::vector<RowHandle> rows_;                     // shown order
  std::optional<std::vector<RowHandle>> unfiltered_;  // every loaded row while filtered
  std::vector<NewRow> new_rows_;
  std::vector<std::uint64_t> new_row_ids_;  // parallel to new_rows_, for anchors
  std::uint64_t next_row_id_ = 0;
  std::uint64_t result_generation_ = 0;
  PendingEdits edits_;
  std::set<RowHandle> deleted_;
  std::vector<LocalFilter> filters_;
  std::optional<HeaderFilterPopup> popup_;
  std::optional<GridSelection> selection_;
  std::optional<GridTarget> menu_target_;
  float menu_x_ = 0, menu_y_ = 0;
  std::set<std::size_t> pinned_;
  std::optional<GridSort> sort_;
  BackgroundRunner runner_;
  std::uint64_t sort_token_ = 0;  // the sort whose result is still wanted
  bool sort_pending_ = false;
  bool more_rows_ = false;
  bool load_more_requested_ = false;
  float scroll_x_ = 0, scroll_y_ = 0, viewport_width_ = 0;
  std::optional<std::size_t> reveal_row_;
  std::optional<std::vector<bool>> chooser_;
  std::unordered_map<std::string, CellImageState> images_;
};

// Whether a row passes every (column, lower-cased needle) filter.
bool row_matches_filters(const LoadedRows& rows, RowHandle row,
                         const std::vector<std::pair<std::size_t, std::string>>& filters);
// The handles of the rows that pass, in their order (split over threads for long lists).
std::vector<RowHandle> matching_rows(
    const LoadedRows& rows, const std::vector<RowHandle>& handles,
    const std::vector<std::pair<std::size_t, std::string>>& filters);

}  // namespace tavoln::ui
