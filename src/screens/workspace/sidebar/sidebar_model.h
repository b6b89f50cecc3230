// SidebarModel: the schema sidebar of one SQL connection without its widgets. It owns what the
// sidebar lists (SidebarRows), loads the schema, definitions and CREATE scripts in the
// background, keeps the hidden objects and saved queries in the preferences store, runs the menu
// actions, and sends everything the workspace does through its signals. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "components/toast/toast_stack.h"
#include "db/base/target.h"
#include "db/connection.h"
#include "screens/workspace/sidebar/sidebar_menus.h"
#include "screens/workspace/sidebar/sidebar_rows.h"
#include "store/prefs.h"
#include "store/snippets.h"

namespace tavoln::ui {

// The saved connection behind the workspace, as the header shows it.
struct SidebarHeaderInfo {
  std::string title;       // the connection's title
  std::string category;    // empty: none
  std::string color = "default";  // "green", "teal" ... of the saved connection
};

// Who numbers the schema loads: the workspace hands its counter in, so its own lists and the
// sidebar's come from the same load and an older load never overwrites a newer one. `apply`
// returns false for a load that is no longer the newest; the sidebar then drops it too.
struct SchemaLoadHooks {
  std::function<std::uint64_t()> begin;
  std::function<bool(std::uint64_t generation, const std::vector<db::TableEntry>& tables,
                     const std::vector<db::RoutineEntry>& routines)>
      apply;
};

class SidebarModel : public QObject {
  Q_OBJECT
 public:
  // `prefs` and `snippets` are the process-wide stores; `target` names the database whose
  // preferences entry holds the hidden objects and saved queries.
  SidebarModel(db::Connection connection, db::DbTarget target, DbPrefsStore& prefs,
               SnippetStore& snippets, QObject* parent = nullptr);

  const SidebarRows& rows() const { return rows_; }
  const db::Connection& connection() const { return connection_; }
  const std::string& prefs_key() const { return key_; }
  db::DbKind dialect() const { return rows_.dialect(); }
  bool read_only() const { return rows_.read_only(); }
  const SidebarHeaderInfo& header() const { return header_; }
  // The line under the title: "Somente leitura · ", the category and the server version.
  std::string header_subtitle() const;
  // The database the picker shows (empty for SQLite).
  std::string database_name() const;
  bool switching_database() const { return switching_; }
  bool copying_schema() const { return copying_; }

  void set_header(SidebarHeaderInfo info);
  void set_load_hooks(SchemaLoadHooks hooks) { load_hooks_ = std::move(hooks); }
  // Reads every object list again in one background pass; only the newest load is applied.
  void reload_schema();
  // What the active tab shows: its table, or the saved query it is bound to.
  void set_active(std::optional<std::string> table, std::optional<std::uint64_t> saved_query);
  // Re-reads the saved queries and snippets from their stores (after a change elsewhere).
  void refresh_saved_queries();
  void refresh_snippets();
  void expand_section(SidebarSection section);
  void expand_folder(const std::string& folder);
  void toggle_section(SidebarSection section);
  void toggle_folder(const std::string& folder);
  // `key` as in SidebarRows::collapsed_groups ("tables:sales").
  void toggle_group(const std::string& key);
  void set_copying_schema(bool copying);
  void set_switching_database(bool switching);
  // Hides a shown object or brings back a hidden one, stored at once.
  void toggle_object_hidden(const std::string& name);
  void set_show_hidden(bool show);
  void set_filter(std::string text);
  // Enter in the filter: opens the first object that passes it.
  void submit_filter();
  // The row a menu is open on (drawn selected), or none once it closes.
  void set_menu_target(std::optional<ContextMenuTarget> target);
  // The entries of the menu of `target`.
  std::vector<SidebarMenuEntry> menu_entries(const ContextMenuTarget& target) const;
  // Runs one menu action on `target` as a click on its menu entry would.
  void run_action(SidebarAction action, const ContextMenuTarget& target);
  // A click on a row: opens, toggles or inserts what the row shows.
  void activate_row(const SidebarRow& row);
  // Copies the table `source` as `copy` (with its rows when asked) in the background; on success
  // reloads the schema, asks for the copy's tab and says so, on failure shows the error.
  void duplicate_table(const std::string& source, const std::string& copy, bool with_rows);
  // Creates the view `name` over `select` in the background; on success reloads the schema and
  // asks for the view's tab.
  void create_view(const std::string& name, const std::string& select);

 signals:
  void changed();
  void open_table(tavoln::db::TableEntry entry, bool new_tab);
  void open_saved_query(tavoln::SavedQuery query);
  void insert_snippet(std::string body);
  // A new query tab holding `sql`; `title` empty for the usual numbered title.
  void open_query(std::string title, std::string sql);
  void new_query_requested();
  void new_table_requested();
  void open_erd_requested(std::optional<std::string> table);
  void import_requested(std::optional<std::string> table);
  void copy_schema_requested();
  void close_requested();
  void open_users_requested();
  void compare_requested(std::string table);
  void edit_structure_requested(std::string table);
  void duplicate_requested(std::string table);
  void copy_summary_requested(std::string table);
  void export_requested(std::string name, bool is_view);
  void truncate_requested(std::string table);
  void drop_object_requested(tavoln::db::TableEntry entry);
  void drop_routine_requested(tavoln::db::RoutineEntry entry);
  void rename_query_requested(tavoln::SavedQuery query);
  void move_query_requested(tavoln::SavedQuery query);
  void export_query_requested(tavoln::SavedQuery query);
  void create_view_requested(tavoln::SavedQuery query);
  void delete_query_requested(tavoln::SavedQuery query);
  void rename_snippet_requested(tavoln::Snippet snippet);
  void delete_snippet_requested(tavoln::Snippet snippet);
  void toast_requested(tavoln::ui::ToastKind kind, std::string text);
  // The schema lists changed (a load was applied).
  void schema_loaded();

 private:
  void relist();
  void open_definition(const db::RoutineEntry& entry);
  void open_create_script(const std::string& name);

  db::Connection connection_;
  db::DbTarget target_;
  DbPrefsStore& prefs_;
  SnippetStore& snippets_;
  std::string key_;
  SidebarRows rows_;
  SidebarHeaderInfo header_;
  bool switching_ = false;
  bool copying_ = false;
  SchemaLoadHooks load_hooks_;
  std::uint64_t load_generation_ = 0;
};

}  // namespace tavoln::ui
