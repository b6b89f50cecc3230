// The makers of the workspace's tab views, one per way a tab is opened. The views live in
// screens of their own that the workspace does not include: the shell registers their makers
// at start-up, and a kind with no maker gets a stand-in from the workspace. UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <variant>

#include "db/connection.h"
#include "store/prefs.h"
#include "tabs/data_dialog_port.h"
#include "tabs/tab_view.h"

namespace tavoln::ui {

// What a new tab of each kind starts from.
namespace tab_open {
struct Query {
  std::string title;
  std::string sql;
  std::optional<SavedQuery> bound;
  // The tab's own transaction mode (a restored tab's); none: the stored preference.
  std::optional<bool> manual_tx;
};
struct Table {
  std::string table;
  bool is_view = false;
};
// A new table when `table` is empty.
struct Designer {
  std::optional<std::string> table;
};
struct Users {};
struct Erd {
  std::optional<std::string> focus;
};
struct Compare {
  std::optional<std::string> table;
};
struct Activity {};
}  // namespace tab_open

using TabOpen = std::variant<tab_open::Query, tab_open::Table, tab_open::Designer, tab_open::Users,
                             tab_open::Erd, tab_open::Compare, tab_open::Activity>;

class TabMakers {
 public:
  template <class Open>
  using Maker = std::function<TabView*(const db::Connection&, const Open&)>;

  // Registers the view made for tabs opened with `Open` (replacing an earlier one).
  template <class Open>
  void add(Maker<Open> make) {
    std::get<Maker<Open>>(makers_) = std::move(make);
  }
  // Forgets every maker (tests).
  void clear() {
    makers_ = {};
    import_dialog_ = nullptr;
    export_dialog_ = nullptr;
  }

  // The data dialogs' views, shown in the workspace's dialog slot. No import maker: the
  // workspace offers no import; no export maker: the export does not open.
  void set_import_dialog(ImportDialogMaker make) { import_dialog_ = std::move(make); }
  const ImportDialogMaker& import_dialog() const { return import_dialog_; }
  void set_export_dialog(ExportDialogMaker make) { export_dialog_ = std::move(make); }
  const ExportDialogMaker& export_dialog() const { return export_dialog_; }

  // The new view, parentless; null when no maker is registered for the kind.
  TabView* make(const db::Connection& connection, const TabOpen& open) const {
    return std::visit(
        [&](const auto& o) -> TabView* {
          const auto& make = std::get<Maker<std::decay_t<decltype(o)>>>(makers_);
          return make ? make(connection, o) : nullptr;
        },
        open);
  }

 private:
  std::tuple<Maker<tab_open::Query>, Maker<tab_open::Table>, Maker<tab_open::Designer>,
             Maker<tab_open::Users>, Maker<tab_open::Erd>, Maker<tab_open::Compare>,
             Maker<tab_open::Activity>>
      makers_;
  ImportDialogMaker import_dialog_;
  ExportDialogMaker export_dialog_;
};

}  // namespace tavoln::ui
