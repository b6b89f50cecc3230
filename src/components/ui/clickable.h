// The base of the kit's painted controls: ClickableWidget shows a hover look and emits
// `clicked` on a left release inside it, and in its keyboard mode it is a Tab stop that
// Space or Enter clicks and that draws the kit's focus ring. Check boxes, switches, rows,
// chips and headers build on it. UI thread only.
#pragma once

#include <functional>

#include <QColor>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace tavoln::ui {

class ClickableWidget : public QWidget {
  Q_OBJECT
 public:
  explicit ClickableWidget(QWidget* parent = nullptr) : QWidget(parent) {}
  bool hovered() const { return hovered_; }
  // The keyboard mode: the widget takes the focus by `policy`, a plain Space, Enter or Select
  // press (not a repeat) clicks it, and it paints again as the focus comes and goes.
  void take_keyboard_clicks(Qt::FocusPolicy policy = Qt::StrongFocus);
  bool keyboard_clicks() const { return keyboard_clicks_; }
  // Whether mouse and keys click it (true unless set): a row shown but not actionable keeps
  // its look and takes no focus; its cursor is the caller's.
  void set_clickable(bool clickable);
  bool clickable() const { return clickable_; }
  // Clicks it as a left release inside it does (nothing while not clickable or disabled).
  void click();
  // Runs `handler` on every click.
  void on_click(std::function<void()> handler);

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  // The kit's focus ring round `box`, over `behind` (the panel when invalid), while the
  // widget has the keyboard focus.
  void paint_focus(QPainter& p, const QRectF& box, qreal radius, const QColor& behind = {}) const;

 private:
  bool hovered_ = false;
  bool keyboard_clicks_ = false;
  bool clickable_ = true;
  Qt::FocusPolicy focus_policy_ = Qt::NoFocus;
};

// True for the plain keys that click a focused control: Space, Enter (either) and Select,
// without modifiers (the keypad's aside) and not repeated.
bool is_click_key(const QKeyEvent* event);

}  // namespace tavoln::ui
