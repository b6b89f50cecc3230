// The modal frame every dialog is drawn in: a dimmed backdrop over the window below its
// title bar that catches presses outside the dialog, and a centred painted panel holding
// the dialog's content, which keeps Tab and Shift+Tab focus inside itself. The screen that
// shows a dialog creates the frame and deletes it when its state says the dialog is over.
// UI thread only.
#pragma once

#include <functional>
#include <optional>

#include "components/ui/overlay.h"

namespace tavoln::ui {

class ModalPanel;

class ModalFrame : public Overlay {
  Q_OBJECT
 public:
  static constexpr int kSideRoom = 48;  // the panel is at most the window width minus this
  static constexpr int kRadius = 12;    // the panel's corners

  // `content` becomes the panel's only child; `dismiss` runs on a left press on the backdrop
  // and on an Escape that nothing inside the panel took.
  ModalFrame(QWidget* window, int panel_width, QWidget* content, std::function<void()> dismiss);

  QWidget* panel() const;
  QWidget* content() const { return content_; }
  // Shows the frame above the window's lower overlays and focuses the content's first tab stop.
  void open();
  // The panel's top edge this far below the backdrop's top instead of centred.
  void set_top_offset(std::optional<int> offset) { top_offset_ = offset; }
  // The panel's width from now on (the caller places it again).
  void set_panel_width(int width) { panel_width_ = width; }
  // Places the panel again after the content's height changed.
  void place_now();

 protected:
  void place(const QSize& window_size) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int panel_width_;
  std::optional<int> top_offset_;
  ModalPanel* panel_;
  QWidget* content_;
  std::function<void()> dismiss_;
  bool veil_last_frame_ = false;
};

// Hides `frame` and deletes it once control is back in the event loop (its own click or key
// handler may be running right now), leaving `frame` empty. Takes a raw pointer or a QPointer.
template <typename FramePointer>
void close_modal_frame(FramePointer& frame) {
  if (!frame) return;
  frame->hide();
  frame->deleteLater();
  frame = nullptr;
}

// Moves focus to the next (or previous) tab stop inside `scope`, wrapping around, and
// leaves it where it was when the scope has none. True when the focus moved inside.
bool cycle_focus_within(QWidget* scope, bool forward);

}  // namespace tavoln::ui
