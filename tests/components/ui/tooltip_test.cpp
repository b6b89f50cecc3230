// The tooltip shows the widget's current text in the window, in the current theme.
#include "components/ui/tooltip.h"

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QListView>
#include <QStandardItemModel>
#include <QTest>

#include "components/kit_fixture.h"
#include "components/ui/button.h"
#include "components/ui/style.h"
#include "support/hostile_texts.h"

namespace tavoln::ui {
namespace {

using TooltipTest = test::KitTest;

// Drives the tooltip with hand-made events, so the test waits for no hover delay: a ToolTip event
// asks for the tip and a Leave event ends it. Asking once on each side of a text change shows that
// the second tip takes the text set in between.
TEST_F(TooltipTest, ShowsTheTextTheWidgetHoldsNow) {
  install_tooltips();
  // On the stack although the window is its parent: the button goes at the end of the test, before
  // the fixture's window, and takes itself out of the parent's children, so it is not deleted
  // twice.
  Button copy("toast-copy", ButtonVariant::Ghost, window_.get());
  copy.set_icon(Icon::Copy).set_tooltip("Copiar o erro");
  copy.move(100, 100);
  window_->show();
  auto ask = [&] {
    // A help event carries the same point twice, in the widget's coordinates and in the screen's,
    // so the button must already be at its place.
    QHelpEvent e(QEvent::ToolTip, QPoint(5, 5), copy.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&copy, &e);
  };
  ask();
  ASSERT_NE(visible_tooltip(window_.get()), nullptr);
  EXPECT_EQ(visible_tooltip(window_.get())->text(), "Copiar o erro");
  copy.set_tooltip("Copiado");
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&copy, &leave);
  QApplication::processEvents();
  ask();
  // Looked up again instead of kept from the first ask, since the second tip need not be the same
  // object.
  Tooltip* shown = visible_tooltip(window_.get());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text(), "Copiado");
  EXPECT_TRUE(window_->rect().contains(shown->geometry().center()));
  snapshot(shown, "tooltip", [&](const QImage& image) {
    // The whole text inside the padding, on the raised surface.
    EXPECT_TRUE(fits(shown->font(), "Copiado", shown->width() - 2 * kShadowMargin - 16));
    // Four pixels inside the panel's right edge, within the padding that the 16 above allows for,
    // so the sample meets no letter.
    const QPoint inside(shown->width() - kShadowMargin - 4, shown->height() / 2);
    EXPECT_TRUE(same_colour(pixel(image, shown, shown, inside), role(ThemeRole::RaisedSurface)));
  });
}

// A tip longer than its window is wide wraps inside it: between words, and inside a word that
// alone is wider than the window.
TEST_F(TooltipTest, ALongTipWrapsWithinTheWindow) {
  install_tooltips();
  Button button("tip-button", ButtonVariant::Ghost, window_.get());
  button.set_icon(Icon::Copy);
  button.move(100, 100);
  window_->resize(640, 480);
  window_->show();
  // Ten words of 9 characters and fifty of 10, spaces included: 590 characters with a place to
  // break after each word.
  QString words;
  for (int i = 0; i < 60; ++i) words += QStringLiteral("palavra%1 ").arg(i);
  const QString one_word = QString(400, QChar('x'));
  for (const QString& text : {words, one_word}) {
    SCOPED_TRACE(text.left(20).toStdString());
    button.setToolTip(text);
    // From the second pass on, the tip of the pass before is still up; the leave ends it before
    // the new text is asked for.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    QHelpEvent e(QEvent::ToolTip, QPoint(5, 5), button.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&button, &e);
    QApplication::processEvents();
    Tooltip* shown = visible_tooltip(window_.get());
    ASSERT_NE(shown, nullptr);
    // The widget is larger than the panel it draws by the shadow margin on each side; only the
    // panel has to stay inside the window.
    const QRect panel =
        shown->geometry().adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
    EXPECT_TRUE(window_->rect().contains(panel))
        << panel.x() << "," << panel.y() << " " << panel.width() << "x" << panel.height();
    EXPECT_GT(panel.height(), 3 * QFontMetrics(shown->font()).height());  // wrapped
  }
  snapshot(visible_tooltip(window_.get()), "tooltip-wrapped",
           [](const QImage& image) { EXPECT_FALSE(image.isNull()); });
}

// Qt reads a tip that looks like markup as rich text; ours draws a widget's tip and an item
// view's item tip as typed, reading no file.
TEST_F(TooltipTest, OutsideTextIsShownAsTyped) {
  install_tooltips();
  const tavoln::test::HostileImage hostile;
  Button button("tip-button", ButtonVariant::Ghost, window_.get());
  button.set_icon(Icon::Copy);
  button.move(100, 100);
  QStandardItemModel items;
  items.appendRow(new QStandardItem(QStringLiteral("chave")));
  QListView list(window_.get());
  list.setModel(&items);
  list.setGeometry(300, 100, 300, 200);
  window_->show();
  auto ask = [&](QWidget* w, QPoint at) {
    QHelpEvent e(QEvent::ToolTip, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &e);
    QApplication::processEvents();
  };
  for (const auto& [name, text] : hostile.texts()) {
    SCOPED_TRACE(name);
    const QString typed = QString::fromStdString(text);
    // Set up before the tip gets its text, so the watch covers both tips of this pass, from
    // setting the text to painting it.
    tavoln::test::OpenWatch watch(hostile.path());
    ASSERT_TRUE(watch.valid());
    button.setToolTip(typed);
    ask(&button, QPoint(5, 5));
    Tooltip* shown = visible_tooltip(window_.get());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->text(), typed);
    EXPECT_LT(shown->width(), 800);
    // Grabbing paints the tip at once, so a file that drawing would read is read while the watch
    // is on.
    shown->grab();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    QApplication::processEvents();

    items.item(0)->setToolTip(typed);
    // visualRect() answers in the viewport's coordinates, which is why the event goes to the
    // viewport and not to the list.
    const QRect item = list.visualRect(items.index(0, 0));
    ask(list.viewport(), item.center());
    shown = visible_tooltip(window_.get());
    ASSERT_NE(shown, nullptr) << "the item's tip is ours, not Qt's";
    EXPECT_EQ(shown->text(), typed);
    shown->grab();
    QApplication::sendEvent(list.viewport(), &leave);
    QApplication::processEvents();
    EXPECT_FALSE(watch.opened());
  }
}

}  // namespace
}  // namespace tavoln::ui
