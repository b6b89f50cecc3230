// The screen an open Redis connection shows, over the real Redis of the test servers: the
// connection's name and database in the window title and the title bar, and the way back to
// the home screen by the close button (mouse, Space, Enter).
#include "screens/redis/redis_screen.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "app/window/title_bar.h"
#include "app/window/window_fixture.h"
#include "components/ui/button.h"
#include "db/open.h"
#include "store/identity.h"
#include "support/labels.h"
#include "support/servers.h"

namespace tavoln::ui {
namespace {

using RedisConnectionShell = test::WindowTest;
// Not in the ThreadSanitizer run: the home form stores the password through libsecret, whose
// GDBus worker thread is uninstrumented.
TAVOLN_TEST_LABELS(RedisConnectionShell, redis);

TEST_F(RedisConnectionShell, NamesTheConnectionAndLeadsBackHome) {
  TAVOLN_REQUIRE_REDIS();
  const tavoln::test::RedisServer server = tavoln::test::redis_server();
  db::RedisConfig target;
  target.host = server.host;
  target.port = static_cast<std::uint16_t>(server.port);
  target.database = 3;
  struct Case {
    std::string saved_name;  // "" when not saved
    std::string title;
    Qt::Key key;  // how the button is pressed; none: a click
  };
  const std::string address = target_short_name(target);
  ASSERT_EQ(address, server.host + ":" + std::to_string(server.port));
  for (const Case& c : std::vector<Case>{{"", address + " · db3", Qt::Key_Space},
                                         {"cache", "cache · db3", Qt::Key_Return},
                                         {"cache", "cache · db3", Qt::Key_unknown}}) {
    globals_->connections.saved.clear();
    if (!c.saved_name.empty()) {
      SavedConnection saved;
      saved.id = 4;
      saved.name = c.saved_name;
      saved.target = target;
      globals_->connections.saved = {saved};
    }
    auto opened = db::open_connection(target, false, db::ConnectionSecrets{server.password, ""});
    ASSERT_TRUE(opened) << opened.error();
    root()->open_connection_screen(
        *opened, c.saved_name.empty() ? std::nullopt : std::optional<std::uint64_t>(4));
    QApplication::processEvents();
    auto* screen = qobject_cast<RedisScreen*>(root()->screen());

    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(root()->screen_kind(), UiScreen::Redis);
    EXPECT_EQ(window_->windowTitle().toStdString(), c.title + " — Tavoln");
    EXPECT_EQ(root()->title_bar()->title(), c.title);
    EXPECT_TRUE(screen->hasFocus()) << "the screen itself, not its key filter";
    auto* close = screen->findChild<Button*>(QStringLiteral("redis-close"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->toolTip().toStdString(), "Fechar conexão");
    EXPECT_TRUE(close->isVisibleTo(window_));
    if (c.key != Qt::Key_unknown) {
      close->setFocus();
      EXPECT_TRUE(close->hasFocus());
      QTest::keyClick(close, c.key);
    } else {
      QTest::mouseClick(close, Qt::LeftButton);
    }
    QApplication::processEvents();
    EXPECT_EQ(root()->screen_kind(), UiScreen::Home) << c.title;
    EXPECT_EQ(window_->windowTitle().toStdString(), "Tavoln");
  }
}

}  // namespace
}  // namespace tavoln::ui
