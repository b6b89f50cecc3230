// The toast layer of one main window: a 380 px column of toast cards in an overlay whose
// bottom-right corner sits 14 px from the window's right edge and 64 px (plus the window's
// inset) above its bottom, raised further above the buttons a screen keeps clear
// (keep_toasts_above), drawn above modals. A card grows to show its whole message; a very
// long one is capped until the pointer is over it. Rebuilt from the ToastStack whenever it
// changes. UI thread only.
#pragma once

#include <cstdint>
#include <map>

#include <QPointer>

#include "components/toast/toast_stack.h"
#include "components/ui/overlay.h"

class QGraphicsOpacityEffect;
class QLabel;
class QTimer;

namespace tavoln::ui {

class ToastCard;

// Keeps the toasts of `widget`'s window clear of it while it is shown: a column that would
// cover it rises above it. For the buttons the user needs next (a bar along the bottom of a
// screen, a form's main button). Lasts as long as the widget.
void keep_toasts_above(QWidget* widget);

class ToastLayer : public Overlay {
  Q_OBJECT
 public:
  static constexpr int kWidth = 380;
  static constexpr int kGap = 8;
  // Height a card keeps until the pointer is over it.
  static constexpr int kCappedHeight = 240;

  ToastLayer(QWidget* window, ToastStack* stack);
  ~ToastLayer() override;

  // The card of a toast on show here, or null.
  ToastCard* card(std::uint64_t id) const;
  // Bottom-right corner of the column in window coordinates, before it rises above the
  // widgets kept clear.
  QPoint anchor() const;
  // Rebuilds the cards from the stack (also called on every change of the stack).
  void sync();

 protected:
  void place(const QSize& window_size) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QPointer<ToastStack> stack_;
  std::map<std::uint64_t, ToastCard*> cards_;
};

// One toast: kind badge, message, optional action, copy (errors) and close buttons, and the
// bar of the time left.
class ToastCard : public QWidget {
  Q_OBJECT
 public:
  ToastCard(ToastStack* stack, const Toast& toast, QWidget* window, QWidget* parent);
  std::uint64_t id() const { return id_; }
  void update_from(const Toast& toast);
  bool leaving() const { return leaving_; }
  // Share of the time left, 1 at the start and 0 when the toast starts to leave.
  double time_left() const;
  // Progress of the entry or exit animation, 0..1, eased.
  double eased() const;
  // The height that shows the whole message at the card's width.
  int whole_height() const;
  // True while the pointer is over the card: a capped message shows whole.
  bool expanded() const { return expanded_; }
  // The action button, or null.
  QWidget* action_button() const { return action_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void restart_animation();
  // Tells the stack whether the pointer or the focus is on the card.
  void hold_while_used();
  friend class ToastLayer;

  QPointer<ToastLayer> layer_;
  ToastStack* stack_;
  std::uint64_t id_;
  ToastKind kind_;
  bool leaving_ = false;
  bool expanded_ = false;
  bool held_ = false;
  std::uint64_t wait_ = 0;
  qint64 shown_at_ms_;
  qint64 anim_start_ms_;
  QLabel* message_ = nullptr;
  QWidget* action_ = nullptr;
  QWidget* copy_ = nullptr;
  QGraphicsOpacityEffect* fade_ = nullptr;
  QTimer* tick_ = nullptr;
};

}  // namespace tavoln::ui
