// Whether a window is wholly covered by other windows, as an X11 display reports it
// (VisibilityNotify on the window): animations stop drawing frames nobody can see. Elsewhere
// (offscreen, Wayland, a compositing manager that reports every window visible) a window never
// counts as covered. UI thread only.
#pragma once

#include <QObject>

class QWindow;

namespace tavoln::ui {

class WindowCover : public QObject {
  Q_OBJECT
 public:
  static WindowCover& get();
  // Starts following `window`'s visibility (once per window); until the display has told,
  // the window is not covered.
  void watch(QWindow* window);
  bool covered(const QWindow* window) const;
  // What the display said about a window's visibility (wholly covered or not); tests feed it.
  void visibility_changed(unsigned window_id, bool covered);

 signals:
  // A watched window became covered or came back into view.
  void changed();

 private:
  WindowCover() = default;
  class Filter;
  Filter* filter_ = nullptr;
  QList<unsigned> watched_, covered_;
};

}  // namespace tavoln::ui
