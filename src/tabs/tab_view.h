// The one interface every tab of a SQL workspace implements (query, table, designer, users,
// diagram, compare, activity), and the events a tab's view sends to its workspace. The
// workspace owns the views; a view never changes the workspace itself, it emits a ViewEvent.
// UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <QWidget>

#include "components/toast/toast_stack.h"
#include "components/ui/icons.h"
#include "db/base/cell_value.h"
#include "store/prefs.h"

namespace tavoln::ui {

enum class TabKind : std::uint8_t {
  Table = 0,
  Query = 1,
  Designer = 2,
  Users = 3,
  Erd = 4,
  Compare = 5,
  Activity = 6,
  MysqlUsers = 7
};

namespace view_event {
struct Toast {
  std::string text;
  ToastKind kind = ToastKind::Notice;
  // A button on the toast, such as the way back from a step just taken.
  std::optional<ToastAction> action = std::nullopt;
};
struct SchemaChanged {};
// Opens the table designer on `table`, or on a new table when it is empty.
struct EditStructure {
  std::string table;
};
struct StructureSaved {
  std::string table;
  std::optional<std::string> old_name;
};
struct CloseRequested {};
struct SaveQuery {};
struct SaveSnippet {
  std::string body;
};
struct SaveAsQuery {
  std::string sql;
  std::string name;
};
struct OpenQuery {
  std::string sql;
};
struct CreateView {
  std::string sql;
  std::string name;
};
struct OpenReferenced {
  std::string table;
  std::string column;
  db::CellValue value;
};
struct OpenTable {
  std::string table;
};
struct OpenErd {
  std::string table;
};
struct TransactionChanged {};
}  // namespace view_event

using ViewEvent =
    std::variant<view_event::Toast, view_event::SchemaChanged, view_event::EditStructure,
                 view_event::StructureSaved, view_event::CloseRequested, view_event::SaveQuery,
                 view_event::SaveSnippet, view_event::SaveAsQuery, view_event::OpenQuery,
                 view_event::CreateView, view_event::OpenReferenced, view_event::OpenTable,
                 view_event::OpenErd, view_event::TransactionChanged>;

// The view of one workspace tab. Captions, icons and the unsaved-work rule are read from
// the view whenever the workspace asks; nothing is cached in the tab.
class TabView : public QWidget {
  Q_OBJECT
 public:
  explicit TabView(QWidget* parent = nullptr) : QWidget(parent) {}
  virtual TabKind tab_kind() const = 0;
  virtual std::string tab_title() const = 0;
  virtual Icon tab_icon() const = 0;
  // Whether closing the tab would lose work (pending edits, unsaved text, open transaction).
  virtual bool tab_is_dirty() const { return false; }
  // The table a Table tab shows; empty for every other kind.
  virtual std::string tab_table_name() const { return {}; }
  // The tab became the shown one: take the focus.
  virtual void focus_view() { setFocus(); }

  // Table tabs: the grid holds changed cells, rows marked for deletion or new rows.
  virtual bool has_pending_edits() const { return false; }
  // Query tabs: a transaction is open on the tab's connection.
  virtual bool transaction_open() const { return false; }
  // Query tabs: bound to a saved query whose text differs from the editor's.
  virtual bool changed_since_saved() const { return false; }
  // Query tabs: the saved query the tab shows, and binding it to one or none.
  virtual std::optional<std::uint64_t> bound_query_id() const { return std::nullopt; }
  virtual void bind_saved_query(const SavedQuery&) {}
  virtual void unbind_saved_query() {}
  // Query tabs: the editor's current text, saved or not.
  virtual std::string editor_text() const { return {}; }
  // Whether the view shows a view rather than a table (Table tabs).
  virtual bool shows_view() const { return false; }
  // What the session keeps of the tab; none for a kind that is not saved.
  virtual std::optional<SessionTab> session_tab() const { return std::nullopt; }
  // Table tabs: the state a duplicate or a restored tab starts from.
  virtual std::optional<TableViewState> table_state() const { return std::nullopt; }
  virtual void restore_table_state(const TableViewState&) {}
  // Table tabs: an applied filter or a hidden grid column (their query is worth saving).
  virtual bool has_filter_or_hidden_columns() const { return false; }
  // Query tabs: the current result comes from a plain "SELECT *" of one table.
  virtual bool can_create_view() const { return false; }
  // The tab menu's "Salvar como consulta…" (Table tabs) and "Criar view…": the view emits
  // SaveAsQuery or CreateView (or tells the user why not).
  virtual void request_save_as_query() {}
  virtual void request_create_view() {}
  // Table tabs: reload rows from the first page (after emptying or a structure change); with
  // `reset`, also drop the sort and reload the structure.
  virtual void reload_rows(bool /*reset*/) {}
  // Table tabs, after the whole database was replaced: the structure is read again (at once
  // when it shows), the sort goes and the rows load from the first page, filter kept.
  virtual void reload_after_restore() {}
  // Table tabs: filter to the rows whose `column` equals `value` (a foreign key followed here)
  // and reload from the first page; the view refuses while it holds pending edits.
  virtual void show_rows_where_equal(const std::string& /*column*/,
                                     const db::CellValue& /*value*/) {}

  // What the idle rule reads of a query tab's own connection; none for other kinds.
  struct IdleFacts {
    bool has_own_connection = false;
    bool busy = false;  // running, opening, finishing a transaction or loading more rows
    bool stateful_session = false;
    bool transaction_open = false;
    bool shared_fallback = false;
    std::chrono::steady_clock::time_point last_activity{};
  };
  virtual std::optional<IdleFacts> idle_facts() const { return std::nullopt; }
  virtual void drop_own_connection() {}
  // Query tabs: the watchdog's round asks whether an open transaction was lost to a reconnect.
  virtual void check_lost_transaction() {}
  // Query tabs: types `text` at the editor's caret; false for a kind without an editor.
  virtual bool insert_editor_text(const std::string& /*text*/) { return false; }

 signals:
  void view_event(const tavoln::ui::ViewEvent& event);
};

}  // namespace tavoln::ui
