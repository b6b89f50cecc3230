// Shows a widget test's window the way a real display needs it: under X with a window
// manager a window is mapped, exposed and activated asynchronously, offscreen at once.
// Widget tests call these on the GUI thread after building their window.
#pragma once

#include <QTest>
#include <QWidget>

namespace tavoln::test {

// Shows the window of `widget` and waits until it is exposed, so paints reach it.
[[nodiscard]] inline bool show_exposed(QWidget* widget) {
  QWidget* window = widget->window();
  window->show();
  return QTest::qWaitForWindowExposed(window);
}

// Same, and makes it the active window, so focus and keys go to it.
[[nodiscard]] inline bool show_active(QWidget* widget) {
  if (!show_exposed(widget)) return false;
  QWidget* window = widget->window();
  window->activateWindow();
  return QTest::qWaitForWindowActive(window);
}

}  // namespace tavoln::test
