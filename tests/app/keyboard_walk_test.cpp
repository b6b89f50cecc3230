// The whole program walked by the keyboard alone: each screen, tab kind, dialog and modal of a
// SQLite file is opened in a real main window and walked by Tab and Shift+Tab
// (support/keyboard_walker.h holds the walk and what it asserts). Offscreen and on a real
// display.
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <QKeySequence>

#include <gtest/gtest.h>

#include "components/data_grid/data_grid.h"
#include "components/ui/key_scope.h"
#include "screens/query_view/query_view.h"
#include "screens/workspace/workspace_screen.h"
#include "support/keyboard_walker.h"
#include "support/output.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {
namespace fs = std::filesystem;

// The program over a SQLite file of the test's own.
class KeyboardWalk : public test::KeyboardWalkFixture {
 protected:
  KeyboardWalk() : KeyboardWalkFixture({}) {}

  void SetUp() override {
    KeyboardWalkFixture::SetUp();
    file_ = dir_ / "loja.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE clientes (id INTEGER PRIMARY KEY, nome TEXT);"
                           "CREATE TABLE pedidos (id INTEGER PRIMARY KEY, cliente INTEGER "
                           "REFERENCES clientes(id), total TEXT);"
                           "INSERT INTO clientes VALUES (1, 'Ana'), (2, 'Bruno');"
                           "INSERT INTO pedidos VALUES (1, 1, '10'), (2, 2, '20');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }

  fs::path file_;
};
using test::Step;

TEST_F(KeyboardWalk, EveryScreenOfASqliteFileByKeysAlone) {
  ASSERT_NO_FATAL_FAILURE(start({}, true));
  walk_screen("onboarding");
  ASSERT_NO_FATAL_FAILURE(start({}));
  walk_screen("home");
  ASSERT_NO_FATAL_FAILURE(start({file_.string()}));
  TAVOLN_WAIT_UNTIL(workspace() != nullptr);
  WorkspaceTabs& tabs = workspace()->model().tabs();
  auto query = [&]() { return dynamic_cast<QueryView*>(shown_tab()); };
  auto run_text = [&](const std::string& sql) {
    tabs.new_query_tab();
    ASSERT_NE(query(), nullptr);
    query()->editor()->set_text(sql);
    query()->run_from_editor(false);
  };
  const Step steps[] = {
      {"workspace, query tab",
       [&] {
         // With two results, so their step list and grid are walked too.
         run_text("SELECT * FROM clientes; SELECT 1");
         TAVOLN_WAIT_UNTIL(std::ranges::any_of(query()->findChildren<DataGrid*>(),
                                               [](const DataGrid* g) { return g->isVisible(); }));
       },
       false},
      {"workspace, table tab", [&] { tabs.open_table_tab("clientes", false); }, false},
      {"table designer", [&] { tabs.open_table_designer(std::string("pedidos")); }, false},
      {"ER diagram", [&] { tabs.open_erd_view(std::nullopt); }, false},
      {"compare",
       [&] {
         tabs.open_compare_view(std::string("clientes"));
         // The table pickers are made anew when the table lists arrive: walk the ones that stay.
         auto listed = [&](const char* id) {
           auto* picker = window_->findChild<Dropdown*>(QString::fromLatin1(id));
           return picker && !picker->options().empty();
         };
         TAVOLN_WAIT_UNTIL(listed("compare-source-table") && listed("compare-target-table"));
       },
       false},
      {"parameter prompt", [&] { run_text("SELECT :id, :nome"); }, true},
      {"destructive-run confirmation", [&] { run_text("DROP TABLE pedidos"); }, true},
      {"quick search", [&] { workspace()->open_quick_search(); }, true,
       QKeySequence(Qt::CTRL | Qt::Key_K)},
      {"export", [&] { workspace()->model().open_export_dialog(); }, true},
      {"import",
       [&] {
         const fs::path csv = dir_ / "novos.csv";
         std::ofstream(csv) << "id,nome\n3,Carla\n";
         workspace()->open_import_dialog(csv.string());
       },
       true},
      {"settings", [&] { root()->open_settings_dialog(); }, true},
      {"Desconectar?",
       [&] {
         run_text("BEGIN");
         TAVOLN_WAIT_UNTIL(query()->has_open_transaction());
         root()->dispatch("app::Disconnect");
       },
       true},
  };
  for (const Step& step : steps) {
    ASSERT_NO_FATAL_FAILURE(step.open());
    if (step.modal) {
      TAVOLN_WAIT_UNTIL(shown_modal(window_) != nullptr) << step.name;
      walk_modal(step.name, step.own_key);
    } else {
      walk_screen(step.name);
    }
  }
}

}  // namespace
}  // namespace tavoln::ui
