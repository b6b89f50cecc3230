// The makers of the workspace's tab views.
#include "app/tab_views.h"

#include "screens/query_view/query_view.h"
#include "screens/table_designer/table_designer.h"
#include "screens/table_view/table_view.h"
#include "screens/workspace/workspace_screen.h"

namespace tavoln::ui {

void register_tab_views() {
  TabViewFactory& factory = tab_view_factory();
  factory.query = [](const db::Connection& connection, const QueryTabInit& init) -> TabView* {
    auto* view = new QueryView(connection, init.title, init.sql);
    if (init.bound) view->bind_saved_query(*init.bound);
    // The restored tab's title wins over the saved query's name. The transaction mode is the
    // stored preference the view reads itself.
    view->set_title(init.title);
    return view;
  };
  factory.table = new_table_tab;
  factory.designer = [](const db::Connection& connection,
                        std::optional<std::string> table) -> TabView* {
    return new TableDesigner(connection, std::move(table));
  };
}

}  // namespace tavoln::ui
