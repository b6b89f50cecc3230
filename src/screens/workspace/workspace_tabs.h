// WorkspaceTabs: the workspace's tab list without a widget: opening, showing, duplicating and
// closing tabs, the tab menu's entries, and the session saved per database with its restore and
// the check of restored tables. WorkspaceModel owns one, hands it what it needs of the
// workspace and answers the tabs' view events. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QObject>
#include <QTimer>

#include "db/connection.h"
#include "screens/workspace/confirm.h"
#include "screens/workspace/tab_rules.h"
#include "screens/workspace/workspace_schema.h"
#include "store/prefs.h"
#include "tabs/tab_makers.h"
#include "tabs/tab_view.h"

namespace tavoln::ui {

// What the tab menu of one tab offers, as the rules decide it.
struct TabMenuEntries {
  TabMenuIds ids;
  bool duplicable = false;
  bool save_as_query = false;
  bool create_view = false;
  std::string copy_name;  // the table of a Table tab, else the caption
};

// Tab views: made through host().tab_makers() (a stand-in where no maker is registered), kept
// in the list and owned here: a closed tab's view is deleted later, the views left are deleted
// with the object. Each new one is announced with `tab_added` so that the screen parents it
// into its content area; nothing here parents, shows or places a view.
class WorkspaceTabs : public QObject {
  Q_OBJECT
 public:
  static constexpr int kSessionSaveDelayMs = 800;

  struct Tab {
    std::uint64_t id = 0;
    std::optional<std::uint64_t> copy_number;
    TabView* view = nullptr;
  };

  // What the tabs ask of the workspace.
  struct Env {
    // False, with the refusal toast, when the connection may not do `operation`.
    std::function<bool(GuardedOperation operation, std::string_view label)> allowed;
    std::function<void(PendingConfirm confirm)> confirm;
    // The saved queries a restored query tab is bound to again.
    std::function<const std::vector<SavedQuery>&()> saved_queries;
  };

  // `prefs_key`: the database's entry in the preferences, where the session is saved.
  WorkspaceTabs(db::Connection connection, std::string prefs_key, const WorkspaceSchema& schema,
                Env env, QObject* parent = nullptr);
  ~WorkspaceTabs() override;

  const std::vector<Tab>& tabs() const { return tabs_; }
  std::size_t tab_count() const { return tabs_.size(); }
  TabView* tab_view(std::size_t index) const { return tabs_.at(index).view; }
  std::uint64_t tab_id(std::size_t index) const { return tabs_.at(index).id; }
  std::optional<std::uint64_t> tab_copy_number(std::size_t index) const {
    return tabs_.at(index).copy_number;
  }
  std::optional<std::size_t> active() const { return active_; }
  // The shown tab's view, or nullptr.
  TabView* active_view() const;
  TabView* tab_by_id(std::uint64_t id) const;
  std::vector<TabFacts> tab_facts() const;
  std::uint64_t next_query_number() const { return next_query_number_; }
  // Whether a tab holds unsaved work.
  bool any_dirty() const;

  void open_table_tab(const std::string& table, bool is_view);
  // Activates the table's tab, or opens one.
  void show_table(const std::string& table, bool is_view);
  void open_query_tab_with_sql(const std::string& sql);
  // A query tab holding `sql`; an empty `title` takes the next numbered one.
  void open_query_tab(std::string title, const std::string& sql);
  // A query tab on the shown table, else the first listed one.
  void new_query_tab();
  void open_saved_query(const SavedQuery& query);
  void open_table_designer(const std::optional<std::string>& table);
  void open_users_view();
  void open_erd_view(std::optional<std::string> table);
  void open_compare_view(std::optional<std::string> table);
  void open_activity_view();
  void activate_tab(std::size_t index);
  // The shown tab moves `step` places, wrapping.
  void cycle_active(int step);
  void close_tab(std::size_t index);
  void close_tab_by_id(std::uint64_t id);
  void close_tabs(const std::vector<std::uint64_t>& ids, std::optional<std::uint64_t> keep);
  // Closes at once, or asks first when work would be lost.
  void request_close_tab(std::size_t index);
  void request_close_tab_by_id(std::uint64_t id);
  void request_close_tabs(const std::vector<std::uint64_t>& ids, std::uint64_t keep);
  void request_close_active();
  void duplicate_tab(std::uint64_t id);
  void create_view_from_tab(std::uint64_t id);
  // None when the tab is gone.
  std::optional<TabMenuEntries> tab_menu_entries(std::uint64_t id) const;

  // Closes `close_ids` and reloads the Table tabs of `table`; tabs holding pending edits are
  // left alone until the user agrees to lose them.
  void refresh_table_tabs(const std::string& table, std::vector<std::uint64_t> close_ids,
                          bool reset);
  void apply_reload(const confirm_action::ReloadTables& action);
  // The Table tabs of `tables` (all when none) read their rows again.
  void reload_imported(const std::optional<std::vector<std::string>>& tables);
  // After a restore: designers close, table tabs read everything again.
  void refresh_after_restore();

  // --- session ------------------------------------------------------------------------------
  // Reopens the tabs of a saved session; the tables that are gone close again once listed.
  void restore_session(const Session& session);
  void schedule_session_save();
  bool session_save_pending() const { return session_timer_.isActive(); }
  // Writes the session into the store; `now`: the file is written before returning.
  void save_session(bool now);
  std::uint64_t session_writes() const { return session_writes_; }
  // Saves the session now and stops saving; later changes are not saved.
  void close_session();

 signals:
  // The list or the shown tab changed, or a query tab's text did.
  void changed();
  // A new tab's view: the screen parents it into its content area.
  void tab_added(tavoln::ui::TabView* view);
  // The shown tab, or the workspace itself when none is shown, takes the focus.
  void focus_requested();
  // A tab's view sent an event; the workspace answers it.
  void view_event(std::uint64_t tab_id, const tavoln::ui::ViewEvent& event);

 private slots:
  void tab_text_changed();

 private:
  db::DbKind dialect() const;
  TabView* make_view(const TabOpen& open);
  void append_tab(TabView* view, std::optional<std::uint64_t> copy_number);
  void insert_tab_after(std::size_t source, TabView* view, std::optional<std::uint64_t> copy);
  // Drops the tab and its view without touching `active_`.
  void remove_tab_at(std::size_t index);
  // After tabs closed: shows `next`, or with none left asks the workspace to take the focus.
  void show_after_close(std::optional<std::size_t> next);
  // Activates the first tab `matches` accepts; false when there is none.
  template <class Pred>
  bool activate_first(Pred matches);
  void check_restored_tabs(const std::vector<std::pair<std::uint64_t, std::string>>& restored);

  db::Connection connection_;
  std::string prefs_key_;
  const WorkspaceSchema& schema_;
  Env env_;
  std::vector<Tab> tabs_;
  std::optional<std::size_t> active_;
  std::uint64_t next_tab_id_ = 0;
  std::uint64_t next_query_number_ = 1;
  QTimer session_timer_;
  std::uint64_t session_writes_ = 0;
  bool closed_ = false;
};

}  // namespace tavoln::ui
