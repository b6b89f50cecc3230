// The check box and its painting.
#include "components/ui/check_box.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include "components/ui/style.h"

namespace tavoln::ui {
namespace {

// Room left of a labelled box for its focus ring, and the gap before the text.
constexpr int kLabelledInset = 3;
constexpr int kLabelGap = 6;
constexpr int kLabelledHeight = 28;

}  // namespace

QColor check_box_fill(const CheckLook& look) {
  return color(look.checked ? ThemeRole::Accent : ThemeRole::SunkenSurface);
}

QColor check_box_border(const CheckLook& look) {
  if (look.enabled && look.hovered) return color(ThemeRole::AccentVariant);
  return color(look.checked ? ThemeRole::Accent : ThemeRole::StrongBorder);
}

void paint_check_box(QPainter& p, const QRectF& box, const CheckLook& look) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The opacity is set on the painter, so the panel, its border and the mark fade together, and
  // restore() drops it before the caller draws anything more.
  if (!look.enabled) p.setOpacity(0.4);
  paint_panel(p, box, 4, check_box_fill(look), check_box_border(look));
  if (look.checked) paint_icon(p, box, Icon::Check, 12, color(ThemeRole::TextOnAccent));
  p.restore();
}

CheckBox::CheckBox(const QString& id, bool checked, QWidget* parent)
    : ClickableWidget(parent), checked_(checked) {
  setObjectName(id);
  setCursor(Qt::PointingHandCursor);
  fit();
}

void CheckBox::set_checked(bool checked) {
  // No signal is emitted here, so an owner may call this from its own `clicked` handler without
  // starting a loop.
  if (checked_ == checked) return;
  checked_ = checked;
  update();
}

void CheckBox::set_label(const QString& text) {
  label_ = text;
  // fit() has to follow the new label, because sizeHint() measures label_ and the widget's size is
  // fixed to that.
  fit();
  update();
}

// A box that is not clickable counts as disabled here, so it is painted faded and without the
// hover border even while the widget itself is enabled.
CheckLook CheckBox::look() const { return {checked_, isEnabled() && clickable(), hovered()}; }

QRectF CheckBox::box_rect() const {
  if (label_.isEmpty()) return {0, 0, kCheckBoxSize, kCheckBoxSize};
  // In the 28 px control the box starts at y = (28 - 16) / 2 = 6.
  return {kLabelledInset, (height() - kCheckBoxSize) / 2.0, kCheckBoxSize, kCheckBoxSize};
}

QSize CheckBox::sizeHint() const {
  if (label_.isEmpty()) return {kCheckBoxSize, kCheckBoxSize};
  // This must be the font paintEvent draws with, or the fixed width would not match the text. An
  // 80.3 px text rounds up to 81, giving 3 + 16 + 6 + 81 + 4 = 110 px.
  const int text = qCeil(QFontMetricsF(ui_font(12)).horizontalAdvance(label_));
  return {kLabelledInset + kCheckBoxSize + kLabelGap + text + 4, kLabelledHeight};
}

void CheckBox::fit() { setFixedSize(sizeHint()); }

void CheckBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRectF box = box_rect();
  paint_check_box(p, box, look());
  if (label_.isEmpty()) {
    // A bare box has no room round it: the ring lies on its edge, as on a button.
    paint_focus(p, box, 4, check_box_fill(look()));
    return;
  }
  // The ring runs 3 px outside the box, so its radius is the box's 4 plus 3.
  paint_focus(p, box.adjusted(-3, -3, 3, 3), 7);
  p.setFont(ui_font(12));
  p.setPen(color(ThemeRole::Text));
  const qreal x = box.right() + kLabelGap;
  p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, label_);
}

void CheckBox::changeEvent(QEvent* event) {
  ClickableWidget::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) {
    setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
  }
}

}  // namespace tavoln::ui
