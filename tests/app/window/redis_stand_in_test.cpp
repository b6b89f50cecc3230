// The screen an open Redis connection shows until the Redis browser exists, over the real
// Redis of the test servers: the connection's name in it and in the window title, and the way
// back to the home screen.
#include "app/window/redis_stand_in.h"

#include <QApplication>
#include <QLabel>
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

using RedisStandInShell = test::WindowTest;
TAVOLN_TEST_LABELS(RedisStandInShell, redis);

// One window goes through all the cases: each opens a connection, checks the names shown, and
// leaves by the button, so the next case starts from Home again.
TEST_F(RedisStandInShell, NamesTheConnectionAndLeadsBackHome) {
  TAVOLN_REQUIRE_REDIS();
  const tavoln::test::RedisServer server = tavoln::test::redis_server();
  db::RedisConfig target;
  target.host = server.host;
  target.port = static_cast<std::uint16_t>(server.port);
  struct Case {
    std::string saved_name;  // "" when not saved
    std::string title;
    Qt::Key key;  // how the button is pressed; none: a click
  };
  // The expected title of an unsaved connection is its host and port, as the check below spells
  // out.
  const std::string address = target_short_name(target);
  ASSERT_EQ(address, server.host + ":" + std::to_string(server.port));
  // The three cases cover both sources of the title and the three ways to press the button.
  // Qt::Key_unknown marks the mouse click and is not sent as a key.
  for (const Case& c :
       std::vector<Case>{{"", address, Qt::Key_Space},
                         {"Cache de sessões", "Cache de sessões", Qt::Key_Return},
                         {"Cache de sessões", "Cache de sessões", Qt::Key_unknown}}) {
    // The globals are kept between cases, so the saved list is emptied before each one; otherwise
    // a name could carry over.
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
    // Id 4 matches the saved connection above, and through it the screen finds the name. Without
    // an id the title falls back to the address.
    root()->open_connection_screen(
        *opened, c.saved_name.empty() ? std::nullopt : std::optional<std::uint64_t>(4));
    QApplication::processEvents();
    auto* screen = qobject_cast<RedisStandIn*>(root()->screen());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(root()->screen_kind(), UiScreen::Redis);
    EXPECT_EQ(window_->windowTitle().toStdString(), c.title + " — Tavoln");
    EXPECT_EQ(root()->title_bar()->title(), c.title);
    auto* name = screen->findChild<QLabel*>(QStringLiteral("redis-stand-in-name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text().toStdString(), c.title);
    auto* line = screen->findChild<QLabel*>(QStringLiteral("redis-stand-in-line"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text().toStdString(),
              "O navegador do Redis ainda não está disponível nesta versão.");
    EXPECT_TRUE(line->isVisibleTo(window_));
    Button* home = screen->home_button();
    EXPECT_EQ(home->text().toStdString(), "Voltar ao início");
    EXPECT_TRUE(home->isVisibleTo(window_));
    // The button has the focus without the test setting it, so Space or Enter works as soon as the
    // screen opens.
    EXPECT_TRUE(home->hasFocus());
    if (c.key != Qt::Key_unknown) QTest::keyClick(home, c.key);
    else QTest::mouseClick(home, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(root()->screen_kind(), UiScreen::Home) << c.title;
    // The connection's name must leave the window title along with its screen.
    EXPECT_EQ(window_->windowTitle().toStdString(), "Tavoln");
  }
}

}  // namespace
}  // namespace tavoln::ui
