// The tooltip shows the widget's current text in the window, in the current theme.
#include "components/ui/tooltip.h"

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QTest>

#include "components/kit_fixture.h"
#include "components/ui/button.h"
#include "components/ui/style.h"

namespace tavoln::ui {
namespace {

using TooltipTest = test::KitTest;

TEST_F(TooltipTest, ShowsTheTextTheWidgetHoldsNow) {
  install_tooltips();
  Button copy("toast-copy", ButtonVariant::Ghost, window_.get());
  copy.set_icon(Icon::Copy).set_tooltip("Copiar o erro");
  copy.move(100, 100);
  window_->show();
  auto ask = [&] {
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
  Tooltip* shown = visible_tooltip(window_.get());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text(), "Copiado");
  EXPECT_TRUE(window_->rect().contains(shown->geometry().center()));
  snapshot(shown, "tooltip", [&](const QImage& image) {
    // The whole text inside the padding, on the raised surface.
    EXPECT_TRUE(fits(shown->font(), "Copiado", shown->width() - 2 * kShadowMargin - 16));
    const QPoint inside(shown->width() - kShadowMargin - 4, shown->height() / 2);
    EXPECT_TRUE(same_colour(pixel(image, shown, shown, inside), role(ThemeRole::RaisedSurface)));
  });
}

}  // namespace
}  // namespace tavoln::ui
