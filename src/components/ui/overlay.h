// The overlay host of a top-level window: popups, modals, toasts and the dropdown list are
// child widgets of the window (not popup windows, which would take focus), stacked by their
// layer whenever one is shown, and told when the window resizes. UI thread only.
#pragma once

#include <QWidget>

namespace tavoln::ui {

// Stacking order, lowest first.
enum class OverlayLayer : int {
  Calendar = 2,
  Modal = 3,  // the completion popup shares this layer
  Menu = 4,
  Toasts = 5,
  Dropdown = 8,  // the open select list, above every other overlay
  Tooltip = 9,
};

// A widget drawn above a window's content. It covers what `place` gives it and is restacked
// among the window's other overlays when shown.
class Overlay : public QWidget {
  Q_OBJECT
 public:
  Overlay(QWidget* window, OverlayLayer layer);
  OverlayLayer layer() const { return layer_; }
  // Puts the overlay on top of its layer and shows it.
  void show_overlay();

 protected:
  // Geometry for the current window size; called on show and on every window resize.
  virtual void place(const QSize& window_size) = 0;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  OverlayLayer layer_;
};

// Raises the overlays of `window` in layer order (each layer keeps its own order).
void restack_overlays(QWidget* window);

// The text area of the window's content: below the title bar, which is 36 px high.
inline constexpr int kTitleBarHeight = 36;

}  // namespace tavoln::ui
