// The toast layer of one main window: a 380 px column of toast cards in an overlay whose
// bottom-right corner sits 14 px from the window's right edge and 64 px (plus the window's
// inset) above its bottom, drawn above modals. Rebuilt from the ToastStack whenever it
// changes. UI thread only.
#pragma once

#include <cstdint>
#include <map>

#include <QPointer>

#include "components/toast/toast_stack.h"
#include "components/ui/overlay.h"

class QGraphicsOpacityEffect;
class QTimer;

namespace tavoln::ui {

class ToastCard;

class ToastLayer : public Overlay {
  Q_OBJECT
 public:
  static constexpr int kWidth = 380;
  static constexpr int kGap = 8;

  ToastLayer(QWidget* window, ToastStack* stack);
  ~ToastLayer() override;

  // The card of a toast on show here, or null.
  ToastCard* card(std::uint64_t id) const;
  // Bottom-right corner of the column in window coordinates.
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

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void restart_animation();
  friend class ToastLayer;

  QPointer<ToastLayer> layer_;
  ToastStack* stack_;
  std::uint64_t id_;
  ToastKind kind_;
  bool leaving_ = false;
  qint64 shown_at_ms_;
  qint64 anim_start_ms_;
  QWidget* copy_ = nullptr;
  QGraphicsOpacityEffect* fade_ = nullptr;
  QTimer* tick_ = nullptr;
};

}  // namespace tavoln::ui
