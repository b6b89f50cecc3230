// TableView: the table tab of a workspace, a thin view over TableViewModel: the toolbar (mode
// switch, hand-off of the SELECT, column chooser, row buttons, reload), the filter bar, the
// error banner, the data grid or in structure mode the structure grid over the DDL panel, the
// bar of pending changes and the status bar, redrawn from the model's state; the model's
// notices leave as the tab's view events. Hidden columns go to the database's preferences.
// UI thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/sql/qualified_name.h"
#include "screens/table_view/table_view_model.h"
#include "tabs/tab_view.h"

class QPlainTextEdit;
class QVBoxLayout;

namespace tavoln::ui {

class Button;
class DataGrid;
class FilterBar;
class ThemedLabel;

class TableView : public TabView {
  Q_OBJECT
 public:
  // Starts the first load. `hidden_columns` as stored for the table.
  TableView(db::Connection connection, db::QualifiedName table, bool is_view,
            std::vector<std::string> hidden_columns = {}, QWidget* parent = nullptr);
  ~TableView() override;

  TabKind tab_kind() const override { return TabKind::Table; }
  std::string tab_title() const override { return title_; }
  Icon tab_icon() const override { return model_->is_view() ? Icon::View : Icon::Table; }
  bool tab_is_dirty() const override { return model_->has_pending_changes(); }
  bool has_pending_edits() const override { return model_->has_pending_changes(); }
  std::string tab_table_name() const override { return title_; }
  bool shows_view() const override { return model_->is_view(); }
  bool has_filter_or_hidden_columns() const override {
    return model_->has_filter_or_hidden_columns();
  }
  void reload_rows(bool reset) override;
  void reload_after_restore() override;
  void show_rows_where_equal(const std::string& column, const db::CellValue& value) override {
    model_->apply_filter(column, db::FilterOp::Equals, value);
  }
  void focus_view() override;
  std::optional<SessionTab> session_tab() const override;
  std::optional<TableViewState> table_state() const override;
  void restore_table_state(const TableViewState& state) override;
  void request_save_as_query() override { model_->open_as_query(); }
  void request_create_view() override { model_->create_view_from_query(); }

  TableViewModel& model() { return *model_; }
  DataGrid& grid() { return *grid_; }
  DataGrid& structure_grid() {
    ensure_structure_panel();
    return *structure_grid_;
  }
  QWidget& toolbar() { return *toolbar_; }
  QWidget& structure_panel() {
    ensure_structure_panel();
    return *structure_box_;
  }
  // A toolbar, panel or bar button by its element id; null when there is none.
  Button* button(const char* id) const;
  QString ddl_shown() const;
  // Where hidden columns are stored: the application's preferences unless a test gives its own.
  void set_prefs_store(DbPrefsStore* store) { prefs_store_ = store; }
  FilterBar& filter_bar() { return *filter_; }
  QWidget& pending_bar() { return *pending_bar_; }
  QWidget& error_banner() { return *error_bar_; }
  Button& save_button() { return *apply_; }
  Button& discard_button() { return *discard_; }
  // The status bar's texts: the left group joined by spaces, and the right group's size text.
  QString status_left() const;
  QString status_size() const;
  // Whether the status bar shows that a page is being read.
  bool shows_loading() const;
  QString pending_text() const;
  QString error_text() const;

 signals:
  // The tab's unsaved mark or its saved state changed: the workspace redraws the tab strip and
  // saves its session (the same hook its query tabs use for their text).
  void text_changed();

 private:
  void sync();
  void install_actions();
  QWidget* build_toolbar();
  QWidget* build_structure_panel();
  // The structure grid and DDL panel, built at the first switch to structure mode: most tabs
  // never show them.
  void ensure_structure_panel();
  void store_hidden_columns_of_table(const std::vector<std::string>& names);
  void ask_where_to_save_cell(const std::string& column, std::size_t row);

  std::string title_;
  QWidget* toolbar_ = nullptr;
  Button* mode_data_ = nullptr;
  Button* mode_structure_ = nullptr;
  Button* edit_structure_ = nullptr;
  Button* save_as_query_ = nullptr;
  Button* create_view_ = nullptr;
  Button* columns_ = nullptr;
  Button* add_row_ = nullptr;
  Button* delete_row_ = nullptr;
  Button* refresh_ = nullptr;
  QVBoxLayout* layout_ = nullptr;
  QWidget* structure_box_ = nullptr;
  DataGrid* structure_grid_ = nullptr;
  Button* view_ddl_ = nullptr;
  Button* view_llm_ = nullptr;
  ThemedLabel* ddl_hint_ = nullptr;
  QPlainTextEdit* ddl_text_ = nullptr;
  FilterBar* filter_ = nullptr;
  QWidget* error_bar_ = nullptr;
  ThemedLabel* error_ = nullptr;
  DataGrid* grid_ = nullptr;
  QWidget* pending_bar_ = nullptr;
  ThemedLabel* pending_count_ = nullptr;
  QWidget* saving_dots_ = nullptr;
  QWidget* save_key_ = nullptr;
  Button* copy_sql_ = nullptr;
  Button* discard_ = nullptr;
  Button* apply_ = nullptr;
  ThemedLabel* status_left_ = nullptr;
  QWidget* table_loading_ = nullptr;
  ThemedLabel* load_ms_ = nullptr;
  ThemedLabel* status_size_ = nullptr;
  DbPrefsStore* prefs_store_ = nullptr;
  std::optional<TableViewState> last_state_;
  std::filesystem::path last_save_folder_;  // where the last cell file went
  bool last_dirty_ = false;
  std::unique_ptr<TableViewModel> model_;
};

// The workspace's maker of table tabs: `table` as the workspace names it ("schema.name" on
// PostgreSQL outside "public"); the tab starts with the columns hidden for it in the stored
// preferences.
TabView* new_table_tab(const db::Connection& connection, const std::string& table, bool is_view);

// The relation a workspace table name stands for on this engine.
db::QualifiedName table_name_for(db::DbKind dialect, const std::string& table);

}  // namespace tavoln::ui
