// The SQL workspace of one open PostgreSQL, MySQL, MariaDB or SQLite connection: the screen a
// main window shows once a connection opens. It owns a WorkspaceModel (workspace_model.h: the
// tabs, session, confirmations, prompt, watchdog and database switch) and draws it: the tab
// strip, the content area holding the tabs' views, the status bar, the schema sidebar in its
// left column, and the overlays (confirmation, name prompt and quick search modals, the tab
// menu and the database list). Input goes to the model; it implements WorkspaceHost for its
// painted parts by forwarding to the model. Built by the root view; UI thread only.
// Defined in workspace_screen.cpp, workspace_screen_sidebar.cpp (the schema sidebar's wiring) and
// workspace_screen_dialogs.cpp (the data dialogs' slot, the backup's file dialogs).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include "components/menu/menu.h"
#include "components/text_field/text_field.h"
#include "components/ui/modal.h"
#include "db/base/target.h"
#include "db/connection.h"
#include "host/root_screen.h"
#include "screens/workspace/stand_in_tab_view.h"
#include "screens/workspace/workspace_host.h"
#include "screens/workspace/workspace_model.h"
#include "screens/workspace/workspace_parts.h"
#include "tabs/data_dialog_port.h"

namespace tavoln::ui {

class TabStrip;
class SchemaSidebar;
class BackupProgressPanel;

class WorkspaceScreen : public RootScreen, public WorkspaceHost {
  Q_OBJECT
 public:
  // `saved`: the saved connection behind the workspace, when it was opened from one;
  // `saved_id` names it, for its name and colour.
  WorkspaceScreen(db::Connection connection, std::optional<db::DbTarget> saved,
                  std::optional<std::uint64_t> saved_id = std::nullopt, QWidget* parent = nullptr);
  ~WorkspaceScreen() override;

  // The running backups' notice (hidden while none runs).
  BackupProgressPanel* backup_progress() const { return backup_progress_; }
  WorkspaceModel& model() { return model_; }
  const WorkspaceModel& model() const { return model_; }
  const db::Connection& connection() const { return model_.connection(); }

  // --- RootScreen ----------------------------------------------------------------------
  UiScreen kind() const override { return UiScreen::Workspace; }
  std::string title() const override { return model_.title(); }
  bool confirm_leave(const ScreenRequest& request) override {
    return model_.confirm_leave(request);
  }
  void close_workspace() override { model_.close_workspace(); }
  std::optional<WorkspaceConnectionFacts> connection_facts() const override;
  void open_quick_search() override;
  void run_tool_command(ToolCommand command) override { model_.run_tool_command(command); }
  // A file to import (dropped, handed over, or waiting when the workspace opened).
  void open_import_dialog(const std::string& path) override {
    model_.data_dialogs().open_import_dialog(path);
  }
  void open_script(const std::string& title, const std::string& sql) override {
    model_.tabs().open_query_tab(title, sql);
  }

  // --- WorkspaceHost: what the painted parts read, forwarded to the model ----------------
  std::size_t tab_count() const override { return model_.tabs().tab_count(); }
  TabView* tab_view(std::size_t index) const override { return model_.tabs().tab_view(index); }
  std::uint64_t tab_id(std::size_t index) const override { return model_.tabs().tab_id(index); }
  std::optional<std::uint64_t> tab_copy_number(std::size_t index) const override {
    return model_.tabs().tab_copy_number(index);
  }
  std::optional<std::size_t> active() const override { return model_.tabs().active(); }
  std::optional<std::uint64_t> menu_tab_id() const override;
  void activate_tab(std::size_t index) override { model_.tabs().activate_tab(index); }
  void request_close_tab(std::size_t index) override { model_.tabs().request_close_tab(index); }
  void open_tab_menu(std::uint64_t id, QPoint at) override;
  void new_query_tab() override { model_.tabs().new_query_tab(); }
  bool sidebar_hidden() const override { return model_.sidebar_hidden(); }
  void set_sidebar_hidden(bool hidden) override { model_.set_sidebar_hidden(hidden); }
  void request_schema_reload() override { model_.schema().reload(); }
  bool server_responding() const override { return model_.server_responding(); }
  std::string connection_description() const override { return model_.connection_description(); }
  bool read_only() const override { return model_.read_only(); }
  QColor badge_color() const override;
  // The ranked items for the quick search's current text; none while it is closed.
  std::vector<QuickItem> quick_search_results() const override;
  // Closes the quick search, then runs the item.
  void run_quick_item(const QuickItem& item) override;

  // --- the left column ---------------------------------------------------------------
  void set_sidebar(QWidget* sidebar);
  QWidget* sidebar() const { return sidebar_; }
  // The schema sidebar the workspace built (with the process's stores), or nullptr.
  SchemaSidebar* schema_sidebar() const { return schema_sidebar_; }

  // --- overlays --------------------------------------------------------------------------
  ContextMenu* tab_menu() const { return tab_menu_; }
  ModalFrame* confirm_frame() const { return confirm_frame_; }
  ModalFrame* prompt_frame() const { return prompt_frame_; }
  TextField* prompt_input() const { return prompt_input_; }
  std::optional<std::string> prompt_error() const;
  // The prompt's OK: hands the typed name to the model.
  void submit_prompt();
  QuickSearchPanel* quick_search() const { return quick_panel_; }
  // The import dialog while the slot shows it (workspace_screen_dialogs.cpp).
  DataDialogPanel* import_dialog() const { return shown_dialog(DataDialog::Import); }
  ModalFrame* import_frame() const { return shown_frame(DataDialog::Import); }
  void open_database_list(QPoint at);
  // The picker's press: closes an open list; opens it unless it was dismissed under 150 ms ago
  // (the press that dismissed it landed on the picker).
  void toggle_database_list(QPoint at, std::chrono::steady_clock::time_point now);
  // The export dialog while the slot shows it, and its modal frame.
  DataDialogPanel* export_dialog() const { return shown_dialog(DataDialog::Export); }
  ModalFrame* export_frame() const { return shown_frame(DataDialog::Export); }
  // Shows the export dialog for `table`; a running export's dialog stays instead.
  void show_export_dialog(const std::string& table);

  ContextMenu* database_list() const {
    return database_menu_ && database_menu_->isVisible() ? database_menu_.data() : nullptr;
  }

 signals:
  // A database switch opened a new connection: the root view builds a new workspace for it in
  // place of this one.
  void connection_replaced(tavoln::db::Connection connection, tavoln::db::DbTarget target);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  // A press on a tab while the tab menu is open shows that tab as the menu closes.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Draws the model's state: the shown tab, the strip, the status bar and the sidebar's marks.
  void redraw();
  void layout_children();
  // Gives the focus back after an overlay: the shown tab, else the workspace.
  void refocus();
  void close_overlays();
  void show_confirm_frame();
  void close_confirm_frame();
  void show_prompt_frame();
  void show_database_menu();
  void register_actions();
  void connect_import_dialog();
  // The backup's save dialog and the restore's file chooser (workspace_screen_dialogs.cpp).
  void connect_backup();
  void show_import_dialog(ImportDialogOpen open);
  void build_sidebar();
  // The data dialogs' slot holds the import or the export dialog, one at a time.
  enum class DataDialog { Import, Export };
  DataDialogPanel* shown_dialog(DataDialog kind) const;
  ModalFrame* shown_frame(DataDialog kind) const;
  void open_data_dialog(DataDialog kind, DataDialogPanel* panel);
  void close_data_dialog(bool give_focus_back);
  // Wires the sidebar's requests to the model and the model's answers to the sidebar.
  void connect_sidebar(SchemaSidebar* sidebar);

  WorkspaceModel model_;

  QWidget* sidebar_ = nullptr;
  SchemaSidebar* schema_sidebar_ = nullptr;
  TabStrip* strip_ = nullptr;
  QWidget* content_ = nullptr;
  QWidget* empty_state_ = nullptr;
  WorkspaceStatusBar* status_ = nullptr;
  BackupProgressPanel* backup_progress_ = nullptr;  // the running backups, over the content

  QPointer<ContextMenu> tab_menu_;
  QPointer<ContextMenu> database_menu_;
  QPoint database_menu_at_;
  bool replacing_database_menu_ = false;
  QPointer<ModalFrame> confirm_frame_;
  QPointer<ModalFrame> prompt_frame_;
  QPointer<PromptPanel> prompt_panel_;
  QPointer<TextField> prompt_input_;
  QPointer<QuickSearchPanel> quick_panel_;
  QPointer<ModalFrame> quick_frame_;
  QPointer<ModalFrame> dialog_frame_;
  QPointer<DataDialogPanel> dialog_panel_;
  DataDialog dialog_kind_ = DataDialog::Import;
};

}  // namespace tavoln::ui
