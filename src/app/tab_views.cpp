// The makers of the workspace's tab views.
#include "app/tab_views.h"

#include "screens/activity_view/activity_view.h"
#include "screens/compare_view/compare_view.h"
#include "screens/erd/erd_view.h"
#include "screens/export_dialog/export_dialog.h"
#include "screens/import_dialog/import_dialog.h"
#include "screens/mysql_users_view/mysql_users_view.h"
#include "screens/query_view/query_view.h"
#include "screens/table_designer/table_designer.h"
#include "screens/table_view/table_view.h"
#include "screens/users_view/users_view.h"
#include "tabs/tab_makers.h"

namespace tavoln::ui {

// Fills the workspace's table of makers, so that a request to open a tab can build its view
// without the workspace knowing the view's class. Each maker is keyed by its tab_open type and
// gets the connection and that request, from which it creates a new view. The export and import
// dialogs have separate makers that take only their opening data. Start-up calls this before it
// opens the first window, so the makers are in place by then.
void register_tab_views(TabMakers& makers) {
  makers.add<tab_open::Query>(
      [](const db::Connection& connection, const tab_open::Query& init) -> TabView* {
        auto* view = new QueryView(connection, init.title, init.sql);
        if (init.bound) view->bind_saved_query(*init.bound);
        // The restored tab's title wins over the saved query's name. A restored tab keeps its
        // own transaction mode; any other takes the stored preference the view reads itself.
        view->set_title(init.title);
        // Tests whether a mode was given, not which one: a stored false still calls the setter,
        // and only an empty value leaves the preference in force.
        if (init.manual_tx) view->set_manual_transaction(*init.manual_tx);
        return view;
      });
  makers.add<tab_open::Table>(
      [](const db::Connection& connection, const tab_open::Table& open) -> TabView* {
        return new_table_tab(connection, open.table, open.is_view);
      });
  makers.add<tab_open::Designer>(
      [](const db::Connection& connection, const tab_open::Designer& open) -> TabView* {
        return new TableDesigner(connection, open.table);
      });
  makers.add<tab_open::Users>(
      [](const db::Connection& connection, const tab_open::Users&) -> TabView* {
        // The users screen depends on the server kind, so the choice is made when the tab opens,
        // from the connection's dialect.
        if (db::connection_dialect(connection) == db::DbKind::Postgres)
          return new UsersView(connection);
        if (db::connection_dialect(connection) == db::DbKind::Mysql)
          return new MysqlUsersView(connection);
        // Connections of any other kind have no users view. The null tells the caller that no tab
        // was made, so it must be tested before use.
        return nullptr;
      });
  makers.add<tab_open::Erd>(
      [](const db::Connection& connection, const tab_open::Erd& open) -> TabView* {
        return new ErdView(connection, open.focus);
      });
  makers.add<tab_open::Compare>(
      [](const db::Connection& connection, const tab_open::Compare& open) -> TabView* {
        return new CompareView(connection, open.table);
      });
  makers.add<tab_open::Activity>(
      [](const db::Connection& connection, const tab_open::Activity&) -> TabView* {
        return new ActivityView(connection);
      });
  // The opening data arrives by value and is moved into the dialog, so the maker keeps no copy.
  makers.set_export_dialog(
      [](ExportDialogOpen open) -> DataDialogPanel* { return new_export_dialog(std::move(open)); });
  makers.set_import_dialog(
      [](ImportDialogOpen open) -> DataDialogPanel* { return new ImportDialog(std::move(open)); });
}

}  // namespace tavoln::ui
