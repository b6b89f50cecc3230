// The one interface every tab of a SQL workspace implements (query, table, designer, users,
// diagram, compare, activity), and the events a tab's view sends to its workspace. The
// workspace owns the views; a view never changes the workspace itself, it emits a ViewEvent.
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <QWidget>

#include "components/toast/toast_stack.h"
#include "components/ui/icons.h"
#include "db/cell_value.h"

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
};
struct SchemaChanged {};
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

 signals:
  void view_event(const tavoln::ui::ViewEvent& event);
};

}  // namespace tavoln::ui
