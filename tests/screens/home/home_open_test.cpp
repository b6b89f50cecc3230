// From the home screen's list to the workspace, end to end: a saved connection double-clicked
// in the sidebar opens in the background and arrives as the window's WorkspaceScreen, and its
// use is recorded in the store. A real SQLite file, and the suite's PostgreSQL server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <future>

#include "db/script.h"
#include "screens/home/home_fixture.h"
#include "screens/home/home_rows.h"
#include "screens/workspace/workspace_screen.h"
#include "store/identity.h"
#include "support/labels.h"
#include "support/loopback.h"
#include "support/servers.h"
#include "support/wait.h"

namespace tavoln::ui::test {
namespace {

class HomeOpensConnection : public HomeTest {
 protected:
  // Double-clicks the saved row and waits for the window to leave the home screen.
  WorkspaceScreen* open_saved(std::uint64_t id) {
    emit globals_->connections_changed();
    auto* row = find<ConnectionRow>("saved-" + std::to_string(id));
    EXPECT_NE(row, nullptr);
    if (!row) return nullptr;
    QTest::mouseDClick(row, Qt::LeftButton, {}, QPoint(30, 10));
    EXPECT_TRUE(QTest::qWaitFor([&] { return root()->screen_kind() != UiScreen::Home; }, 60000))
        << last_toast();
    settle();
    return qobject_cast<WorkspaceScreen*>(root()->screen());
  }
};
class HomeOpensConnectionPg : public HomeOpensConnection {
 protected:
  // A saved connection to the suite's server over TLS, with no password of its own.
  static SavedConnection saved_server(std::uint64_t id, const std::string& name) {
    const tavoln::test::PgServer server = tavoln::test::pg_server();
    db::PgConfig target;
    target.host = server.host;
    target.port = static_cast<std::uint16_t>(server.port);
    target.user = server.user;
    target.database = server.db;
    target.ssl = db::SslMode::Require;
    SavedConnection saved;
    saved.id = id;
    saved.name = name;
    saved.target = target;
    return saved;
  }
};

// A saved connection's connect that fails late, after the user has clicked another saved
// row and typed in its form, leaves that form as it is: the failure is only told.
TEST_F(HomeOpensConnection, ALateFailureLeavesTheFormTheUserMovedTo) {
  // Accepts, reads what comes and says nothing until the test lets it hang up.
  std::promise<void> hang_up;
  std::shared_future<void> hung_up = hang_up.get_future().share();
  tavoln::test::LoopbackServer quiet([hung_up](int c, int) {
    // Also ends when the client or the server's end shuts the socket.
    char buf[4096];
    while (hung_up.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
      const ssize_t n = ::recv(c, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return;
    }
  });
  auto redis = [](std::uint64_t id, const std::string& name, std::uint16_t port) {
    db::RedisConfig target;
    target.host = "127.0.0.1";
    target.port = port;
    SavedConnection saved;
    saved.id = id;
    saved.name = name;
    saved.target = target;
    return saved;
  };
  globals_->connections.saved = {redis(7, "Muda", quiet.port()), redis(8, "Outra", 1)};
  emit globals_->connections_changed();
  click("saved-7");
  TAVOLN_WAIT_UNTIL(home()->model().form.editing_id == 7u);
  QTest::mouseDClick(find("saved-7"), Qt::LeftButton, {}, QPoint(30, 10));
  ASSERT_TRUE(home()->model().connecting);
  click("saved-8");
  TAVOLN_WAIT_UNTIL(home()->model().form.editing_id == 8u);
  type_into(FormField::Host, "-b");
  ASSERT_TRUE(home()->model().connecting);
  hang_up.set_value();
  TAVOLN_WAIT_UNTIL(!home()->model().connecting);
  settle();
  EXPECT_EQ(root()->screen_kind(), UiScreen::Home);
  EXPECT_EQ(home()->model().form.editing_id, 8u);
  EXPECT_EQ(home()->model().form.name_input, "Outra");
  EXPECT_EQ(home()->model().form.host_input, "127.0.0.1-b");
  EXPECT_EQ(home()->form_view()->field(FormField::Host)->text(), "127.0.0.1-b");
  EXPECT_FALSE(last_toast().empty());
}

TEST_F(HomeOpensConnection, SavedSqliteFileBecomesTheWorkspace) {
  const std::filesystem::path dir = tavoln::test::fresh_temp_dir("home-open-sqlite");
  const std::string file = (dir / "loja.db").string();
  {
    auto opened = db::open_connection(db::SqliteTarget{file, false}, true, std::nullopt);
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(db::execute_script(opened->sql(), "CREATE TABLE t (id INTEGER PRIMARY KEY)"));
  }
  SavedConnection saved;
  saved.id = 7;
  saved.name = "Loja";
  saved.target = db::SqliteTarget{file, false};
  globals_->connections.saved = {saved};

  WorkspaceScreen* workspace = open_saved(7);
  ASSERT_NE(workspace, nullptr);
  EXPECT_EQ(root()->screen_kind(), UiScreen::Workspace);
  // A saved connection's workspace is titled by its saved name.
  EXPECT_EQ(workspace->title(), "Loja");
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Loja — Tavoln"));
  ASSERT_EQ(globals_->connections.history.size(), 1u);
  EXPECT_EQ(globals_->connections.history[0].count, 1u);
  EXPECT_TRUE(same_connection(globals_->connections.history[0].target, saved.target));
  EXPECT_NE(globals_->connections.saved[0].last_opened, 0u);

  // Leaving the workspace builds a fresh home screen; the file given to the window opens the
  // same way, through the home screen.
  root()->go_home();
  ASSERT_NE(home(), nullptr);
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Tavoln"));
  root()->open_path(file);
  TAVOLN_WAIT_UNTIL_MS(root()->screen_kind() == UiScreen::Workspace, 60000) << last_toast();
  EXPECT_EQ(globals_->connections.history[0].count, 2u);
}

TEST_F(HomeOpensConnection, AMissingFileStaysOnTheHomeScreenWithTheError) {
  const std::filesystem::path dir = tavoln::test::fresh_temp_dir("home-open-missing");
  root()->open_path((dir / "nao-existe.db").string());
  TAVOLN_WAIT_UNTIL_MS(!home()->model().connecting, 30000);
  EXPECT_EQ(root()->screen_kind(), UiScreen::Home);
  EXPECT_TRUE(last_toast().starts_with("Arquivo não encontrado")) << last_toast();
  EXPECT_TRUE(globals_->connections.history.empty());
}

TEST_F(HomeOpensConnection, TheWorkspaceIsNamedAfterTheSavedConnectionOpened) {
  const std::filesystem::path dir = tavoln::test::fresh_temp_dir("home-open-twins");
  const std::string file = (dir / "loja.db").string();
  ASSERT_TRUE(db::open_connection(db::SqliteTarget{file, false}, true, std::nullopt));
  // Two saved connections of one file: the second is the one opened.
  globals_->connections.saved = {{7, db::SqliteTarget{file, false}, "Loja", {}, "", 0},
                                 {8, db::SqliteTarget{file, false}, "Loja (cópia)", {}, "", 0}};
  WorkspaceScreen* workspace = open_saved(8);
  ASSERT_NE(workspace, nullptr);
  EXPECT_EQ(workspace->title(), "Loja (cópia)");
  EXPECT_EQ(globals_->connections.saved[0].last_opened, 0u);
  EXPECT_NE(globals_->connections.saved[1].last_opened, 0u);
}

TAVOLN_TEST_LABELS(HomeOpensConnectionPg, pg);

// The stored password sits where an older version kept it, under the connection key: the
// home screen built at start-up moves it to the saved connection's own entry first.
TEST_F(HomeOpensConnectionPg, SavedServerWithItsStoredPasswordBecomesTheWorkspace) {
  TAVOLN_REQUIRE_PG();
  const tavoln::test::PgServer server = tavoln::test::pg_server();
  const SavedConnection saved = saved_server(3, "Servidor");
  globals_->connections.saved = {saved};
  ASSERT_TRUE(keyring_->store(connection_key(saved.target), server.password));
  root()->go_home();
  TAVOLN_WAIT_UNTIL_MS(!home()->model().secrets_pending(), 10000);
  EXPECT_EQ(keyring_->accounts(), std::vector<std::string>{saved_secret_account(3)});
  EXPECT_TRUE(std::ranges::find(globals_->connections.collapsed, kSecretsMovedFlag) !=
              globals_->connections.collapsed.end());

  WorkspaceScreen* workspace = open_saved(3);
  ASSERT_NE(workspace, nullptr);
  EXPECT_EQ(db::connection_dialect(workspace->connection()), db::DbKind::Postgres);
  ASSERT_EQ(globals_->connections.history.size(), 1u);
  EXPECT_TRUE(same_connection(globals_->connections.history[0].target, saved.target));
}

TEST_F(HomeOpensConnectionPg, AWrongStoredPasswordLoadsTheSavedConnectionForEditing) {
  TAVOLN_REQUIRE_PG();
  SavedConnection saved = saved_server(4, "Errada");
  saved.category = "Testes";
  saved.color = ConnectionColor::Teal;
  globals_->connections.saved = {saved};
  ASSERT_TRUE(keyring_->store(saved_secret_account(4), "nao-e-esta"));
  emit globals_->connections_changed();
  QTest::mouseDClick(find("saved-4"), Qt::LeftButton, {}, QPoint(30, 10));
  TAVOLN_WAIT_UNTIL_MS(!home()->model().connecting && home()->model().form.editing_id == 4u, 60000);
  EXPECT_EQ(root()->screen_kind(), UiScreen::Home);
  EXPECT_EQ(home()->model().form.name_input, "Errada");
  EXPECT_EQ(home()->model().form.color, ConnectionColor::Teal);
  EXPECT_FALSE(last_toast().empty());
  EXPECT_TRUE(globals_->connections.history.empty());
}

TEST_F(HomeOpensConnectionPg, AMissingPasswordPutsTheFormInFrontWithItsPasswordFocused) {
  TAVOLN_REQUIRE_PG();
  globals_->connections.saved = {saved_server(5, "Sem senha")};
  emit globals_->connections_changed();
  QTest::mouseDClick(find("saved-5"), Qt::LeftButton, {}, QPoint(30, 10));
  TAVOLN_WAIT_UNTIL_MS(!home()->model().connecting && home()->model().form.editing_id == 5u, 60000);
  settle();
  EXPECT_EQ(root()->screen_kind(), UiScreen::Home);
  EXPECT_EQ(last_toast(), kPasswordWanted);
  TextField* password = home()->form_view()->field(FormField::Password);
  EXPECT_TRUE(password->isVisibleTo(window_));
  EXPECT_TRUE(password->has_focus());
}

}  // namespace
}  // namespace tavoln::ui::test
