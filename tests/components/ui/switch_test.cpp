// The kit's switch: a release inside it clicks, Space and Enter click it (it is a Tab stop), a
// disabled one takes nothing, and its track, knob and focus ring in both themes.
#include "components/ui/switch.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "components/kit_fixture.h"

namespace tavoln::ui {
namespace {

using test::KitTest;

Switch* owned_switch(QWidget* parent, bool on = false) {
  auto* s = new Switch(QStringLiteral("switch"), on, parent);
  QObject::connect(s, &ClickableWidget::clicked, s, [s] { s->set_on(!s->on()); });
  return s;
}

TEST_F(KitTest, SwitchFlipsOnReleaseAndByKeys) {
  Switch* s = owned_switch(window_.get());
  window_->show();
  EXPECT_EQ(s->size(), QSize(kSwitchWidth, kSwitchHeight));
  EXPECT_EQ(s->focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(s->accessibleName(), QStringLiteral("switch"));
  QTest::mousePress(s, Qt::LeftButton, {}, QPoint(16, 9));
  EXPECT_FALSE(s->on());
  QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(16, 9));
  EXPECT_TRUE(s->on());
  for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
    const bool before = s->on();
    QTest::keyClick(s, key);
    EXPECT_NE(s->on(), before) << key;
  }
}

TEST_F(KitTest, DisabledSwitchTakesNothing) {
  Switch* s = owned_switch(window_.get(), true);
  s->setEnabled(false);
  window_->show();
  QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(16, 9));
  QTest::keyClick(s, Qt::Key_Space);
  EXPECT_TRUE(s->on());
  s->setFocus();
  EXPECT_FALSE(s->hasFocus());
  EXPECT_FALSE(s->look().enabled);
}

TEST_F(KitTest, SwitchLooksInBothThemes) {
  auto* row = new QWidget(window_.get());
  row->resize(120, 30);
  auto* on = new Switch(QStringLiteral("on"), true, row);
  auto* off = new Switch(QStringLiteral("off"), false, row);
  off->move(40, 0);
  auto* focused = new Switch(QStringLiteral("focused"), false, row);
  focused->move(80, 0);
  window_->show();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  focused->setFocus();
  ASSERT_TRUE(focused->hasFocus());
  snapshot(row, "switch", [&](const QImage& image) {
    // The knob sits 3 px from the end of its state.
    EXPECT_TRUE(
        same_colour(pixel(image, row, on, QPoint(32 - 3 - 6, 9)), role(ThemeRole::TextOnAccent)));
    EXPECT_TRUE(same_colour(pixel(image, row, on, QPoint(8, 9)), role(ThemeRole::Accent)));
    EXPECT_TRUE(same_colour(pixel(image, row, off, QPoint(3 + 6, 9)), role(ThemeRole::MutedText)));
    EXPECT_TRUE(same_colour(pixel(image, row, off, QPoint(24, 9)), role(ThemeRole::SunkenSurface)));
    EXPECT_TRUE(same_colour(switch_border(off->look()), role(ThemeRole::StrongBorder)));
    // The focus ring is on the track's edge.
    EXPECT_FALSE(same_colour(pixel(image, row, focused, QPoint(16, 0)),
                             pixel(image, row, off, QPoint(16, 0))));
  });
  hover(off, true);
  EXPECT_TRUE(same_colour(switch_border(off->look()), role(ThemeRole::AccentVariant)));
}

}  // namespace
}  // namespace tavoln::ui
