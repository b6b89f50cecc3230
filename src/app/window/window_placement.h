// Where a new main window opens and how large: pure rules over the displays' rectangles,
// called by open_main_window. Safe on any thread.
#pragma once

#include <optional>
#include <vector>

#include <QRect>

namespace tavoln::ui {

// A main window's smallest size, and the largest it opens at.
inline constexpr int kMainWindowMinWidth = 900;
inline constexpr int kMainWindowMinHeight = 560;
inline constexpr int kMainWindowMaxWidth = 1280;
inline constexpr int kMainWindowMaxHeight = 800;
// The stored interface flag of a main window left maximized.
inline constexpr const char* kMaximizedFlag = "ui:window-maximized";

struct WindowPlacement {
  QRect bounds;  // the window's bounds, or the restored bounds of a maximized window
  bool maximized = false;
};

// Where a new main window opens: on the display holding the reference window's centre
// (else the primary one, the first of `displays`' index `primary`), cascading from the
// reference origin when that fits, else centred; maximized on a small display, and when
// `was_maximized` (the last window was left maximized) for a window without a reference.
WindowPlacement place_main_window(const std::vector<QRect>& displays, int primary,
                                  const std::optional<QRect>& reference_bounds,
                                  bool was_maximized = false);

}  // namespace tavoln::ui
