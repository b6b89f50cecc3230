// The kit's check box: a release inside it clicks (a press alone does not), Space and Enter
// click it in the keyboard mode, a disabled one takes nothing, the focus ring shows while it
// has the focus, and its colours are the palette's roles in both themes.
#include "components/ui/check_box.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "components/kit_fixture.h"
#include "components/ui/style.h"

namespace tavoln::ui {
namespace {

using test::KitTest;

// A box whose owner flips it on every click, as the screens do.
CheckBox* owned_box(QWidget* parent, bool checked = false) {
  // The parent owns the box, so a test deletes it only when it must go before the window does, as
  // the key loop below does.
  auto* box = new CheckBox(QStringLiteral("box"), checked, parent);
  // The box leaves its mark to its owner: without this connection a click is announced but
  // checked() stays as it was. Passing the box as the context object also ties the lambda, which
  // holds a raw pointer, to the box's life.
  QObject::connect(box, &ClickableWidget::clicked, box,
                   [box] { box->set_checked(!box->checked()); });
  return box;
}

TEST_F(KitTest, CheckBoxClicksOnReleaseInsideIt) {
  CheckBox* box = owned_box(window_.get());
  window_->show();
  QSignalSpy clicks(box, &ClickableWidget::clicked);
  // (8, 8) is the middle of the 16 px box, so press and release both land on it.
  QTest::mousePress(box, Qt::LeftButton, {}, QPoint(8, 8));
  EXPECT_EQ(clicks.count(), 0);
  EXPECT_FALSE(box->checked());
  QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(8, 8));
  EXPECT_EQ(clicks.count(), 1);
  EXPECT_TRUE(box->checked());
  // Let go outside: no click.
  QTest::mousePress(box, Qt::LeftButton, {}, QPoint(8, 8));
  // QTest sends the release to the box itself, even at (40, 40), so it is the box that has to
  // compare the position with its own 16 px square and drop the click.
  QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(40, 40));
  EXPECT_EQ(clicks.count(), 1);
  // Another button: no click.
  QTest::mouseClick(box, Qt::RightButton, {}, QPoint(8, 8));
  EXPECT_EQ(clicks.count(), 1);
  EXPECT_TRUE(box->checked());
}

TEST_F(KitTest, CheckBoxKeysClickOnlyInTheKeyboardMode) {
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // Clicks expected once the keyboard mode is on, 1 or 0. The box starts unchecked and flips
    // once per click, so the same number also tells whether it ends up checked.
    int clicks;
  } cases[] = {{Qt::Key_Space, Qt::NoModifier, 1},      {Qt::Key_Return, Qt::NoModifier, 1},
               {Qt::Key_Enter, Qt::KeypadModifier, 1},  {Qt::Key_Select, Qt::NoModifier, 1},
               {Qt::Key_Space, Qt::ControlModifier, 0}, {Qt::Key_A, Qt::NoModifier, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Lives on the stack and leaves the window's children when the round ends, so it needs no
    // delete.
    CheckBox plain(QStringLiteral("plain"), false, window_.get());
    EXPECT_EQ(plain.focusPolicy(), Qt::NoFocus);
    QSignalSpy plain_clicks(&plain, &ClickableWidget::clicked);
    // The key is handed straight to the box, focus or not, so a count of 0 shows that the box
    // itself turns it down and not merely that it could not be focused.
    QTest::keyClick(&plain, c.key, c.modifiers);
    EXPECT_EQ(plain_clicks.count(), 0);

    CheckBox* box = owned_box(window_.get());
    // Must come before the key: this call moves the focus policy from NoFocus to StrongFocus and
    // lets the keys click.
    box->take_keyboard_clicks();
    EXPECT_EQ(box->focusPolicy(), Qt::StrongFocus);
    QSignalSpy clicks(box, &ClickableWidget::clicked);
    QTest::keyClick(box, c.key, c.modifiers);
    EXPECT_EQ(clicks.count(), c.clicks);
    EXPECT_EQ(box->checked(), c.clicks == 1);
    // Deleted each round, or the six cases would leave six boxes under the window. The spy
    // outlives the box by a moment, which is fine: a destroyed sender drops its connections.
    delete box;
  }
}

TEST_F(KitTest, CheckBoxHeldKeyClicksOnce) {
  CheckBox* box = owned_box(window_.get());
  box->take_keyboard_clicks();
  QSignalSpy clicks(box, &ClickableWidget::clicked);
  QTest::keyPress(box, Qt::Key_Space);
  // The last argument marks the press as an auto-repeat, which is what a held key sends. Press,
  // repeat and release together must give one click; a box that took the repeat for a new press
  // would count 2 and flip back to unchecked.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
  QApplication::sendEvent(box, &repeat);
  QTest::keyRelease(box, Qt::Key_Space);
  EXPECT_EQ(clicks.count(), 1);
}

TEST_F(KitTest, DisabledCheckBoxTakesNoClickNoKeyAndNoFocus) {
  CheckBox* box = owned_box(window_.get(), true);
  box->take_keyboard_clicks();
  // Disabled after the keyboard mode is turned on, so what stops the key is the disabled state and
  // not a missing mode.
  box->setEnabled(false);
  window_->show();
  QSignalSpy clicks(box, &ClickableWidget::clicked);
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, 8));
  QTest::keyClick(box, Qt::Key_Space);
  // The program's own way to click is held back too, not only the mouse and the keys.
  box->click();
  EXPECT_EQ(clicks.count(), 0);
  // The box began checked, so a flip by any of the three routes would show here as unchecked.
  EXPECT_TRUE(box->checked());
  box->setFocus();
  EXPECT_FALSE(box->hasFocus());
  EXPECT_FALSE(box->look().enabled);
  EXPECT_EQ(box->cursor().shape(), Qt::ArrowCursor);
  box->setEnabled(true);
  EXPECT_EQ(box->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(KitTest, CheckBoxNotClickableKeepsItsLookButTakesNothing) {
  CheckBox* box = owned_box(window_.get());
  box->take_keyboard_clicks();
  box->set_clickable(false);
  QSignalSpy clicks(box, &ClickableWidget::clicked);
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, 8));
  QTest::keyClick(box, Qt::Key_Return);
  EXPECT_EQ(clicks.count(), 0);
  // Being not clickable takes the focus away as well, so Tab does not stop at a box that would
  // ignore the key.
  EXPECT_EQ(box->focusPolicy(), Qt::NoFocus);
  box->set_clickable(true);
  // The keyboard mode is remembered while the box is not clickable: StrongFocus returns without a
  // second take_keyboard_clicks().
  EXPECT_EQ(box->focusPolicy(), Qt::StrongFocus);
}

TEST_F(KitTest, CheckBoxSizes) {
  CheckBox bare(QStringLiteral("bare"), false, window_.get());
  EXPECT_EQ(bare.size(), QSize(kCheckBoxSize, kCheckBoxSize));
  EXPECT_EQ(bare.box_rect(), QRectF(0, 0, 16, 16));
  CheckBox labelled(QStringLiteral("labelled"), false, window_.get());
  labelled.set_label(QStringLiteral("Só chaves"));
  EXPECT_EQ(labelled.height(), 28);
  // What is left for the text after the 3 px inset, the 16 px box and the 6 px gap.
  EXPECT_TRUE(fits(ui_font(12), labelled.label(), labelled.width() - 3 - 16 - 6));
  // The box is centred in the 28 px height: (28 - 16) / 2 = 6.
  EXPECT_EQ(labelled.box_rect(), QRectF(3, 6, 16, 16));
}

TEST_F(KitTest, CheckBoxColoursAreThePalettesRoles) {
  auto* column = new QWidget(window_.get());
  column->resize(120, 50);
  auto* on = new CheckBox(QStringLiteral("on"), true, column);
  auto* off = new CheckBox(QStringLiteral("off"), false, column);
  auto* dead = new CheckBox(QStringLiteral("dead"), true, column);
  auto* focused = new CheckBox(QStringLiteral("focused"), false, column);
  focused->set_label(QStringLiteral("Só chaves"));
  focused->take_keyboard_clicks();
  off->move(24, 0);
  dead->move(48, 0);
  focused->move(0, 20);
  dead->setEnabled(false);
  window_->show();
  // A widget has the focus only in the active window, so the window is activated and waited for
  // before setFocus(), or the ring would not be drawn.
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  focused->setFocus();
  ASSERT_TRUE(focused->hasFocus());
  hover(on, false);
  snapshot(column, "check-box", [&](const QImage& image) {
    EXPECT_TRUE(same_colour(pixel(image, column, on, QPoint(3, 3)), role(ThemeRole::Accent)));
    EXPECT_TRUE(
        same_colour(pixel(image, column, off, QPoint(8, 8)), role(ThemeRole::SunkenSurface)));
    EXPECT_TRUE(same_colour(off->border_color(), role(ThemeRole::StrongBorder)));
    EXPECT_TRUE(same_colour(on->border_color(), role(ThemeRole::Accent)));
    // A disabled box is drawn at 40 %: neither the accent nor the background.
    const QColor faint = pixel(image, column, dead, QPoint(3, 3));
    EXPECT_FALSE(same_colour(faint, role(ThemeRole::Accent)));
    EXPECT_FALSE(same_colour(faint, role(ThemeRole::Background)));
    // The ring lies 3 px round the focused box.
    const QPoint ring = focused->box_rect().toRect().topLeft() + QPoint(8, -3);
    // The labelled box's square starts at (3, 6), so the point read is (11, 3): halfway along the
    // top edge and 3 px above it.
    EXPECT_FALSE(same_colour(pixel(image, column, focused, ring), role(ThemeRole::Background)));
  });
  // Hover is tried only after the picture is taken, since it changes the border's role from
  // StrongBorder to AccentVariant.
  hover(off, true);
  EXPECT_TRUE(same_colour(off->border_color(), role(ThemeRole::AccentVariant)));
  hover(off, false);
  focused->clearFocus();
  QImage unfocused = column->grab().toImage();
  const QPoint ring = focused->box_rect().toRect().topLeft() + QPoint(8, -3);
  // The same pixel turns back into plain background once the focus is gone, which shows that the
  // ring, and nothing else drawn there, coloured it before.
  EXPECT_TRUE(same_colour(pixel(unfocused, column, focused, ring), role(ThemeRole::Background)));
}

}  // namespace
}  // namespace tavoln::ui
