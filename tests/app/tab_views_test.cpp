// The workspace as the program builds it, offscreen on a real SQLite file: the sidebar it puts
// in its left column lists the database, a new query tab runs SQL into its grid, a click on a
// table opens its tab, and a query saved from a tab comes back from the sidebar.
#include "app/tab_views.h"

#include <QTest>

#include "app/window/window_fixture.h"
#include "components/data_grid/data_grid.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/button.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "db/table_reads.h"
#include "screens/query_view/query_view.h"
#include "screens/query_view/result_panel.h"
#include "screens/table_designer/column_row.h"
#include "screens/table_designer/table_designer.h"
#include "screens/workspace/session_state.h"
#include "screens/workspace/sidebar/schema_sidebar.h"
#include "screens/workspace/tab_strip.h"
#include "screens/workspace/workspace_screen.h"
#include "store/saved_queries.h"

namespace tavoln::ui {
namespace {

// Builds the real workspace over loja.db, a small SQLite file, and works it through clicks,
// commands, view events and calls on its model. SetUp() fills the file, registers the real tab
// views, and waits for the first schema load; each test then compares the tabs, the sidebar, the
// stored preferences and the database. Schema loads and statements finish off the UI thread, so
// settle() has to come between an action and the check of its result. The screen is handed to the
// root view, and ws_ merely points to it.
class WiredWorkspaceTest : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // Both stores point into the test's folder before the workspace exists, so what it saves stays
    // there. The views are registered that early too, so that any tab it opens gets its real view.
    globals_->db_prefs.path = dir_ / "databases.json";
    globals_->snippets.path = dir_ / "snippets.json";
    register_tab_views(globals_->tabs);
    const auto path = dir_ / "loja.db";
    {
      // The scope lets go of the connection that filled the file before the workspace gets one of
      // its own.
      auto c = db::open_sqlite_file(path, true, false);
      ASSERT_TRUE(c) << c.error();
      // Three objects in all, counting the view. The later counts build on this: 4 after a CREATE
      // TABLE and 2 after a drop. The table pedidos has no rows.
      ASSERT_TRUE(db::execute_script(*c,
                                     "CREATE TABLE clientes(id INTEGER PRIMARY KEY, nome TEXT);"
                                     "INSERT INTO clientes VALUES (1, 'Ana'), (2, 'Bruno'),"
                                     " (3, 'Carla');"
                                     "CREATE TABLE pedidos(id INTEGER PRIMARY KEY, total REAL);"
                                     "CREATE VIEW nomes AS SELECT nome FROM clientes;"));
    }
    auto c = db::open_sqlite_file(path, false, false);
    ASSERT_TRUE(c) << c.error();
    ws_ = new WorkspaceScreen(db::Connection(*c), std::nullopt);
    root()->set_screen(ws_);
    // The tables arrive from a background load. Without this wait, a test could look for a sidebar
    // row that is not there yet.
    settle([this] { return !ws_->model().schema().tables().empty(); });
  }
  void TearDown() override {
    // Cleared first, since the base class takes down the window that holds the screen.
    ws_ = nullptr;
    WindowTest::TearDown();
  }
  // Runs the event loop and the background jobs until `done` (or a bounded number of rounds).
  template <typename Done>
  static void settle(Done done) {
    // Jobs come first and events second in each round, because a finished job's result reaches the
    // views through the event loop. Running out of rounds is no failure here, so callers check the
    // condition again afterwards.
    for (int i = 0; i < 200 && !done(); ++i) {
      platform::wait_for_background();
      QApplication::processEvents();
    }
  }
  SchemaSidebar* sidebar() const { return ws_->schema_sidebar(); }
  // Needs an open tab: active() is empty without one, and it is dereferenced unchecked.
  TabView* active_view() const { return ws_->tab_view(*ws_->active()); }
  // Null when the active tab is of another kind, which the tests use as a check of the kind.
  QueryView* active_query() const { return dynamic_cast<QueryView*>(active_view()); }
  void click_row(std::string_view id) {
    // Finds the row by its id, such as "object-pedidos" or "query-" and a number, so tests do not
    // depend on its position. The assertion ends this helper alone, and the test itself goes on
    // after a missing row.
    const SidebarRows& m = sidebar()->model().rows();
    int index = -1;
    for (std::size_t i = 0; i < m.rows().size(); ++i)
      if (m.row_id(m.rows()[i]) == id) index = static_cast<int>(i);
    ASSERT_GE(index, 0) << id;
    const QPoint at = sidebar()->list()->row_rect(index).center() - QPoint(40, 0);
    // The click goes to the viewport, because that is the widget that receives a scrolling list's
    // mouse events and the one whose coordinates the row's rectangle uses.
    QTest::mouseClick(sidebar()->list()->viewport(), Qt::LeftButton, {}, at);
  }
  void run_sql(QueryView* view, const std::string& sql) {
    view->editor()->set_text(sql);
    view->run_from_editor(false);
    // "Not running" is also true before anything has started, so the recorded runs are required as
    // well.
    settle([view] { return !view->state().running && view->state().statement_runs; });
  }
  bool toasted(const std::string& text) const {
    for (const auto& t : globals_->toasts.toasts())
      if (t.message == text) return true;
    return false;
  }

  WorkspaceScreen* ws_ = nullptr;
};

TEST_F(WiredWorkspaceTest, SidebarListsTheDatabaseFromTheWorkspacesLoad) {
  ASSERT_NE(sidebar(), nullptr);
  EXPECT_EQ(ws_->sidebar(), sidebar());
  EXPECT_TRUE(sidebar()->isVisible());
  EXPECT_EQ(sidebar()->geometry(), QRect(0, 0, SchemaSidebar::kWidth, sidebar()->height()));
  EXPECT_GT(sidebar()->height(), 400);
  std::vector<std::string> listed, loaded;
  for (const auto& t : sidebar()->model().rows().tables()) listed.emplace_back(t.name.view());
  for (const auto& t : ws_->model().schema().tables()) loaded.emplace_back(t.name.view());
  // Sorted by name, with the view nomes between the two tables.
  EXPECT_EQ(listed, (std::vector<std::string>{"clientes", "nomes", "pedidos"}));
  EXPECT_EQ(listed, loaded);
  EXPECT_FALSE(sidebar()->model().rows().schema_loading);

  // A reload, from the sidebar's button or the workspace, is one load that both see.
  ASSERT_TRUE(db::execute_script(ws_->connection(), "CREATE TABLE itens(id INTEGER)"));
  // The table was made directly on the connection, past the workspace, so neither list can know of
  // it before this request.
  ws_->request_schema_reload();
  // Waits for both lists, since the two need not change in the same round of events.
  settle([this] {
    return ws_->model().schema().tables().size() == 4 &&
           sidebar()->model().rows().tables().size() == 4;
  });
  EXPECT_EQ(ws_->model().schema().tables().size(), 4u);
  EXPECT_EQ(sidebar()->model().rows().tables().size(), 4u);
}

TEST_F(WiredWorkspaceTest, NewQueryTabRunsSqlIntoTheGridAndATableClickOpensItsTab) {
  auto* footer = sidebar()->findChild<QWidget*>("sidebar-footer");
  ASSERT_NE(footer, nullptr);
  // Asks for no name and so takes the first widget found in the footer, which has to be the button
  // for a new query. A widget placed before it would break this test.
  auto* button = footer->findChild<QWidget*>();
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  ASSERT_EQ(ws_->tab_count(), 1u);
  QueryView* query = active_query();
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query->tab_title(), "Consulta 1");
  EXPECT_TRUE(query->isVisible());
  // A new tab is not blank: it proposes a query on clientes, the first object in the list, with
  // its name quoted.
  EXPECT_EQ(query->editor_text(), "SELECT *\nFROM \"clientes\"\nLIMIT 100;");

  // Of the three rows, id > 1 leaves Bruno and Carla. Rows count from 0, so cell (1, 0) is Carla.
  run_sql(query, "SELECT nome FROM clientes WHERE id > 1 ORDER BY id");
  ASSERT_TRUE(query->state().statement_runs);
  ASSERT_EQ(query->results()->grids().size(), 1u);
  const DataGridModel& grid = query->results()->grids()[0]->model();
  ASSERT_EQ(grid.loaded_row_count(), 2u);
  const auto second = grid.loaded_cell(1, 0);
  ASSERT_TRUE(second);
  EXPECT_EQ(std::get<db::TextValue>(second->v).text.view(), "Carla");
  EXPECT_TRUE(query->results()->grids()[0]->isVisible());

  // A schema change run from the tab reloads the sidebar.
  run_sql(query, "CREATE TABLE itens(id INTEGER)");
  // No reload is asked for here; the tab's own report of the change has to cause it.
  settle([this] { return sidebar()->model().rows().tables().size() == 4; });
  EXPECT_EQ(sidebar()->model().rows().tables().size(), 4u);

  click_row("object-pedidos");
  ASSERT_EQ(ws_->tab_count(), 2u);
  EXPECT_EQ(active_view()->tab_kind(), TabKind::Table);
  EXPECT_EQ(active_view()->tab_table_name(), "pedidos");
  EXPECT_EQ(sidebar()->model().rows().active_table, "pedidos");
  // A second click shows the same tab again.
  ws_->activate_tab(0);
  click_row("object-pedidos");
  // Still two tabs, with index 1 active again although tab 0 was shown before the click: the open
  // tab was found and reused.
  EXPECT_EQ(ws_->tab_count(), 2u);
  EXPECT_EQ(*ws_->active(), 1u);
}

TEST_F(WiredWorkspaceTest, SavedQueryRoundTrip) {
  ws_->new_query_tab();
  QueryView* query = active_query();
  ASSERT_NE(query, nullptr);
  query->editor()->set_text("SELECT count(*) FROM clientes");
  // The id stays with the tab, while its index depends on the tabs beside it. Saving takes the id;
  // close_tab() further down takes an index.
  const std::uint64_t tab = ws_->tab_id(0);
  ws_->model().save_tab_as_query(tab);
  // A tab with no saved query behind it has to ask for a name first, so nothing is stored until
  // the prompt is submitted.
  ASSERT_NE(ws_->prompt_input(), nullptr);
  ws_->prompt_input()->set_text("Total de clientes");
  ws_->submit_prompt();
  EXPECT_TRUE(toasted("Consulta \"Total de clientes\" salva"));

  const std::string key = sidebar()->model().prefs_key();
  auto stored = saved_queries_of(globals_->db_prefs, key);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].name, "Total de clientes");
  EXPECT_EQ(stored[0].sql, "SELECT count(*) FROM clientes");
  // The binding to the stored id is what lets the next save overwrite this entry, and what marks
  // its row in the sidebar.
  EXPECT_EQ(query->bound_query_id(), stored[0].id);
  EXPECT_EQ(query->tab_title(), "Total de clientes");
  ASSERT_EQ(sidebar()->model().rows().queries().size(), 1u);
  EXPECT_EQ(sidebar()->model().rows().active_query, stored[0].id);
  EXPECT_FALSE(query->changed_since_saved());

  // An edit marks the tab; saving again overwrites the same query.
  query->editor()->set_text("SELECT count(*) FROM pedidos");
  EXPECT_TRUE(query->changed_since_saved());
  EXPECT_TRUE(ws_->model().tabs().tab_facts()[0].changed_since_saved);
  ws_->model().save_tab_as_query(tab);
  // No prompt this time: the tab is bound and its query already has a name.
  EXPECT_EQ(ws_->prompt_frame(), nullptr);
  // The list read earlier does not follow the store, so it is read again. One entry with the new
  // text means overwritten, not added.
  stored = saved_queries_of(globals_->db_prefs, key);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].sql, "SELECT count(*) FROM pedidos");
  EXPECT_FALSE(query->changed_since_saved());

  // Closed, it opens again from the sidebar, bound and holding the saved text.
  ws_->model().tabs().close_tab(0);
  ASSERT_EQ(ws_->tab_count(), 0u);
  click_row("query-" + std::to_string(stored[0].id));
  ASSERT_EQ(ws_->tab_count(), 1u);
  QueryView* reopened = active_query();
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->bound_query_id(), stored[0].id);
  EXPECT_EQ(reopened->editor_text(), "SELECT count(*) FROM pedidos");
  EXPECT_EQ(reopened->tab_title(), "Total de clientes");

  // Deleting it from the sidebar asks first, then unbinds the open tab.
  sidebar()->model().run_action(SidebarAction::DeleteQuery, stored[0]);
  // The deletion is merely pending here. run_confirmed_action() takes the place of the user's
  // click on the confirmation.
  ASSERT_TRUE(ws_->model().pending_confirm());
  ws_->model().run_confirmed_action();
  EXPECT_TRUE(saved_queries_of(globals_->db_prefs, key).empty());
  EXPECT_TRUE(sidebar()->model().rows().queries().empty());
  // The tab stays open but loses its binding, so it no longer points to an entry that is gone.
  EXPECT_FALSE(reopened->bound_query_id());
  EXPECT_TRUE(toasted("Consulta \"Total de clientes\" excluída"));
}

TEST_F(WiredWorkspaceTest, DropFromTheSidebarAsksThroughTheWorkspace) {
  // Opens the table's tab first, so that there is one for the drop to close.
  click_row("object-pedidos");
  ASSERT_EQ(ws_->tab_count(), 1u);
  const db::TableEntry pedidos{db::SharedText("pedidos"), false};
  sidebar()->model().run_action(SidebarAction::DropObject, ObjectTarget{pedidos});
  ASSERT_TRUE(ws_->model().pending_confirm());
  ws_->model().run_confirmed_action();
  // Of the three objects, clientes and nomes remain.
  settle([this] { return sidebar()->model().rows().tables().size() == 2; });
  EXPECT_EQ(sidebar()->model().rows().tables().size(), 2u);
  EXPECT_EQ(ws_->tab_count(), 0u);  // the dropped table's tab closed
}

TEST_F(WiredWorkspaceTest, DesignerOpensFromCommandsTheSidebarAndATabsRequest) {
  // Looks at the active tab on each call, so it gives null or another designer as soon as the
  // active tab changes. The pointer d below is kept to tell whether it is still the same one.
  auto designer = [this] { return dynamic_cast<TableDesigner*>(active_view()); };
  // The command opens a new-table designer every time.
  ASSERT_TRUE(globals_->actions.trigger(ws_, "workspace::NewTable"));
  ASSERT_NE(designer(), nullptr);
  EXPECT_EQ(designer()->tab_title(), "Nova tabela");
  ASSERT_TRUE(globals_->actions.trigger(ws_, "workspace::NewTable"));
  // The two new-table designers take indexes 0 and 1. The tab of clientes becomes 2 and its
  // designer 3, which the later calls rely on.
  EXPECT_EQ(ws_->tab_count(), 2u);

  // A table tab's "alter table" request opens that table's designer once.
  ws_->model().tabs().open_table_tab("clientes", false);
  TabView* table_tab = active_view();
  ASSERT_EQ(table_tab->tab_kind(), TabKind::Table);
  // Sends the signal from outside, as the tab itself would when the user asks to change the
  // structure.
  emit table_tab->view_event(view_event::EditStructure{"clientes"});
  ASSERT_NE(designer(), nullptr);
  TableDesigner* d = designer();
  // The columns are loaded in the background, and the caption is compared after that.
  settle([d] { return !d->state().loading; });
  EXPECT_EQ(d->tab_title(), "Estrutura: clientes");
  EXPECT_EQ(ws_->tab_count(), 4u);
  // The strip follows the caption once the table is loaded.
  const TabStrip* strip = ws_->findChild<TabStrip*>();
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->shown_caption(3).toStdString(), "Estrutura: clientes");
  const db::TableEntry clientes{db::SharedText("clientes"), false};
  sidebar()->model().run_action(SidebarAction::EditStructure, ObjectTarget{clientes});
  EXPECT_EQ(ws_->tab_count(), 4u);
  // The same object and the same count of tabs: the sidebar's request found the open designer.
  EXPECT_EQ(designer(), d);
  // An empty name stands for no table, so it opens a new designer each time instead of looking for
  // an open one.
  emit table_tab->view_event(view_event::EditStructure{""});
  EXPECT_EQ(ws_->tab_count(), 5u);
  EXPECT_EQ(designer()->tab_title(), "Nova tabela");

  // Saving from the form closes the designer and shows the table's tab again.
  ws_->activate_tab(3);
  ASSERT_EQ(designer(), d);
  QTest::mouseClick(d->add_column_button(), Qt::LeftButton);
  ColumnRow* added = d->column_rows().back();
  // Adding a column puts the focus into its name field, so the user can type straight away.
  EXPECT_TRUE(added->name_field()->has_focus());
  QTest::keyClicks(added->name_field()->view(), "email");
  QTest::mouseClick(d->save_button(), Qt::LeftButton);
  // Saving goes through a background job, and the designer closes after it: from five tabs to
  // four.
  settle([this] { return ws_->tab_count() == 4u; });
  EXPECT_EQ(ws_->tab_count(), 4u);
  EXPECT_EQ(active_view(), table_tab);
  EXPECT_TRUE(toasted("Estrutura de \"clientes\" atualizada"));
  // Asks the database itself, since the message alone does not prove that the table was changed.
  // The new column comes after id and nome, at index 2.
  auto read = db::load_table_structure(ws_->connection(), {{}, "clientes"});
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->columns.size(), 3u);
  EXPECT_EQ(read->columns[2].name.view(), "email");
}

// Each restored query tab takes the transaction mode its session saved, whatever the stored
// preference of new tabs says; a new tab still takes the preference.
TEST_F(WiredWorkspaceTest, RestoredQueryTabsKeepTheirOwnTransactionMode) {
  // The key and the connection are taken before the loop closes and replaces the workspace they
  // come from.
  const std::string key = ws_->model().prefs_key();
  const db::Connection connection = ws_->connection();
  auto manual = [](const TabView* view) {
    const auto saved = view->session_tab();
    // The type is tested before std::get, which would throw for a tab that is not a query tab.
    return saved && std::holds_alternative<QueryTab>(*saved) &&
           std::get<QueryTab>(*saved).manual_tx;
  };
  for (const bool preference : {false, true}) {
    SCOPED_TRACE(preference ? "manual preference" : "auto-commit preference");
    ws_->close_workspace();
    auto& flags = globals_->connections.collapsed;
    // Removed in both passes, so the outcome does not depend on what the flags held before; the
    // second pass then adds it.
    std::erase(flags, std::string("ui:manual-tx"));
    if (preference) flags.emplace_back("ui:manual-tx");
    Session session;
    // The mix matters: if restored tabs took the preference, the first and third would be wrong in
    // the auto-commit pass and the second in the manual one.
    session.tabs = {QueryTab{"Manual", "SELECT 1", std::nullopt, true},
                    QueryTab{"Automática", "SELECT 2", std::nullopt, false},
                    QueryTab{"Outra manual", "SELECT 3", std::nullopt, true}};
    session.next_query_number = 4;
    // Stored after the old workspace is closed and before the new one is built, because the new
    // one restores its tabs from this entry.
    store_session(globals_->db_prefs.entries, key, session);
    ws_ = new WorkspaceScreen(db::Connection(connection), std::nullopt);
    root()->set_screen(ws_);
    settle([this] { return ws_->tab_count() == 3 && !ws_->model().schema().tables().empty(); });
    ASSERT_EQ(ws_->tab_count(), 3u);
    EXPECT_TRUE(manual(ws_->tab_view(0)));
    EXPECT_FALSE(manual(ws_->tab_view(1)));
    EXPECT_TRUE(manual(ws_->tab_view(2)));
    ws_->new_query_tab();
    ASSERT_EQ(ws_->tab_count(), 4u);
    // The fourth tab was not restored, so it follows the preference.
    EXPECT_EQ(manual(ws_->tab_view(3)), preference);
  }
}

}  // namespace
}  // namespace tavoln::ui
