/*
 * Fits the panel to its size hint within the parent's width, centres it near the bottom edge and
 * paints its background.
 */
#include "components/ui/foot_notice.h"

#include <algorithm>

#include <QPainter>

#include "components/ui/style.h"

namespace tavoln::ui {

int FootNotice::foot_room() const {
  const QWidget* p = parentWidget();
  return p ? std::max(p->width() - 2 * kFootMargin, 0) : 0;
}

void FootNotice::place_at_foot() {
  const QWidget* p = parentWidget();
  if (!p) return;
  const QSize hint = sizeHint();
  // A parent 300 wide leaves 276, so a hint of 350 is cut to 276 and centred at x 12.
  const int w = std::min(hint.width(), foot_room());
  resize(w, hint.height());
  move((p->width() - w) / 2, std::max(p->height() - hint.height() - kFootMargin, 0));
  raise();
}

void FootNotice::paintEvent(QPaintEvent* /*event*/) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paint_panel(p, QRectF(rect()), 8, color(ThemeRole::RaisedSurface),
              color(ThemeRole::StrongBorder));
}

}  // namespace tavoln::ui
