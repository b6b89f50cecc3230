// The diagram tab as the workspace opens it: the menu's diagram command and a table's
// "Diagrama desta tabela" open the real tab, a tab is re-activated only for the same focus
// (exact text), and the saved session keeps the focus.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/shell/globals.h"
#include "app/tab_views.h"
#include "host/root_screen.h"
#include "screens/erd/erd_model.h"
#include "screens/erd/erd_view.h"
#include "screens/workspace/workspace_screen.h"
#include "support/sqlite_file.h"
#include "support/test_shell.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

TEST(ErdTabOpen, WorkspaceOpensTheDiagramByFocus) {
  register_tab_views(test::shell().tabs);
  test::SqliteFile file("erd-open");
  ASSERT_TRUE(
      file.run("CREATE TABLE clientes(id INTEGER PRIMARY KEY);"
               "CREATE TABLE pedidos(id INTEGER PRIMARY KEY, c INTEGER REFERENCES clientes(id));"));
  auto c = file.open();
  ASSERT_TRUE(c) << c.error();
  auto* ws = new WorkspaceScreen(*c, std::nullopt);
  ws->resize(1100, 700);
  WorkspaceModel& m = ws->model();
  auto erd_at = [&](std::size_t i) { return dynamic_cast<ErdView*>(m.tabs().tabs().at(i).view); };

  ws->run_tool_command(ToolCommand::Diagram);
  ASSERT_EQ(m.tabs().tab_count(), 1u);
  ErdView* whole = erd_at(0);
  ASSERT_NE(whole, nullptr);  // the real tab, not a stand-in
  EXPECT_EQ(whole->tab_title(), "ERD do banco");
  TAVOLN_WAIT_UNTIL(!whole->model().loading());
  EXPECT_EQ(whole->model().tables().size(), 2u);

  // "Diagrama desta tabela" from the whole diagram's menu.
  const auto& tables = whole->model().tables();
  const std::size_t pedidos = tables[0].name == "pedidos" ? 0 : 1;
  whole->model().run_menu_command(pedidos, ErdModel::MenuCommand::OpenDiagram);
  ASSERT_EQ(m.tabs().tab_count(), 2u);
  ASSERT_NE(erd_at(1), nullptr);
  EXPECT_EQ(erd_at(1)->tab_title(), "ERD: pedidos");
  EXPECT_EQ(m.tabs().active(), 1u);

  m.tabs().open_erd_view(std::string("pedidos"));  // the same focus: re-activated
  EXPECT_EQ(m.tabs().tab_count(), 2u);
  m.tabs().open_erd_view(std::nullopt);
  EXPECT_EQ(m.tabs().tab_count(), 2u);
  EXPECT_EQ(m.tabs().active(), 0u);
  m.tabs().open_erd_view(std::string("Pedidos"));  // another letter case: another tab
  EXPECT_EQ(m.tabs().tab_count(), 3u);
  EXPECT_EQ(erd_at(1)->session_tab(), SessionTab{ErdTab{std::string("pedidos")}});
  EXPECT_EQ(erd_at(0)->session_tab(), SessionTab{ErdTab{std::nullopt}});
  delete ws;
  QApplication::processEvents();
}

}  // namespace
}  // namespace tavoln::ui
