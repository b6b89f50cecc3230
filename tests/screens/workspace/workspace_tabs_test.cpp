// The workspace's tab list alone, without the model, on a real SQLite file and the test's
// shell: opening and closing tabs with the shown one kept, a close that asks first, and the
// session saved into the preferences file and reopened in its order, with a table that is
// gone closed again.
#include "screens/workspace/workspace_tabs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QSignalSpy>

#include "app/shell/globals.h"
#include "db/open.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "platform/background.h"
#include "screens/workspace/fake_table_view.h"
#include "store/identity.h"
#include "support/test_shell.h"

namespace tavoln::ui {
namespace {

class WorkspaceTabsTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = test::shell_dir() / "abas.db";
    auto c = db::open_sqlite_file(path_, true, false);
    ASSERT_TRUE(c) << c.error();
    ASSERT_TRUE(db::execute_script(*c,
                                   "CREATE TABLE clientes (id INTEGER PRIMARY KEY);"
                                   "CREATE TABLE pedidos (id INTEGER PRIMARY KEY);"));
    connection_ = *c;
    test::shell().tabs.add<tab_open::Table>([](const db::Connection&, const tab_open::Table& t) {
      return new FakeTableView(TabKind::Table, t.table, t.table, t.is_view);
    });
  }
  std::unique_ptr<WorkspaceTabs> make() {
    WorkspaceTabs::Env env{[this](GuardedOperation, std::string_view) { return allowed_; },
                           [this](PendingConfirm c) { asked_ = std::move(c); },
                           [this]() -> const std::vector<SavedQuery>& { return queries_; }};
    return std::make_unique<WorkspaceTabs>(
        connection_, connection_key(db::connection_identity(connection_)), schema_, std::move(env));
  }
  static std::vector<std::string> captions(const WorkspaceTabs& tabs) {
    std::vector<std::string> out;
    for (const auto& t : tabs.tabs()) out.push_back(t.view->tab_title());
    return out;
  }
  static void settle() {
    for (int i = 0; i < 5; ++i) {
      platform::wait_for_background();
      QApplication::processEvents();
    }
  }
  const Session* saved_session() const {
    const std::string key = connection_key(db::connection_identity(connection_));
    for (const DbPrefs& p : test::shell().db_prefs.entries)
      if (p.key == key && p.session) return &*p.session;
    return nullptr;
  }

  std::filesystem::path path_;
  db::Connection connection_;
  WorkspaceSchema schema_;
  bool allowed_ = true;
  std::optional<PendingConfirm> asked_;
  std::vector<SavedQuery> queries_;
};

TEST_F(WorkspaceTabsTest, OpenShowAndCloseKeepTheShownTab) {
  auto tabs = make();
  QSignalSpy added(tabs.get(), &WorkspaceTabs::tab_added);
  tabs->open_table_tab("clientes", false);
  tabs->open_query_tab("Relatório", "SELECT 1");
  tabs->open_table_tab("pedidos", false);
  EXPECT_EQ(added.count(), 3);
  EXPECT_EQ(captions(*tabs), (std::vector<std::string>{"clientes", "Relatório", "pedidos"}));
  EXPECT_EQ(tabs->active(), 2u);

  // Showing a table with a tab activates it; a second tab of it takes a copy number.
  tabs->show_table("clientes", false);
  EXPECT_EQ(tabs->active(), 0u);
  tabs->duplicate_tab(tabs->tab_id(0));
  EXPECT_EQ(captions(*tabs),
            (std::vector<std::string>{"clientes", "clientes", "Relatório", "pedidos"}));
  EXPECT_EQ(tabs->tab_copy_number(1), 2u);
  EXPECT_EQ(tabs->active(), 1u);

  tabs->close_tab(1);
  EXPECT_EQ(captions(*tabs), (std::vector<std::string>{"clientes", "Relatório", "pedidos"}));
  EXPECT_EQ(tabs->active(), 1u);
  tabs->close_tabs({tabs->tab_id(0), tabs->tab_id(1), tabs->tab_id(2)}, std::nullopt);
  EXPECT_EQ(tabs->tab_count(), 0u);
  EXPECT_FALSE(tabs->active());
  EXPECT_EQ(tabs->active_view(), nullptr);
}

TEST_F(WorkspaceTabsTest, GuardedTabsAndUnsavedWorkAsk) {
  auto tabs = make();
  allowed_ = false;
  tabs->open_table_designer(std::nullopt);
  tabs->open_activity_view();
  EXPECT_EQ(tabs->tab_count(), 0u);

  tabs->open_table_tab("clientes", false);
  auto* view = static_cast<FakeTableView*>(tabs->tab_view(0));
  view->pending = true;
  EXPECT_TRUE(tabs->any_dirty());
  tabs->request_close_active();
  EXPECT_EQ(tabs->tab_count(), 1u);
  ASSERT_TRUE(asked_);
  const auto* close = std::get_if<confirm_action::CloseTab>(&asked_->action);
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->id, tabs->tab_id(0));

  // A truncate's reload leaves the tab with pending edits to the user's answer.
  asked_.reset();
  tabs->refresh_table_tabs("clientes", {}, false);
  EXPECT_EQ(view->reloads, 0);
  ASSERT_TRUE(asked_);
  const auto* reload = std::get_if<confirm_action::ReloadTables>(&asked_->action);
  ASSERT_NE(reload, nullptr);
  tabs->apply_reload(*reload);
  EXPECT_EQ(view->reloads, 1);
}

// The session written by one tab list reopens in another, in the same order, the shown tab
// and the query numbers kept; a restored table that is gone closes again.
TEST_F(WorkspaceTabsTest, SessionRestoresInItsOrder) {
  {
    auto tabs = make();
    tabs->open_table_tab("pedidos", false);
    tabs->open_query_tab({}, "SELECT 2");
    tabs->open_table_tab("clientes", false);
    tabs->open_query_tab("Relatório", "SELECT 1");
    tabs->activate_tab(2);
    EXPECT_TRUE(tabs->session_save_pending());
    tabs->close_session();
    EXPECT_FALSE(tabs->session_save_pending());
    EXPECT_EQ(tabs->session_writes(), 1u);
    tabs->open_table_tab("pedidos", false);  // after the close nothing more is saved
    EXPECT_FALSE(tabs->session_save_pending());
  }
  settle();
  // Read back from the file, not the store in memory.
  test::shell().db_prefs = load_db_prefs(test::shell_dir() / "databases.json");
  const Session* session = saved_session();
  ASSERT_NE(session, nullptr);

  auto again = make();
  again->restore_session(*session);
  EXPECT_EQ(captions(*again),
            (std::vector<std::string>{"pedidos", "Consulta 1", "clientes", "Relatório"}));
  EXPECT_EQ(again->tab_view(3)->editor_text(), "SELECT 1");
  EXPECT_EQ(again->active(), 2u);
  EXPECT_EQ(again->next_query_number(), 2u);
  settle();
  EXPECT_EQ(again->tab_count(), 4u);  // both tables still exist

  ASSERT_TRUE(db::execute_script(connection_, "DROP TABLE pedidos;"));
  auto third = make();
  third->restore_session(*session);
  settle();
  EXPECT_EQ(captions(*third), (std::vector<std::string>{"Consulta 1", "clientes", "Relatório"}));
}

}  // namespace
}  // namespace tavoln::ui
