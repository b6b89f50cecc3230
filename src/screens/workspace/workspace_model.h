// WorkspaceModel: the state and rules of the SQL workspace of one connection, without a widget
// (confirmation, prompt, view events, database switch, watchdog).
// WorkspaceScreen owns one and draws it; tests drive it alone. UI thread only.
// It owns WorkspaceTabs (the tabs and their session), WorkspaceSavedQueries (saved queries and
// snippets), WorkspaceSchema (the object lists), WorkspaceDataDialogs (the data dialogs' slot),
// WorkspaceBackup and WorkspaceAi, wires them to each other and hands them out (tabs(),
// saved_queries(), schema(), data_dialogs(), backup(), ai()). Defined in
// workspace_model.cpp, workspace_model_actions.cpp (view events, confirmations, prompt) and
// workspace_model_session.cpp (quick search, database switch, watchdog).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QObject>
#include <QTimer>

#include "db/base/target.h"
#include "db/connection.h"
#include "db/schema/model.h"
#include "host/root_screen.h"
#include "screens/workspace/confirm.h"
#include "screens/workspace/prompt.h"
#include "screens/workspace/quick_search.h"
#include "screens/workspace/tab_rules.h"
#include "screens/workspace/workspace_ai.h"
#include "screens/workspace/workspace_backup.h"
#include "screens/workspace/workspace_data_dialogs.h"
#include "screens/workspace/workspace_saved_queries.h"
#include "screens/workspace/workspace_schema.h"
#include "screens/workspace/workspace_tabs.h"
#include "store/prefs.h"
#include "store/snippets.h"
#include "tabs/tab_makers.h"
#include "tabs/tab_view.h"

namespace tavoln {
struct SavedConnection;
}

namespace tavoln::ui {

// The name prompt while it shows.
struct PromptState {
  PromptTexts texts;
  PromptKind kind;
  std::optional<std::string> error;
  bool checkbox = false;
};

// The database list of the picker while it shows: loading, then the names.
struct DatabaseList {
  bool loading = true;
  std::vector<std::string> names;
  std::string current;
};

// The tab views live in WorkspaceTabs, which announces each new one with `tab_added`.
class WorkspaceModel : public QObject {
  Q_OBJECT
 public:
  static constexpr int kWatchdogIntervalMs = 15000;

  using Tab = WorkspaceTabs::Tab;

  // `saved`: the saved connection behind the workspace, when it was opened from one; else the
  // connection's own identity stands for it. `saved_id` names the saved connection opened
  // (its name and colour); without it, the first one of the same target and SSH
  // authentication. Reads the database's preferences entry.
  WorkspaceModel(db::Connection connection, std::optional<db::DbTarget> saved,
                 std::optional<std::uint64_t> saved_id = std::nullopt, QObject* parent = nullptr);
  ~WorkspaceModel() override;
  // Reopens the saved session and asks for the first schema load after the caller returns;
  // call once, after connecting to the signals.
  void start();

  // --- the connection ----------------------------------------------------------------------
  const db::Connection& connection() const { return connection_; }
  const db::DbTarget& target() const { return target_; }
  std::optional<std::uint64_t> saved_id() const { return saved_id_; }
  const std::string& prefs_key() const { return prefs_key_; }
  db::DbKind dialect() const;
  bool read_only() const;
  // The live database's name on a server; empty for SQLite.
  std::string current_database() const;
  // The saved connection's name (with the live database when it differs), else the file's or
  // database's short name.
  std::string title() const;
  std::string connection_description() const;
  // The saved connection behind the workspace, or nullptr.
  const SavedConnection* saved_connection() const;
  // "green", "teal" … of the saved connection; "default" without one.
  std::string badge_color_name() const;

  // --- the left column ---------------------------------------------------------------------
  bool sidebar_hidden() const { return sidebar_hidden_; }
  // Stored in the connection store's flags when it changes.
  void set_sidebar_hidden(bool hidden);

  // --- the parts ----------------------------------------------------------------------------
  // The tabs and their session.
  WorkspaceTabs& tabs() { return tabs_; }
  const WorkspaceTabs& tabs() const { return tabs_; }
  // The saved queries and snippets.
  WorkspaceSavedQueries& saved_queries() { return saved_; }
  const WorkspaceSavedQueries& saved_queries() const { return saved_; }
  // The object lists the sidebar's loader feeds.
  WorkspaceSchema& schema() { return schema_; }
  const WorkspaceSchema& schema() const { return schema_; }
  WorkspaceDataDialogs& data_dialogs() { return dialogs_; }
  const WorkspaceDataDialogs& data_dialogs() const { return dialogs_; }
  WorkspaceBackup& backup() { return backup_; }
  const WorkspaceBackup& backup() const { return backup_; }
  WorkspaceAi& ai() { return ai_; }
  const WorkspaceAi& ai() const { return ai_; }

  // --- tabs --------------------------------------------------------------------------------
  void save_tab_as_query(std::uint64_t id);
  // Types `body` into the shown query tab's editor, or opens a query tab holding it.
  void insert_snippet(const std::string& body);
  void handle_view_event(std::uint64_t tab_id, const ViewEvent& event);

  // --- guard and confirmation --------------------------------------------------------------
  // False, with the refusal toast, when the connection may not do `operation`.
  bool check_action_allowed(GuardedOperation operation, std::string_view label);
  void show_confirm(PendingConfirm confirm);
  const std::optional<PendingConfirm>& pending_confirm() const { return confirm_; }
  void run_confirmed_action();
  void cancel_confirm();
  // The confirmation's command line onto the clipboard.
  void copy_confirm_command();
  // True when the workspace may be left now; else it asks (once) and emits leave_confirmed
  // when the user agrees.
  bool confirm_leave(const ScreenRequest& request);

  // --- name prompt -------------------------------------------------------------------------
  void open_prompt(const PromptTexts& texts, PromptKind kind);
  const std::optional<PromptState>& prompt() const { return prompt_; }
  // The typed name changed: the error goes.
  void prompt_text_changed();
  void toggle_prompt_checkbox();
  void submit_prompt(std::string_view text);
  void cancel_prompt();

  // --- what the sidebar asks for -----------------------------------------------------------
  void request_duplicate_table(const std::string& table);
  void request_truncate(const std::string& table);
  void request_drop_object(const db::TableEntry& entry);
  void request_drop_routine(const db::RoutineEntry& entry);
  // The bound query tab's editor text when one is open (saved or not), else the stored SQL.
  void request_create_view(const SavedQuery& query);
  // Checks that `sql` is one SELECT, then opens the "Criar view" prompt on a name made free
  // from `base`; refused with the check's message otherwise.
  void open_create_view_prompt(const std::string& sql, const std::string& base);
  // The notice of a tool that is not built yet.
  void report_not_available(std::string_view what);

  // --- quick search and tools --------------------------------------------------------------
  std::vector<QuickItem> quick_search_results(std::string_view input) const;
  void run_quick_item(const QuickItem& item);
  void run_quick_action(QuickAction action);
  void run_tool_command(ToolCommand command);

  // --- data dialogs ------------------------------------------------------------------------
  // For the shown table tab's table, else the first listed one; a toast when there is none.
  void open_export_dialog();

  // --- database list and switch ------------------------------------------------------------
  // Starts loading the server's databases; the list shows while it loads.
  void open_database_list();
  // The list was dismissed at `now`: a load still running is dropped.
  void database_list_closed(std::chrono::steady_clock::time_point now);
  // Whether a press of the picker at `now` may open the list (not the press that closed it).
  bool database_list_may_open(std::chrono::steady_clock::time_point now) const;
  const std::optional<DatabaseList>& database_list() const { return database_list_; }
  // Switches at once, or asks first when work would be lost.
  void request_switch_database(const std::string& name);
  void switch_database(const std::string& name);
  bool switching_database() const { return switching_database_; }

  // --- closing and watchdog -----------------------------------------------------------------
  // Saves the session and stops the timers; later changes are not saved.
  void close_workspace();
  bool server_responding() const { return server_responding_; }
  // One watchdog round now (the timer runs it every 15 s).
  void run_watchdog_probe();
  bool probing() const { return probing_; }
  // Whether the next round is waiting on its timer (tests).
  bool watchdog_scheduled() const { return watchdog_timer_.isActive(); }
  void close_idle_connections(std::uint32_t idle_minutes);

 signals:
  // The state changed: the view redraws from it.
  void changed();
  // A new tab's view: the screen parents it into its content area.
  void tab_added(tavoln::ui::TabView* view);
  // The shown tab, or the workspace itself when none is shown, takes the focus.
  void focus_requested();
  // The pending confirmation was set (replacing one that showed) or dropped.
  void confirm_shown();
  void confirm_closed();
  // The prompt opened, its error or check box changed, or it closed.
  void prompt_shown();
  void prompt_changed();
  void prompt_closed();
  // The database list's state changed (loaded, or closed by a failed load).
  void database_list_changed();
  // A database switch opened a new connection: the root view builds a new workspace for it.
  void connection_replaced(tavoln::db::Connection connection, tavoln::db::DbTarget target);
  // The user agreed to leave the workspace, or kept it.
  void leave_confirmed(tavoln::ui::ScreenRequest request);
  void leave_cancelled(tavoln::ui::ScreenRequest request);
  // The object lists should be loaded again (the sidebar's loader answers).
  void schema_reload_requested();
  // A valid name typed into a prompt, after the model applied it.
  void prompt_submitted(tavoln::ui::PromptKind kind, std::string name, bool checkbox);
  // What the sidebar carries out or shows again.
  void routine_definition_requested(std::size_t routine_index);
  void duplicate_table_requested(std::string source, std::string copy, bool with_rows);
  void create_view_requested(std::string name, std::string select);
  void saved_queries_changed();
  void snippets_changed();
  // The saved queries section opens (and `folder` in it, when given).
  void saved_queries_revealed(std::optional<std::string> folder);
  // The snippets section opens (a snippet was saved).
  void snippets_revealed();
  // The export dialog should show for `table`.
  void export_dialog_requested(std::string table);

  // The import dialog: the chooser to show, the dialog to show (replacing one shown), and
  // the end of the shown one.
  void import_file_pick_requested(std::optional<std::string> table);
  void import_dialog_requested(tavoln::ui::ImportDialogOpen open);
  void import_dialog_closed();

  // The save dialog for a backup (`folder` empty: the dialog's own start) and the restore's
  // file chooser.
  void backup_file_pick_requested(std::string folder, std::string name);
  // A server backup started or ended, or its byte count moved.
  void backups_changed();
  void restore_file_pick_requested();

 private:
  void start_relation_job(const confirm_action::DropObject& drop);
  void start_routine_job(const confirm_action::DropRoutine& drop);
  void start_truncate_job(const confirm_action::Truncate& truncate);
  void apply_prompt(const PromptKind& kind, const std::string& name, bool checkbox);
  // Designers close, table tabs and the object lists load again.
  void refresh_after_restore();
  void connect_members();
  // The object lists and the Table tabs of `tables` (all when none) read again.
  void refresh_after_import(const std::optional<std::vector<std::string>>& tables);

  db::Connection connection_;
  db::DbTarget target_;
  std::optional<std::uint64_t> saved_id_;
  std::string prefs_key_;
  std::optional<Session> saved_session_;
  std::vector<std::string> hidden_objects_;
  bool sidebar_hidden_ = false;

  std::optional<PendingConfirm> confirm_;
  std::optional<PromptState> prompt_;
  std::optional<DatabaseList> database_list_;
  std::uint64_t database_list_generation_ = 0;
  std::optional<std::chrono::steady_clock::time_point> database_list_closed_at_;

  QTimer watchdog_timer_;
  bool server_responding_ = true;
  bool probing_ = false;
  bool switching_database_ = false;
  bool closed_ = false;

  WorkspaceSchema schema_;
  WorkspaceDataDialogs dialogs_;
  WorkspaceBackup backup_;
  WorkspaceAi ai_;
  // After the members their views' events reach, so the views go first; saved_ holds a
  // reference to tabs_ and goes before it.
  WorkspaceTabs tabs_;
  WorkspaceSavedQueries saved_;
};

}  // namespace tavoln::ui
