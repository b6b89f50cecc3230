// The switch and its painting.
#include "components/ui/switch.h"

#include <QEvent>
#include <QPainter>

#include "components/ui/style.h"

namespace tavoln::ui {
namespace {

// Draws an on/off track and knob from a small state struct and wraps the drawing in a clickable
// widget. The colour functions and paint_switch need only a SwitchLook, so they work without a
// widget; paintEvent builds one through look() and hands it on. A click does not flip on_ here:
// after construction it changes only through set_on.
constexpr qreal kKnob = 12;
constexpr qreal kKnobInset = 3;

}  // namespace

QColor switch_fill(const SwitchLook& look) {
  return color(look.on ? ThemeRole::Accent : ThemeRole::SunkenSurface);
}

QColor switch_border(const SwitchLook& look) {
  if (look.enabled && look.hovered) return color(ThemeRole::AccentVariant);
  return color(look.on ? ThemeRole::Accent : ThemeRole::StrongBorder);
}

QColor switch_knob(const SwitchLook& look) {
  return color(look.on ? ThemeRole::TextOnAccent : ThemeRole::MutedText);
}

void paint_switch(QPainter& p, const QRectF& track, const SwitchLook& look) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (!look.enabled) p.setOpacity(0.4);
  paint_panel(p, track, track.height() / 2, switch_fill(look), switch_border(look));
  // With a 32 px track starting at 0, the knob's left edge is at 3 when off and at 32 - 3 - 12 =
  // 17 when on.
  const qreal x = look.on ? track.right() - kKnobInset - kKnob : track.left() + kKnobInset;
  p.setPen(Qt::NoPen);
  p.setBrush(switch_knob(look));
  p.drawEllipse(QRectF(x, track.center().y() - kKnob / 2, kKnob, kKnob));
  p.restore();
}

Switch::Switch(const QString& id, bool on, QWidget* parent) : ClickableWidget(parent), on_(on) {
  setObjectName(id);
  setAccessibleName(id);
  setFixedSize(kSwitchWidth, kSwitchHeight);
  setCursor(Qt::PointingHandCursor);
  take_keyboard_clicks();
}

void Switch::set_on(bool on) {
  // An unchanged value costs no repaint.
  if (on_ == on) return;
  on_ = on;
  update();
}

SwitchLook Switch::look() const { return {on_, isEnabled() && clickable(), hovered()}; }

void Switch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRectF track(rect());
  paint_switch(p, track, look());
  // Runs after paint_switch has restored the painter, so the 0.4 opacity of a disabled track does
  // not carry over.
  paint_focus(p, track, track.height() / 2, switch_fill(look()));
}

void Switch::changeEvent(QEvent* event) {
  ClickableWidget::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) {
    setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
  }
}

}  // namespace tavoln::ui
