// SchemaSidebar: the workspace's left column for one SQL connection: the database header with
// its actions, the database picker and users button on servers, the filter field, the painted
// list of sections (tables, views, routines, saved queries, snippets) and the new-query button.
// It loads the schema, definitions and CREATE scripts itself in the background, keeps the
// hidden objects in the preferences store, and asks its workspace for everything else through
// its signals. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractScrollArea>
#include <QPointer>
#include <QWidget>

#include "components/menu/menu.h"
#include "components/toast/toast_stack.h"
#include "db/base/target.h"
#include "db/connection.h"
#include "screens/workspace/sidebar/sidebar_menus.h"
#include "screens/workspace/sidebar/sidebar_model.h"
#include "store/prefs.h"
#include "store/snippets.h"

namespace tavoln::ui {

class Button;
class TextField;
class SidebarList;
class SidebarTitle;
class SidebarBadge;
class DatabasePicker;
class NewQueryButton;

// The saved connection behind the workspace, as the header shows it.
struct SidebarHeaderInfo {
  std::string title;       // the connection's title
  std::string category;    // empty: none
  std::string color = "default";  // "green", "teal" ... of the saved connection
};

// The colour of the connection's badge icon: the saved connection's colour ("green", "teal" …)
// or, for "default" and any other name, the engine's colour. Read at paint time (theme).
QColor connection_badge_color(std::string_view color_name, db::DbKind dialect);

// Who numbers the schema loads: the workspace hands its counter in, so its own lists and the
// sidebar's come from the same load and an older load never overwrites a newer one. `apply`
// returns false for a load that is no longer the newest; the sidebar then drops it too.
struct SchemaLoadHooks {
  std::function<std::uint64_t()> begin;
  std::function<bool(std::uint64_t generation, const std::vector<db::TableEntry>& tables,
                     const std::vector<db::RoutineEntry>& routines)>
      apply;
};

class SchemaSidebar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 256;

  // `prefs` and `snippets` are the process-wide stores; `target` names the database whose
  // preferences entry holds the hidden objects and saved queries.
  SchemaSidebar(db::Connection connection, db::DbTarget target, DbPrefsStore& prefs,
                SnippetStore& snippets, QWidget* parent = nullptr);
  ~SchemaSidebar() override;

  const SidebarModel& model() const { return model_; }
  const std::string& prefs_key() const { return key_; }

  void set_header(SidebarHeaderInfo info);
  // Reads every object list again in one background pass; only the newest load is applied.
  void reload_schema();
  void set_load_hooks(SchemaLoadHooks hooks) { load_hooks_ = std::move(hooks); }
  // What the active tab shows: its table, or the saved query it is bound to.
  void set_active(std::optional<std::string> table, std::optional<std::uint64_t> saved_query);
  // Re-reads the saved queries and snippets from their stores (after a change elsewhere).
  void refresh_saved_queries();
  void refresh_snippets();
  void expand_section(SidebarSection section);
  void expand_folder(const std::string& folder);
  void toggle_section(SidebarSection section);
  void set_copying_schema(bool copying);
  void set_switching_database(bool switching);
  // Hides a shown object or brings back a hidden one, stored at once.
  void toggle_object_hidden(const std::string& name);
  void set_show_hidden(bool show);
  void focus_filter();
  bool filter_has_focus() const;
  TextField* filter_field() const { return filter_; }
  SidebarList* list() const { return list_; }
  // The open context menu, or nullptr.
  ContextMenu* menu() const { return menu_; }
  // Opens the row menu of `target` at `window_pos` (window coordinates).
  void open_menu(const ContextMenuTarget& target, QPoint window_pos);
  void close_menu();
  // Copies the table `source` as `copy` (with its rows when asked) in the background; on success
  // reloads the schema, asks for the copy's tab and says so, on failure shows the error.
  void duplicate_table(const std::string& source, const std::string& copy, bool with_rows);
  // Creates the view `name` over `select` in the background; on success reloads the schema and
  // asks for the view's tab.
  void create_view(const std::string& name, const std::string& select);
  // Runs one menu action on `target` as a click on its menu entry would.
  void run_action(SidebarAction action, const ContextMenuTarget& target);

 signals:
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
  // The picker was clicked; `below` is the point 4 px under its lower-left corner (window
  // coordinates) where the database list opens.
  void database_picker_clicked(QPoint below);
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

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  friend class SidebarList;
  void relist();
  void on_filter_event(int kind);
  void open_definition(const db::RoutineEntry& entry);
  void open_create_script(const std::string& name);

  db::Connection connection_;
  db::DbTarget target_;
  DbPrefsStore& prefs_;
  SnippetStore& snippets_;
  std::string key_;
  SidebarModel model_;
  SidebarHeaderInfo header_;
  bool switching_ = false;
  SchemaLoadHooks load_hooks_;
  std::uint64_t load_generation_ = 0;

  SidebarBadge* badge_ = nullptr;
  SidebarTitle* title_ = nullptr;
  Button* copy_schema_ = nullptr;
  QColor copy_schema_icon_;
  DatabasePicker* picker_ = nullptr;
  TextField* filter_ = nullptr;
  SidebarList* list_ = nullptr;
  NewQueryButton* new_query_ = nullptr;
  QPointer<ContextMenu> menu_;
};

// Where a point of the list falls.
struct SidebarHit {
  int row = -1;
  enum class Part : std::uint8_t { None, Row, More, HeaderButton } part = Part::None;
  int button = -1;  // header button index, left to right
};

// The painted, virtualised list of the sidebar's rows: only the rows in view are drawn, from
// the model's flat row list and the rows' offsets.
class SidebarList : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit SidebarList(SchemaSidebar* sidebar);
  // Lays the rows out again after the model rebuilt them.
  void relayout();
  int row_top(int row) const { return tops_.at(static_cast<std::size_t>(row)); }
  int row_height(int row) const;
  int content_height() const { return tops_.empty() ? 0 : tops_.back(); }
  // The row's rectangle in viewport coordinates (scrolled).
  QRect row_rect(int row) const;
  SidebarHit hit(QPoint viewport_pos) const;
  int hovered() const { return hovered_; }
  // The header buttons of a section (Tabelas, Consultas) in their order.
  std::vector<std::pair<std::string, Icon>> header_buttons(SidebarSection section) const;
  // The tool tip a point of the list shows (empty: none).
  QString tooltip_at(QPoint viewport_pos) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void paint_row(QPainter& p, int index, const QRect& r);
  void click(const SidebarHit& hit, QPoint viewport_pos);
  QRect more_rect(const QRect& row) const;
  QRect header_button_rect(const QRect& row, int index, int count) const;
  void update_scrollbar();

  SchemaSidebar* sidebar_;
  std::vector<int> tops_;  // row offsets, one more than rows (the last is the total)
  int hovered_ = -1;
  SidebarHit pressed_;
};

}  // namespace tavoln::ui
