// Context menu: heights, the order of on_done and the handler, disabled rows, submenus by
// pointer and keyboard, and closing on a press outside.
#include "components/menu/menu.h"

#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include "components/kit_fixture.h"
#include "components/ui/style.h"

namespace tavoln::ui {
namespace {

// Opens a ContextMenu over a shown window and checks its layout, its mouse and keyboard handling,
// and how it closes. The item handlers and the menu's on_done callback append to one log string,
// so a test reads both which callbacks ran and in what order. Mouse events on rows go to the
// panel, while keys and presses outside go to the menu itself, which passes keys on to an open
// submenu. A closed menu is deleted later by the event loop, so its pointer must not be kept after
// that.
class MenuTest : public test::KitTest {
 protected:
  // Tests address these rows by index: 0 copy, 1 open, 2 disabled, 3 separator, 4 submenu, 5
  // delete. Inserting a row shifts the numbers used throughout.
  std::vector<MenuItem> items() {
    std::vector<MenuItem> v;
    v.push_back(MenuItem::action(
        "Copiar nome", [this] { log_ += "copy;"; }, Icon::Copy));
    v.push_back(MenuItem::action("Abrir", [this] { log_ += "open;"; }));
    auto disabled = MenuItem::action("Renomear", [this] { log_ += "rename;"; });
    std::get<MenuItem::Action>(disabled.v).disabled = true;
    v.push_back(std::move(disabled));
    v.push_back(MenuItem::separator());
    v.push_back(
        MenuItem::submenu("Exportar", {MenuItem::action("CSV", [this] { log_ += "csv;"; }),
                                       MenuItem::action("JSON", [this] { log_ += "json;"; })}));
    auto drop = MenuItem::action(
        "Excluir tabela", [this] { log_ += "drop;"; }, Icon::Trash);
    std::get<MenuItem::Action>(drop.v).destructive = true;
    v.push_back(std::move(drop));
    return v;
  }

  ContextMenu* open() {
    window_->show();
    window_->activateWindow();
    // The menu takes the keyboard focus, which needs an active window.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    auto* m =
        new ContextMenu(window_.get(), QPoint(100, 100), items(), 210, [this] { log_ += "done;"; });
    return m;
  }

  // Compared as a whole, so an unexpected extra callback fails a test just as a missing one does.
  std::string log_;
};

TEST_F(MenuTest, PanelHeightIsRowsSeparatorsPaddingAndBorder) {
  constexpr int kBorder = 1;
  const MenuItem row = MenuItem::action("Copiar nome", {});
  const MenuItem sep = MenuItem::separator();
  // Separators come last, in the middle and first, so a height counted wrongly at either end shows
  // up.
  const std::vector<std::vector<MenuItem>> layouts = {
      {row, row, row, row, row, sep},
      {row, row, sep, row, sep, row},
      {sep, row},
  };
  for (const std::vector<MenuItem>& items : layouts) {
    SCOPED_TRACE(items.size());
    MenuPanel panel(items, 210);
    const QRect box = panel.box();
    EXPECT_TRUE(panel.rect().contains(box));  // the shadow room is around the box
    EXPECT_EQ(box.width(), 210);
    EXPECT_EQ(MenuPanel::box_height(items), box.height());
    // Rows fill the box inside its border and padding, top to bottom, one after another.
    const QRect inside =
        box.adjusted(kBorder + MenuPanel::kPadding, kBorder + MenuPanel::kPadding,
                     -kBorder - MenuPanel::kPadding, -kBorder - MenuPanel::kPadding);
    const int text_height = QFontMetrics(panel.font()).height();
    // Holds where the next row must start. Each row has to begin exactly there, which rules out
    // gaps and overlaps together.
    int top = inside.top();
    for (int i = 0; i < int(items.size()); ++i) {
      const QRect r = panel.row_rect(i);
      EXPECT_TRUE(inside.contains(r)) << i;
      EXPECT_EQ(r.top(), top) << i;  // no gap, no overlap with the row before
      EXPECT_EQ(r.width(), inside.width()) << i;
      if (items[i].is_separator()) {
        EXPECT_GT(r.height(), 0) << i;
        EXPECT_LT(r.height(), text_height) << i;
      } else {
        EXPECT_GE(r.height(), text_height) << i;  // a label is never cut
        EXPECT_EQ(panel.row_at(r.center()), i);
      }
      // QRect::bottom() is the last row of pixels inside the rectangle, hence the 1.
      top = r.bottom() + 1;
    }
    EXPECT_EQ(top, inside.bottom() + 1);  // nothing below the last row but padding and border
  }
}

TEST_F(MenuTest, ClickClosesTheMenuBeforeTheHandler) {
  ContextMenu* m = open();
  // Becomes null when the menu is destroyed, so it can be checked after the deletion.
  QPointer<ContextMenu> alive(m);
  QTest::mouseClick(m->panel(), Qt::LeftButton, {}, m->panel()->row_rect(1).center());
  // on_done runs first, so a handler that opens something else finds this menu already closed.
  EXPECT_EQ(log_, "done;open;");
  // Deferred deletions wait for the event loop, so they are delivered here by hand.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
}

TEST_F(MenuTest, DisabledRowIgnoresClicks) {
  ContextMenu* m = open();
  QTest::mouseClick(m->panel(), Qt::LeftButton, {}, m->panel()->row_rect(2).center());
  // Not even "done;" is logged: the click neither runs the row nor closes the menu.
  EXPECT_EQ(log_, "");
}

TEST_F(MenuTest, PressOutsideCloses) {
  ContextMenu* m = open();
  // The panel opens at 100, 100 and is 210 wide, so this point lies on the menu but off the panel.
  // The press alone closes it, with no release.
  QTest::mousePress(m, Qt::LeftButton, {}, QPoint(900, 600));
  EXPECT_EQ(log_, "done;");
}

TEST_F(MenuTest, KeyboardMovesSkippingDisabledAndSeparatorsAndEntersSubmenus) {
  ContextMenu* m = open();
  // Nothing is lit when the menu opens, so the first Down lands on row 0 and not on row 1.
  QTest::keyClick(m, Qt::Key_Down);
  EXPECT_EQ(m->panel()->highlighted(), 0);
  QTest::keyClick(m, Qt::Key_Down);
  QTest::keyClick(m, Qt::Key_Down);
  EXPECT_EQ(m->panel()->highlighted(), 4);  // past "Renomear" and the separator
  // Right both opens the submenu and lights its first row, which is why a single Down afterwards
  // reaches "JSON".
  QTest::keyClick(m, Qt::Key_Right);
  ASSERT_NE(m->submenu_panel(), nullptr);
  EXPECT_EQ(m->panel()->open_submenu(), 4);
  QTest::keyClick(m, Qt::Key_Down);
  QTest::keyClick(m, Qt::Key_Return);
  EXPECT_EQ(log_, "done;json;");
}

TEST_F(MenuTest, EscapeClosesSubmenuThenMenu) {
  ContextMenu* m = open();
  QTest::keyClick(m, Qt::Key_Up);
  EXPECT_EQ(m->panel()->highlighted(), 5);  // wraps to the last row
  // From row 5 this goes to row 4, the submenu row that Right can open.
  QTest::keyClick(m, Qt::Key_Up);
  QTest::keyClick(m, Qt::Key_Right);
  ASSERT_NE(m->submenu_panel(), nullptr);
  QTest::keyClick(m, Qt::Key_Escape);
  EXPECT_EQ(m->submenu_panel(), nullptr);
  // The first Escape closes only the submenu, so on_done hasn't run yet.
  EXPECT_EQ(log_, "");
  QTest::keyClick(m, Qt::Key_Escape);
  EXPECT_EQ(log_, "done;");
}

// The focus goes back to where it was when the menu opened, not to Qt's next Tab stop, however
// the menu closes.
TEST_F(MenuTest, ClosingGivesTheFocusBackToWhereItWas) {
  // The button that owns the focus sits between two others, so a focus that moved on to a
  // neighbour would be noticed.
  auto* before = new QPushButton(QStringLiteral("antes"), window_.get());
  auto* owner = new QPushButton(QStringLiteral("dono"), window_.get());
  auto* after = new QPushButton(QStringLiteral("depois"), window_.get());
  before->move(0, 300);
  owner->move(100, 300);
  after->move(200, 300);
  // Three ways to close: Escape, running a row, and a click outside the panel.
  const std::function<void(ContextMenu*)> closes[] = {
      [](ContextMenu* m) { QTest::keyClick(m, Qt::Key_Escape); },
      [](ContextMenu* m) {  // runs the first row
        QTest::keyClick(m, Qt::Key_Down);
        QTest::keyClick(m, Qt::Key_Return);
      },
      [](ContextMenu* m) { QTest::mouseClick(m, Qt::LeftButton, {}, QPoint(5, 5)); },
  };
  for (const auto& close : closes) {
    window_->show();
    owner->setFocus(Qt::TabFocusReason);
    ContextMenu* m = open();
    // Shows that the focus really moved to the menu; otherwise finding it on the owner later would
    // prove nothing.
    ASSERT_TRUE(m->hasFocus());
    close(m);
    EXPECT_EQ(QApplication::focusWidget(), owner);
  }
  // Escape logs "done;", the chosen row "done;copy;" and the outside click "done;".
  EXPECT_EQ(log_, "done;done;copy;done;");
}

TEST_F(MenuTest, HoveringASubmenuRowOpensItAndAnOrdinaryRowClosesIt) {
  ContextMenu* m = open();
  QTest::mouseMove(m->panel(), m->panel()->row_rect(4).center());
  ASSERT_NE(m->submenu_panel(), nullptr);
  EXPECT_GT(m->submenu_panel()->x(), m->panel()->x());
  QTest::mouseMove(m->panel(), m->panel()->row_rect(2).center());  // a disabled row closes it too
  EXPECT_EQ(m->submenu_panel(), nullptr);
}

TEST_F(MenuTest, ShortcutTextOnlyForActionsWithABinding) {
  // A separator has no shortcut to set and comes back as it was.
  MenuItem sep = menu_item_shortcut(MenuItem::separator(), "run-query");
  EXPECT_TRUE(sep.is_separator());
  MenuItem kept = MenuItem::action("x", {});
  std::get<MenuItem::Action>(kept.v).shortcut = "F9";
  // A command without a binding leaves the shortcut that was there instead of clearing it.
  kept = menu_item_shortcut(std::move(kept), "no-such-command");
  EXPECT_EQ(std::get<MenuItem::Action>(kept.v).shortcut, "F9");
}

TEST_F(MenuTest, NearTheEdgeStaysInsideTheWindow) {
  window_->show();
  // Opened at 990, 690, a box 210 wide would reach 1200, past the window's 1000.
  ContextMenu m(window_.get(), QPoint(990, 690), items(), 210);
  // The box is in the panel's coordinates, so the panel's position is added before comparing with
  // the window's size.
  QRect box = m.panel()->box().translated(m.panel()->pos());
  EXPECT_LE(box.right(), 1000 - 8);
  EXPECT_LE(box.bottom(), 700 - 8);
}

// The first column of `panel`'s picture inside row `i` holding label ink.
int label_ink_x(MenuPanel* panel, int i) {
  QImage image = panel->grab().toImage();
  QRect r = panel->row_rect(i);
  // The background is sampled near the row's right end, away from the label, so the search works
  // in either theme.
  const QColor bg = image.pixelColor(r.right() - 2, r.top() + 2);
  for (int x = r.left(); x < r.right(); ++x)
    for (int y = r.top(); y < r.bottom(); ++y)
      if (contrast_ratio(image.pixelColor(x, y), bg) > 2.5) return x - r.left();
  // With no ink the result is -1, which is outside the tolerance of 2 around the expected 8 or 32.
  return -1;
}

// A submenu whose rows have no icons starts its labels at the row's padding; a panel with
// an icon column keeps the labels of its rows without icons in line behind it.
TEST_F(MenuTest, OnlyPanelsWithIconsReserveTheIconColumn) {
  for (bool light : {false, true}) {
    set_light(light);
    ContextMenu* m = open();
    QApplication::processEvents();
    // An icon of 14 pixels and a gap of 10. After the row's padding of 8, the labels start at 32.
    EXPECT_EQ(m->panel()->icon_room(), 14 + 10);
    EXPECT_NEAR(label_ink_x(m->panel(), 1), 8 + 14 + 10, 2)
        << light;  // "Abrir", no icon of its own
    // Activating a submenu row opens the submenu and leaves the menu open.
    m->activate(4);
    QApplication::processEvents();
    ASSERT_NE(m->submenu_panel(), nullptr);
    EXPECT_EQ(m->submenu_panel()->icon_room(), 0);
    EXPECT_NEAR(label_ink_x(m->submenu_panel(), 0), 8, 2) << light;  // "CSV"
    m->close_menu();
    QApplication::processEvents();
  }
}

// Labels are drawn whole: each row's picture matches the full label drawn at the same place.
TEST_F(MenuTest, LabelsAreNeverCutInAPanelSizedForThem) {
  const std::string long_label = "Fonte do editor e da grade (100%)";
  for (bool light : {false, true}) {
    set_light(light);
    std::vector<MenuItem> v;
    v.push_back(MenuItem::submenu(long_label, {MenuItem::action("Aumentar", [] {})}, Icon::Code));
    v.push_back(MenuItem::action(
        "Configurações…", [] {}, Icon::Settings));
    window_->show();
    auto* m = new ContextMenu(window_.get(), QPoint(100, 100), std::move(v), 210, [] {});
    QApplication::processEvents();
    MenuPanel* panel = m->panel();
    QImage image = panel->grab().toImage();
    QRect r = panel->row_rect(0);
    const int x = r.left() + 8 + panel->icon_room();
    // Covers the label's room only: the row without the 8 pixels of padding and the further 12 and
    // 10 kept free at its right end.
    const QRect text_box(x, r.top(), r.right() - 8 - 12 - 10 - x + 1, r.height());
    QImage reference = image.copy();
    {
      // The inner block ends the painter before the reference's pixels are read.
      QPainter p(&reference);
      // Wipes the label with the row's own background, so only the text drawn next can match the
      // picture.
      p.fillRect(text_box, image.pixelColor(text_box.right(), text_box.top() + 1));
      p.setFont(panel->font());
      p.setPen(color(ThemeRole::Text));
      // The rectangle is 1000 wide, so the reference label is never cut or elided. A shortened
      // label in the menu would then differ from it.
      p.drawText(QRect(x, r.top(), 1000, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                 QString::fromStdString(long_label));
    }
    int differing = 0;
    for (int yy = text_box.top(); yy <= text_box.bottom(); ++yy)
      for (int xx = text_box.left(); xx <= text_box.right(); ++xx)
        if (std::abs(image.pixelColor(xx, yy).lightness() -
                     reference.pixelColor(xx, yy).lightness()) > 40)
          ++differing;
    // A few differing pixels are allowed for the smoothing of glyph edges.
    EXPECT_LT(differing, 10) << light;
    m->close_menu();
    QApplication::processEvents();
  }
}

TEST_F(MenuTest, Picture) {
  ContextMenu* m = open();
  QTest::keyClick(m, Qt::Key_Down);
  // Moves the highlight from the row lit by the key to the one under the pointer, and opens its
  // submenu for the picture.
  QTest::mouseMove(m->panel(), m->panel()->row_rect(4).center());
  QApplication::processEvents();
  snapshot(window_.get(), "menu", [&](const QImage& image) {
    // The row under the pointer is lit; the first row is not.
    MenuPanel* panel = m->panel();
    EXPECT_EQ(panel->highlighted(), 4);
    // A point 2 pixels from the row's right end shows the row's fill, clear of its label.
    auto edge = [&](int row) {
      return QPoint(panel->row_rect(row).right() - 2, panel->row_rect(row).center().y());
    };
    EXPECT_TRUE(
        same_colour(pixel(image, window_.get(), panel, edge(0)), role(ThemeRole::RaisedSurface)));
    EXPECT_FALSE(
        same_colour(pixel(image, window_.get(), panel, edge(4)), role(ThemeRole::RaisedSurface)));
    EXPECT_TRUE(window_->rect().contains(
        QRect(panel->mapTo(window_.get(), panel->box().topLeft()), panel->box().size())));
  });
}

}  // namespace
}  // namespace tavoln::ui
