// The workspace's tab bar offscreen on a real SQLite file: a row of tabs wider than a narrow
// window scrolls (the shown tab in view, the wheel, the arrows at its ends) with "+" kept
// reachable, a press on a tab while the tab menu is open shows that tab, and a press elsewhere
// reaches what lies under the menu.
#include "screens/workspace/tab_strip.h"

#include <fmt/format.h>

#include <QTest>
#include <QWheelEvent>

#include "app/window/window_fixture.h"
#include "components/ui/button.h"
#include "components/ui/tooltip.h"
#include "db/sqlite/connection.h"
#include "screens/workspace/fake_table_view.h"
#include "screens/workspace/workspace_screen.h"
#include "store/keymap.h"
#include "support/kit_tooltip.h"

namespace tavoln::ui {
namespace {

class TabStripTest : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    globals_->db_prefs.path = dir_ / "databases.json";
    globals_->tabs.add<tab_open::Table>([](const db::Connection&, const tab_open::Table& t) {
      return new FakeTableView(TabKind::Table, t.table, t.table, t.is_view);
    });
    auto c = db::open_sqlite_file(dir_ / "abas.db", true, false);
    ASSERT_TRUE(c) << c.error();
    ws_ = new WorkspaceScreen(*c, std::nullopt);
    root()->set_screen(ws_);
    // The narrowest main window.
    window_->resize(900, 600);
    QApplication::processEvents();
    for (int i = 0; i < 12; ++i)
      ws_->model().tabs().open_table_tab(fmt::format("tabela_{}", i), false);
    QApplication::processEvents();
    strip_ = ws_->findChild<TabStrip*>();
    ASSERT_NE(strip_, nullptr);
  }
  void TearDown() override {
    ws_ = nullptr;
    WindowTest::TearDown();
  }
  // Whole inside the bar and under none of its buttons.
  bool in_view(std::size_t index) const {
    const QRect r = strip_->tab_rect(index);
    if (r.isEmpty() || !strip_->rect().contains(r)) return false;
    for (const char* id : {"add-tab", "tabs-scroll-left", "tabs-scroll-right"}) {
      auto* b = strip_->findChild<QWidget*>(QString::fromLatin1(id));
      if (b && b->isVisible() && b->geometry().intersects(r)) return false;
    }
    return true;
  }
  void wheel(int notches) {
    const QPointF at(strip_->width() / 2.0, TabStrip::kHeight / 2.0);
    QWheelEvent event(at, strip_->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(strip_, &event);
  }

  WorkspaceScreen* ws_ = nullptr;
  TabStrip* strip_ = nullptr;
};

TEST_F(TabStripTest, TabsBeyondTheWidthScrollAndPlusStaysReachable) {
  ASSERT_EQ(ws_->tab_count(), 12u);
  ASSERT_EQ(ws_->active(), 11u);
  ASSERT_LT(strip_->width(), 12 * 100) << "the tabs must not fit";
  // The shown tab, the last one, is in view; the first is scrolled away.
  EXPECT_TRUE(in_view(11));
  EXPECT_FALSE(in_view(0));
  Button* add = strip_->add_button();
  EXPECT_TRUE(add->isVisible());
  EXPECT_TRUE(strip_->rect().contains(add->geometry()));

  // Showing the first tab brings it back.
  ws_->activate_tab(0);
  EXPECT_TRUE(in_view(0));
  EXPECT_FALSE(in_view(11));

  // The wheel scrolls the row; a click then lands on the tab drawn under the pointer.
  const int first_left = strip_->tab_rect(0).left();
  wheel(-3);
  EXPECT_LT(strip_->tab_rect(0).left(), first_left);
  wheel(-100);  // to the end, and no further
  EXPECT_TRUE(in_view(11));
  const int end_left = strip_->tab_rect(11).left();
  wheel(-3);
  EXPECT_EQ(strip_->tab_rect(11).left(), end_left);
  EXPECT_EQ(ws_->active(), 0u) << "scrolling shows no other tab";
  QTest::mouseClick(strip_, Qt::LeftButton, {}, strip_->tab_rect(10).center() - QPoint(30, 0));
  EXPECT_EQ(ws_->active(), 10u);
  wheel(100);
  EXPECT_TRUE(in_view(0));

  // "+" opens a tab that comes into view at the far end.
  QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
  ASSERT_EQ(ws_->tab_count(), 13u);
  EXPECT_EQ(ws_->active(), 12u);
  EXPECT_TRUE(in_view(12));
  EXPECT_TRUE(strip_->rect().contains(add->geometry()));
}

TEST_F(TabStripTest, ArrowsAtTheEndsScrollAndStopAtTheEnds) {
  auto* left = strip_->findChild<Button*>(QStringLiteral("tabs-scroll-left"));
  auto* right = strip_->findChild<Button*>(QStringLiteral("tabs-scroll-right"));
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  EXPECT_TRUE(left->isVisible());
  EXPECT_TRUE(right->isVisible());
  EXPECT_EQ(left->geometry().left(), 0);
  EXPECT_LT(right->geometry().right(), strip_->add_button()->geometry().left());
  // At the end already: the left arrow goes back step by step to the first tab.
  const int end = strip_->scroll_offset();
  EXPECT_GT(end, 0);
  QTest::mouseClick(left, Qt::LeftButton, {}, left->rect().center());
  EXPECT_LT(strip_->scroll_offset(), end);
  for (int i = 0; i < 40 && strip_->scroll_offset() > 0; ++i)
    QTest::mouseClick(left, Qt::LeftButton, {}, left->rect().center());
  EXPECT_EQ(strip_->scroll_offset(), 0);
  EXPECT_TRUE(in_view(0));
  QTest::mouseClick(right, Qt::LeftButton, {}, right->rect().center());
  EXPECT_GT(strip_->scroll_offset(), 0);

  // With room for every tab the arrows go and nothing is scrolled.
  while (ws_->tab_count() > 2) ws_->model().tabs().close_tab(0);
  QApplication::processEvents();
  EXPECT_FALSE(left->isVisible());
  EXPECT_FALSE(right->isVisible());
  EXPECT_EQ(strip_->scroll_offset(), 0);
  EXPECT_EQ(strip_->tab_rect(0).left(), 0);
}

// The menu's layer takes the press that closes it; a press on another tab shows that tab too.
TEST_F(TabStripTest, PressOnATabWhileItsMenuIsOpenShowsIt) {
  while (ws_->tab_count() > 4) ws_->model().tabs().close_tab(ws_->tab_count() - 1);
  ws_->activate_tab(3);
  QApplication::processEvents();
  ASSERT_EQ(ws_->active(), 3u);
  QTest::mousePress(strip_, Qt::RightButton, {}, strip_->tab_rect(1).center());
  QTest::mouseRelease(strip_, Qt::RightButton, {}, strip_->tab_rect(1).center());
  ContextMenu* menu = ws_->tab_menu();
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(menu->isVisible());
  const QPoint on_tab =
      menu->mapFrom(window_, strip_->mapTo(window_, strip_->tab_rect(0).center()));
  ASSERT_EQ(menu->childAt(on_tab), nullptr) << "the press must land outside the menu's panel";
  QTest::mouseClick(menu, Qt::LeftButton, {}, on_tab);
  QApplication::processEvents();
  EXPECT_TRUE(!ws_->tab_menu() || !ws_->tab_menu()->isVisible());
  EXPECT_EQ(ws_->active(), 0u);

  // A press elsewhere only closes the menu.
  QTest::mousePress(strip_, Qt::RightButton, {}, strip_->tab_rect(3).center());
  menu = ws_->tab_menu();
  ASSERT_NE(menu, nullptr);
  QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(menu->width() - 20, menu->height() - 60));
  QApplication::processEvents();
  EXPECT_TRUE(!ws_->tab_menu() || !ws_->tab_menu()->isVisible());
  EXPECT_EQ(ws_->active(), 0u);
}

// A press outside the open menu, routed through the window as the user's is, closes the menu
// and reaches the widget it was aimed at: here the "+" button, whose click runs.
TEST_F(TabStripTest, APressOutsideTheMenuReachesTheButtonBelow) {
  while (ws_->tab_count() > 3) ws_->model().tabs().close_tab(ws_->tab_count() - 1);
  ws_->activate_tab(0);
  QApplication::processEvents();
  int clicks = 0;
  strip_->add_button()->on_click([&clicks] { ++clicks; });
  QWindow* handle = window_->windowHandle();
  ASSERT_NE(handle, nullptr);
  auto in_window = [&](QWidget* w, QPoint p) { return w->mapTo(window_, p); };

  const QPoint tab = in_window(strip_, strip_->tab_rect(0).center());
  QTest::mouseClick(handle, Qt::RightButton, {}, tab);
  QApplication::processEvents();
  ContextMenu* menu = ws_->tab_menu();
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(menu->isVisible());
  Button* add = strip_->add_button();
  const QPoint on_add = in_window(add, add->rect().center());
  ASSERT_EQ(menu->childAt(menu->mapFrom(window_, on_add)), nullptr)
      << "the press must land outside the menu's panel";

  QTest::mouseClick(handle, Qt::LeftButton, {}, on_add);
  QApplication::processEvents();
  EXPECT_TRUE(!ws_->tab_menu() || !ws_->tab_menu()->isVisible());
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(ws_->active(), 0u);

  // A right press on another tab closes this menu and opens that tab's.
  QTest::mouseClick(handle, Qt::RightButton, {}, tab);
  QApplication::processEvents();
  ASSERT_NE(ws_->tab_menu(), nullptr);
  QTest::mouseClick(handle, Qt::RightButton, {}, in_window(strip_, strip_->tab_rect(2).center()));
  QApplication::processEvents();
  ASSERT_NE(ws_->tab_menu(), nullptr);
  EXPECT_TRUE(ws_->tab_menu()->isVisible());
  EXPECT_EQ(ws_->menu_tab_id(), ws_->model().tabs().tab_id(2));
}

TEST_F(TabStripTest, TheCloseBoxHasTheKitsTipWithItsShortcut) {
  while (ws_->tab_count() > 3) ws_->model().tabs().close_tab(ws_->tab_count() - 1);
  ws_->activate_tab(0);
  QApplication::processEvents();
  install_tooltips();
  auto tip_at = [&](QPoint at) { return tavoln::test::kit_tooltip_at(strip_, at); };

  const QString close =
      QString::fromStdString(label_with_shortcut("Fechar", "close-tab", current_keybindings()));
  ASSERT_TRUE(close.startsWith("Fechar (")) << close.toStdString();
  // The shown tab's box, and a hovered tab's.
  EXPECT_EQ(tip_at(strip_->close_rect(0).center()), close);
  EXPECT_EQ(tip_at(strip_->tab_rect(2).center()), "");
  EXPECT_EQ(tip_at(strip_->close_rect(2).center()), close);
  // Elsewhere on a tab there is none.
  EXPECT_EQ(tip_at(strip_->tab_rect(1).topLeft() + QPoint(12, 12)), "");
}

}  // namespace
}  // namespace tavoln::ui
