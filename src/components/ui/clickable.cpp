// The clickable base: hover, release-inside clicks and the keyboard mode.
#include "components/ui/clickable.h"

#include <utility>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "components/ui/style.h"

namespace tavoln::ui {

bool is_click_key(const QKeyEvent* event) {
  const int key = event->key();
  // The keypad's Enter arrives with KeypadModifier set, so that bit is masked out before the test
  // for no modifiers.
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  return plain && !event->isAutoRepeat() &&
         (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter ||
          key == Qt::Key_Select);
}

void ClickableWidget::take_keyboard_clicks(Qt::FocusPolicy policy) {
  keyboard_clicks_ = true;
  focus_policy_ = policy;
  // While not clickable the policy is just stored; set_clickable(true) applies it later.
  if (clickable_) setFocusPolicy(policy);
}

void ClickableWidget::set_clickable(bool clickable) {
  clickable_ = clickable;
  // Outside the keyboard mode the focus policy stays whatever the caller gave the widget.
  if (keyboard_clicks_) setFocusPolicy(clickable ? focus_policy_ : Qt::NoFocus);
  update();
}

void ClickableWidget::click() {
  // Mouse, keys and direct calls all pass this test, so a disabled widget emits nothing by any of
  // the three ways.
  if (clickable_ && isEnabled()) emit clicked();
}

void ClickableWidget::on_click(std::function<void()> handler) {
  // Each call adds a connection: a second handler runs after the first and does not replace it.
  connect(this, &ClickableWidget::clicked, this, std::move(handler));
}

void ClickableWidget::mouseReleaseEvent(QMouseEvent* event) {
  // Qt sends the release to the widget that took the press even when the pointer has left it, so
  // the rect test is what lets a user cancel by dragging out.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
}

void ClickableWidget::keyPressEvent(QKeyEvent* event) {
  if (keyboard_clicks_ && clickable_ && isEnabled() && is_click_key(event)) {
    event->accept();
    click();
    return;
  }
  // Keys not taken here go on to QWidget, which ignores them so that a parent such as the dialog
  // can answer.
  QWidget::keyPressEvent(event);
}

void ClickableWidget::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  if (keyboard_clicks_) update();
}

void ClickableWidget::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  if (keyboard_clicks_) update();
}

void ClickableWidget::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void ClickableWidget::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void ClickableWidget::paint_focus(QPainter& p, const QRectF& box, qreal radius,
                                  const QColor& behind) const {
  if (hasFocus()) paint_focus_ring(p, box, radius, behind);
}

}  // namespace tavoln::ui
