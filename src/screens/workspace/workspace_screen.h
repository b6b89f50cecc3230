// The SQL workspace of one open PostgreSQL, MySQL, MariaDB or SQLite connection: the screen a
// main window shows once a connection opens. It owns the connection, the open tabs and their
// views (tab_view.h), the tab strip, the status bar, the confirmation, name prompt and quick
// search modals, the session it saves per database, the connection watchdog and the database
// switch; the schema sidebar plugs into its left column (set_sidebar). Views of the tab kinds
// come from tab_view_factory(); a kind without one gets a stand-in that shows its caption.
// Built by the root view; UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QTimer>

#include "components/menu/menu.h"
#include "components/text_field/text_field.h"
#include "components/ui/modal.h"
#include "db/connection.h"
#include "db/schema/model.h"
#include "db/base/target.h"
#include "host/root_screen.h"
#include "screens/workspace/confirm.h"
#include "screens/workspace/prompt.h"
#include "screens/workspace/quick_search.h"
#include "screens/workspace/tab_rules.h"
#include "screens/workspace/workspace_host.h"
#include "screens/workspace/workspace_parts.h"
#include "tabs/tab_makers.h"
#include "tabs/tab_view.h"

namespace tavoln {
struct SavedConnection;
}

namespace tavoln::ui {

class TabStrip;
class SchemaSidebar;

// The view of a tab kind that has no view of its own yet: its caption in the middle.
class StandInTabView : public TabView {
  Q_OBJECT
 public:
  StandInTabView(TabKind kind, std::string title, std::string table = {}, bool is_view = false,
                 QWidget* parent = nullptr);
  TabKind tab_kind() const override { return kind_; }
  std::string tab_title() const override { return title_; }
  Icon tab_icon() const override;
  std::string tab_table_name() const override { return table_; }
  bool shows_view() const override { return is_view_; }
  std::string editor_text() const override { return sql_; }
  std::optional<std::uint64_t> bound_query_id() const override { return bound_; }
  void bind_saved_query(const SavedQuery& q) override;
  void unbind_saved_query() override { bound_.reset(); }
  std::optional<SessionTab> session_tab() const override;
  void set_sql(std::string sql) { sql_ = std::move(sql); }
  void set_focus_table(std::optional<std::string> t) { focus_ = std::move(t); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TabKind kind_;
  std::string title_, table_, sql_;
  bool is_view_ = false;
  std::optional<std::uint64_t> bound_;
  std::optional<std::string> focus_;
};

class WorkspaceScreen : public RootScreen, public WorkspaceHost {
  Q_OBJECT
 public:
  static constexpr int kSessionSaveDelayMs = 800;
  static constexpr int kWatchdogIntervalMs = 15000;

  // `saved`: the saved connection behind the workspace, when it was opened from one; else the
  // connection's own identity stands for it.
  WorkspaceScreen(db::Connection connection, std::optional<db::DbTarget> saved,
                  QWidget* parent = nullptr);
  ~WorkspaceScreen() override;

  UiScreen kind() const override { return UiScreen::Workspace; }
  std::string title() const override;
  std::string connection_description() const override;
  QColor badge_color() const override;
  void request_schema_reload() override { reload_schema(); }
  std::optional<std::uint64_t> menu_tab_id() const override;
  std::optional<WorkspaceConnectionFacts> connection_facts() const override;
  bool confirm_leave(const ScreenRequest& request) override;
  void close_workspace() override;
  void open_quick_search() override;
  void run_tool_command(ToolCommand command) override;
  // A file to import (dropped, handed over, or waiting when the workspace opened).
  void open_import_dialog(const std::string& path) override;

  const db::Connection& connection() const { return connection_; }
  const db::DbTarget& target() const { return target_; }
  bool read_only() const override;
  db::DbKind engine() const;

  // --- the left column ---------------------------------------------------------------
  void set_sidebar(QWidget* sidebar);
  QWidget* sidebar() const { return sidebar_; }
  // The schema sidebar the workspace built (with the process's stores), or nullptr.
  SchemaSidebar* schema_sidebar() const { return schema_sidebar_; }
  bool sidebar_hidden() const override { return sidebar_hidden_; }
  void set_sidebar_hidden(bool hidden) override;

  // --- the schema the sidebar loaded -----------------------------------------------------
  // Each load takes a generation; only the newest load's result is applied.
  std::uint64_t begin_schema_load() { return ++schema_generation_; }
  bool apply_schema_load(std::uint64_t generation, std::vector<db::TableEntry> tables,
                         std::vector<quick_item::Routine> routines);
  const std::vector<db::TableEntry>& tables() const { return tables_; }
  const std::vector<SavedQuery>& saved_queries() const { return saved_queries_; }
  void set_saved_queries(std::vector<SavedQuery> queries) { saved_queries_ = std::move(queries); }

  // --- tabs ------------------------------------------------------------------------------
  std::size_t tab_count() const override { return tabs_.size(); }
  TabView* tab_view(std::size_t index) const override { return tabs_.at(index).view; }
  std::uint64_t tab_id(std::size_t index) const override { return tabs_.at(index).id; }
  std::optional<std::uint64_t> tab_copy_number(std::size_t index) const override {
    return tabs_.at(index).copy_number;
  }
  std::optional<std::size_t> active() const override { return active_; }
  std::vector<TabFacts> tab_facts() const;
  std::uint64_t next_query_number() const { return next_query_number_; }

  void open_table_tab(const std::string& table, bool is_view);
  // Activates the table's tab, or opens one.
  void show_table(const std::string& table, bool is_view);
  void open_query_tab_with_sql(const std::string& sql);
  // A query tab holding `sql`; an empty `title` takes the next numbered one.
  void open_query_tab(std::string title, const std::string& sql);
  void new_query_tab() override;
  void open_saved_query(const SavedQuery& query);
  void open_table_designer(const std::optional<std::string>& table);
  void open_users_view();
  void open_erd_view(std::optional<std::string> table);
  void open_compare_view(std::optional<std::string> table);
  void open_activity_view();
  void activate_tab(std::size_t index) override;
  void close_tab(std::size_t index);
  void close_tabs(const std::vector<std::uint64_t>& ids, std::optional<std::uint64_t> keep);
  void request_close_tab(std::size_t index) override;
  void request_close_tab_by_id(std::uint64_t id);
  void request_close_tabs(const std::vector<std::uint64_t>& ids, std::uint64_t keep);
  void duplicate_tab(std::uint64_t id);
  void save_tab_as_query(std::uint64_t id);
  void open_tab_menu(std::uint64_t id, QPoint at) override;
  ContextMenu* tab_menu() const { return tab_menu_; }
  void handle_view_event(std::uint64_t tab_id, const ViewEvent& event);

  // --- guard, confirmation, prompt -------------------------------------------------------
  bool check_action_allowed(GuardedOperation operation, std::string_view label);
  void show_confirm(PendingConfirm confirm);
  const std::optional<PendingConfirm>& pending_confirm() const { return confirm_; }
  ModalFrame* confirm_frame() const { return confirm_frame_; }
  void run_confirmed_action();
  void cancel_confirm();
  void open_prompt(const PromptTexts& texts, PromptKind kind);
  ModalFrame* prompt_frame() const { return prompt_frame_; }
  const std::optional<std::string>& prompt_error() const { return prompt_error_; }
  TextField* prompt_input() const { return prompt_input_; }
  void submit_prompt();
  void cancel_prompt();

  // --- quick search ----------------------------------------------------------------------
  QuickSearchPanel* quick_search() const { return quick_panel_; }
  std::vector<QuickItem> quick_search_results() const override;
  void run_quick_item(const QuickItem& item) override;
  void run_quick_action(QuickAction action);

  // --- database list and switch ----------------------------------------------------------
  void open_database_list(QPoint at);
  // The picker's press: closes an open list; opens it unless it was dismissed under 150 ms ago
  // (the press that dismissed it landed on the picker).
  void toggle_database_list(QPoint at, std::chrono::steady_clock::time_point now);
  ContextMenu* database_list() const {
    return database_menu_ && database_menu_->isVisible() ? database_menu_.data() : nullptr;
  }
  void request_switch_database(const std::string& name);
  void switch_database(const std::string& name);
  bool switching_database() const { return switching_database_; }
  std::string current_database() const;

  // --- session and watchdog --------------------------------------------------------------
  void schedule_session_save();
  bool session_save_pending() const { return session_timer_.isActive(); }
  // Writes the session into the store; `now`: the file is written before returning.
  void save_session(bool now);
  std::uint64_t session_writes() const { return session_writes_; }
  bool server_responding() const override { return server_responding_; }
  // One watchdog round now (the timer runs it every 15 s).
  void run_watchdog_probe();
  void close_idle_connections(std::uint32_t idle_minutes);

 signals:
  // A database switch opened a new connection: the root view builds a new workspace for it in
  // place of this one.
  void connection_replaced(tavoln::db::Connection connection, tavoln::db::DbTarget target);
  // The object lists should be loaded again (the sidebar's loader answers).
  void schema_reload_requested();
  // A valid name was typed into a prompt whose action belongs to the sidebar's modules.
  void prompt_submitted(tavoln::ui::PromptKind kind, std::string name, bool checkbox);
  // A query tab bound to a saved query asked to save it (the saved-query store answers).
  void save_query_requested(std::uint64_t tab_id);
  // A routine was chosen in the quick search: its definition opens.
  void routine_definition_requested(std::size_t routine_index);
  // The quick search asked for a tool (backup, restore, export, import, schema copy).
  void tool_requested(tavoln::ui::QuickAction action);
  // A table, designer or activity tab asked to delete a saved query / snippet is the
  // sidebar's; these confirmations finish here and report:
  void saved_query_deleted(std::uint64_t id);
  void snippet_delete_confirmed(std::uint64_t id);
  // The tabs changed (opened, closed, shown, renamed): the strip redraws.
  void tabs_changed();

 private slots:
  void tab_text_changed();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Tab {
    std::uint64_t id = 0;
    std::optional<std::uint64_t> copy_number;
    TabView* view = nullptr;
  };
  void append_tab(TabView* view, std::optional<std::uint64_t> copy_number);
  void insert_tab_after(std::size_t source, TabView* view, std::optional<std::uint64_t> copy);
  // Drops the tab's view without touching `active_`.
  void remove_tab_at(std::size_t index);
  // After tabs closed: shows `next`, or with none left active focuses the workspace itself.
  void show_after_close(std::optional<std::size_t> next);
  void show_active();
  void refocus();
  void close_overlays();
  void reload_schema();
  void restore_session(const Session& session);
  void check_restored_tabs(const std::vector<std::pair<std::uint64_t, std::string>>& restored);
  void start_relation_job(const confirm_action::DropObject& drop);
  // Closes `close_ids` and reloads the Table tabs of `table`; tabs holding pending edits are
  // left alone until the user agrees to lose them.
  void refresh_table_tabs(const std::string& table, std::vector<std::uint64_t> close_ids,
                          bool reset);
  void apply_reload(const confirm_action::ReloadTables& action);
  void build_sidebar();
  void connect_sidebar(SchemaSidebar* sidebar);
  // What the saved-query and snippet stores answer to the tabs, the prompts and the
  // confirmations.
  void save_bound_query(std::uint64_t tab_id);
  void apply_prompt(const PromptKind& kind, const std::string& name, bool checkbox);
  void remove_saved_query(std::uint64_t id);
  void remove_snippet(std::uint64_t id);
  void saved_queries_changed(std::vector<SavedQuery> queries);
  TabView* tab_by_id(std::uint64_t id) const;
  std::string connection_title() const;
  // The saved connection behind the workspace, or nullptr.
  const SavedConnection* saved_connection() const;
  void layout_children();
  void register_actions();
  TabView* make_query_view(const tab_open::Query& init);
  TabView* make_table_view(const std::string& table, bool is_view);

  db::Connection connection_;
  db::DbTarget target_;
  std::string prefs_key_;
  std::vector<Tab> tabs_;
  std::optional<std::size_t> active_;
  std::uint64_t next_tab_id_ = 0;
  std::uint64_t next_query_number_ = 1;
  std::vector<db::TableEntry> tables_;
  std::vector<quick_item::Routine> routines_;
  std::uint64_t schema_generation_ = 0;
  std::uint64_t applied_schema_generation_ = 0;
  std::vector<std::string> hidden_objects_;
  std::vector<SavedQuery> saved_queries_;

  QWidget* sidebar_ = nullptr;
  SchemaSidebar* schema_sidebar_ = nullptr;
  bool sidebar_hidden_ = false;
  TabStrip* strip_ = nullptr;
  QWidget* content_ = nullptr;
  QWidget* empty_state_ = nullptr;
  WorkspaceStatusBar* status_ = nullptr;

  QPointer<ContextMenu> tab_menu_;
  QPointer<ContextMenu> database_menu_;
  std::optional<PendingConfirm> confirm_;
  QPointer<ModalFrame> confirm_frame_;
  std::optional<PromptKind> prompt_kind_;
  std::optional<std::string> prompt_error_;
  bool prompt_checkbox_ = false;
  QPointer<ModalFrame> prompt_frame_;
  QPointer<TextField> prompt_input_;
  QPointer<QuickSearchPanel> quick_panel_;
  QPointer<ModalFrame> quick_frame_;

  QTimer session_timer_;
  QTimer watchdog_timer_;
  std::uint64_t session_writes_ = 0;
  bool server_responding_ = true;
  bool probing_ = false;
  bool switching_database_ = false;
  bool closed_ = false;
  std::optional<std::uint64_t> database_list_generation_;
  std::optional<std::chrono::steady_clock::time_point> database_list_closed_at_;
};

}  // namespace tavoln::ui
