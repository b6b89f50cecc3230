// TableViewModel: the data engine of a table tab, with no widget. It reads the table in pages
// in the background (first page and row count side by side, further pages on request), fills
// the tab's DataGridModel and answers its events, keeps the filter and the server sort, and
// applies or discards the grid's pending edits in one transaction. Each first-page request has
// a generation; a result of an older one (page, count or further page) is dropped. The view
// draws the state and forwards the filter bar; every method runs on the UI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QObject>

#include "components/data_grid/grid_model.h"
#include "db/connection.h"
#include "db/schema/model.h"
#include "db/sql/filter_where.h"
#include "db/sql/qualified_name.h"
#include "db/sql/row_edits.h"
#include "store/prefs.h"
#include "tabs/tab_view.h"

namespace tavoln::db {
struct TableSort;
struct TablePageRead;
}  // namespace tavoln::db

namespace tavoln::ui {

// The server-side sort: column name and descending flag. (Kept apart from db::TableSort: the
// header that defines it clashes with the editor's completion types in one translation unit.)
using ServerSort = std::pair<std::string, bool>;

inline constexpr const char* kReloadRefusedPending =
    "Aplique ou descarte as alterações antes de recarregar";

// What the grid and the status bar say while a first page is on its way, and the grid when
// it failed.
inline constexpr const char* kLoadingRows = "Carregando…";
inline constexpr const char* kRowsNotRead = "As linhas não foram lidas";
// Before the engine's message when a new filter failed and the rows of the one before stay.
inline constexpr const char* kFilterRefused = "O filtro não foi aplicado";

struct CountConnections;

// The toast of Esc's discard, its button, and the button's answer once the rows were read again.
inline constexpr const char* kChangesDiscarded = "Alterações descartadas";
inline constexpr const char* kUndoDiscard = "Desfazer";
inline constexpr const char* kUndoDiscardTooLate =
    "Não dá mais para desfazer: as linhas foram lidas de novo";

class TableViewModel : public QObject {
  Q_OBJECT
 public:
  // `grid` outlives the model (the view owns both); `hidden_columns` as stored for the table.
  TableViewModel(db::Connection connection, db::QualifiedName table, bool is_view,
                 DataGridModel& grid, std::vector<std::string> hidden_columns,
                 QObject* parent = nullptr);
  ~TableViewModel() override;

  // The rows per page; the published setting (at least 50) unless a test sets its own.
  void set_page_rows_source(std::function<std::uint64_t()> source) {
    page_rows_ = std::move(source);
  }
  std::uint64_t page_rows() const;

  // ---- loading
  // `reloading`: a reload or a restored tab, where a filter failing on a column the table no
  // longer has is dropped (a sort or hidden column that is gone always is).
  void load_page(std::uint64_t page_rows, bool keep_error, bool reloading = false);
  void load_more();

  // ---- grid events
  void handle_grid_event(const DataGridEvent& event);

  // ---- filter, reload, saved state
  // The filter bar's apply (a condition) or clear (none).
  void apply_where(std::optional<std::string> where);
  void apply_filter(const std::string& column, db::FilterOp op, const db::CellValue& value);
  void refresh();
  void restore_state(const TableViewState& state);
  TableViewState state(const FilterSnapshot& filter) const;
  bool has_filter_or_hidden_columns() const;
  std::string select_sql() const;

  // ---- hand-off of the SELECT to the workspace
  // The table's name, or "{} filtrada" while a filter is applied.
  std::string query_name_base() const;
  // SaveAsQuery with the name base and the SELECT ended by ";".
  void open_as_query();
  // CreateView with the suggested view name and the SELECT without ";".
  void create_view_from_query();

  // ---- structure mode
  // The grid the structure load fills (unsorted; only its notices reach the tab); the view
  // owns it beside the data grid and outlives the model.
  void set_structure_grid(DataGridModel& grid);
  // Called by the first structure load that finds no grid set: the view builds its structure
  // panel only when it is first needed.
  void set_structure_grid_maker(std::function<void()> make) {
    make_structure_grid_ = std::move(make);
  }
  void load_structure();
  // On: loads the structure unless a load was already asked for.
  void set_structure_mode(bool on);
  bool structure_requested() const { return structure_requested_; }
  // Work of the workspace changed the tables: the next switch to structure mode reads again.
  void reset_structure_requested() { structure_requested_ = false; }
  // The next page loads unsorted (the restored table may lack the sorted column).
  void clear_sort() { sort_.reset(); }
  const std::optional<std::string>& ddl_text() const { return ddl_text_; }
  const std::optional<std::string>& ai_summary_text() const { return ai_summary_text_; }
  // 0 the DDL, 1 the summary for an AI chat.
  int ddl_panel_mode() const { return ddl_panel_mode_; }
  void set_ddl_panel_mode(int mode);
  // "Copiar" of the panel: the text shown (empty when absent) and its toast.
  void copy_panel_text();

  // ---- cell to file
  // Reads the cell of the loaded row `row` again by its identity and writes its bytes to
  // `path`; the outcome is a toast naming `shown_path` and the size.
  void save_cell_to_file(std::filesystem::path path, std::string shown_path, std::size_t row,
                         std::string column);
  // A cut text opened for editing: reads the whole value by the row's identity into the grid,
  // then asks the view to open the edit on it (edit_cell_requested).
  void load_whole_cell(const LoadCellRequested& request);
  // "<table>-<column>-<row from 1>.bin", both names made safe for a file name.
  std::string cell_file_suggestion(const std::string& column, std::size_t row) const;

  // ---- edits
  bool has_pending_changes() const { return grid_.pending_edit_counts() > 0; }
  void save_changes();
  void discard_changes();
  // Esc: discards when something is pending and no apply runs; its toast's "Desfazer" brings
  // the discarded changes back.
  bool discard_action();
  // Discarded changes pending again, unless the rows were read again since (then a toast).
  void undo_discard(DiscardedEdits discarded);
  // Ctrl+Z in the tab: what the discard toast's "Desfazer" does, while that toast shows (it
  // goes with it). False when no such toast shows.
  bool undo_discard_action();
  // The pending changes as SQL text with literals, one statement (or "-- why not") per line.
  std::string pending_changes_sql() const;
  // "Copiar SQL": that text on the clipboard, and its toast.
  void copy_changes_sql();

  // ---- state the view draws
  const db::Connection& connection() const { return connection_; }
  const db::QualifiedName& table() const { return table_; }
  db::DbKind dialect() const { return dialect_; }
  bool is_view() const { return is_view_; }
  bool read_only() const { return read_only_; }
  bool editable() const { return grid_.settings().editable; }
  // Whether the loaded rows can be named again for a save (the table has an identity).
  bool rows_have_identity() const;
  const std::optional<db::TableStructure>& structure() const { return structure_; }
  const std::vector<db::RowIdentity>& row_keys() const { return row_keys_; }
  const std::optional<std::vector<db::CellValue>>& next_page_cursor() const { return next_cursor_; }
  const std::optional<std::string>& applied_where() const { return applied_where_; }
  // The last filter asked for failed: the rows shown are those of applied_where().
  bool filter_refused() const { return filter_refused_; }
  const std::optional<ServerSort>& sort() const { return sort_; }
  const std::optional<std::uint64_t>& row_count() const { return row_count_; }
  const std::optional<std::uint64_t>& last_load_ms() const { return last_load_ms_; }
  const std::optional<std::string>& error() const { return error_; }
  void dismiss_error();
  const std::vector<std::string>& hidden_columns() const { return hidden_columns_; }
  // The filter bar's columns: each result column with the affinity of its declared type, so a
  // typed value is read as a number where the column holds numbers.
  const std::vector<db::FilterColumn>& filter_columns() const { return filter_columns_; }
  std::uint64_t request_generation() const { return generation_; }
  bool loading() const { return loading_; }
  bool loading_more() const { return loading_more_; }
  bool saving() const { return saving_; }
  bool structure_mode() const { return structure_mode_; }
  // The tab's name as the workspace and the catalogue listing write it.
  std::string display_name() const;
  // "1.234 de 5.000 linhas", or "1.234 linhas" while the count is unknown; "Carregando…"
  // while the first page of an empty grid is on its way.
  std::string status_text() const;

 signals:
  void changed();
  void view_event(const tavoln::ui::ViewEvent& event);
  // A new result has other column names: the filter bar's column lists follow them.
  void filter_columns_changed();
  // The filter bar shows one condition (column, operator, value text) applied as `where`.
  void filter_condition_set(const std::string& column, tavoln::db::FilterOp op,
                            const std::string& value_text, const std::string& where);
  // The bar takes the saved filter; its column list starts empty until the next page.
  void filter_restored(const tavoln::FilterSnapshot& filter);
  void focus_grid_requested();
  // The user hid or showed columns: the view stores them for the table.
  void hidden_columns_changed(const std::vector<std::string>& names);
  // The grid knows only the size of the cell: the view asks where to save its content.
  void save_cell_requested(const std::string& column, std::size_t row);
  // The whole value of a cut text is in the grid now: the view opens the edit it waited for.
  void edit_cell_requested(tavoln::ui::RowRef row, std::size_t column, bool in_window);

 private:
  struct Page;
  void apply_first_page(std::uint64_t generation, std::uint64_t page_rows, bool keep_error,
                        std::chrono::steady_clock::time_point started, Page page);
  void apply_next_page(std::uint64_t generation, std::uint64_t page_rows, Page page);
  // `after_page`: the count waits for the page read of `generation`.
  void start_count(std::uint64_t generation, bool after_page);
  // A sort, filter or hidden column whose column left the table is forgotten.
  void drop_gone_columns(const db::TablePageRead& page);
  void set_column_details();
  void look_up_related(const std::vector<RelatedLookup>& lookups);
  std::optional<db::TableSort> table_sort() const;
  void toast(std::string text, ToastKind kind);
  bool refuse_if_pending(const char* text);

  db::Connection connection_;
  db::QualifiedName table_;
  bool is_view_ = false;
  db::DbKind dialect_ = db::DbKind::Sqlite;
  bool read_only_ = false;
  DataGridModel& grid_;
  std::function<std::uint64_t()> page_rows_;
  std::shared_ptr<CountConnections> counts_;

  std::vector<std::string> hidden_columns_;
  std::vector<db::FilterColumn> filter_columns_;
  std::optional<db::TableStructure> structure_;
  std::vector<db::RowIdentity> row_keys_;
  std::optional<std::vector<db::CellValue>> next_cursor_;
  // The last discard's changes, until its toast's "Desfazer" or Ctrl+Z takes them, and the
  // way to take that toast down.
  std::shared_ptr<std::optional<DiscardedEdits>> discarded_;
  std::function<bool()> take_down_discard_toast_;
  std::optional<std::string> applied_where_;
  std::optional<std::string> shown_where_;  // the filter of the rows shown
  bool filter_refused_ = false;
  std::optional<std::uint64_t> count_before_load_;
  std::optional<ServerSort> sort_;
  std::optional<std::uint64_t> row_count_;
  std::optional<std::uint64_t> last_load_ms_;
  std::optional<std::string> error_;
  std::uint64_t generation_ = 0;
  bool loading_ = false;
  bool loading_more_ = false;
  bool saving_ = false;
  bool structure_mode_ = false;

  DataGridModel* structure_grid_ = nullptr;
  std::function<void()> make_structure_grid_;
  bool structure_requested_ = false;
  std::optional<std::string> ddl_text_;
  std::optional<std::string> ai_summary_text_;
  int ddl_panel_mode_ = 0;
};

// The stored hidden columns after the user changed a table's: the table's entry replaced
// (removed when empty) and records left with nothing dropped.
void store_hidden_columns(std::vector<DbPrefs>& entries, const DbTarget& target,
                          const std::string& table, const std::vector<std::string>& names);

}  // namespace tavoln::ui
