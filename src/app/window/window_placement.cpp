// Display choice, cascading and centring of a new main window.
#include "app/window/window_placement.h"

#include <algorithm>

namespace tavoln::ui {
namespace {

// Room the desktop's panel takes at the bottom of a display.
constexpr int kTaskbar = 48;

}  // namespace

// Builds the placement in steps: pick the display, open maximized if it is too small, then cap the
// size and choose the position. The size is settled before the position because the cascade test
// needs it.
WindowPlacement place_main_window(const std::vector<QRect>& displays, int primary,
                                  const std::optional<QRect>& reference, bool was_maximized) {
  constexpr int kMinWidth = kMainWindowMinWidth, kMinHeight = kMainWindowMinHeight;
  if (displays.empty())
    return {QRect(0, 0, kMainWindowMaxWidth, kMainWindowMaxHeight), was_maximized && !reference};
  const QRect* display = nullptr;
  if (reference) {
    int cx = reference->x() + reference->width() / 2;
    int cy = reference->y() + reference->height() / 2;
    // The first match in list order wins, so a centre on the edge shared by two displays goes to
    // the one listed earlier.
    for (const QRect& d : displays) {
      // Edges included on both sides.
      if (cx >= d.x() && cx <= d.x() + d.width() && cy >= d.y() && cy <= d.y() + d.height()) {
        display = &d;
        break;
      }
    }
  }
  // Reached without a reference, or when its centre lies on no display. The list is not empty
  // here, so the clamp has a valid upper bound.
  if (!display)
    display = &displays[static_cast<size_t>(std::clamp(primary, 0, int(displays.size()) - 1))];
  const int ox = display->x(), oy = display->y(), w = display->width(), h = display->height();
  const int usable_h = h - kTaskbar;
  // A 1024 × 600 display leaves 976 × 504; 504 is under the 560 minimum, so the window opens
  // maximized.
  const int margin_w = w - 48, margin_h = h - 96;
  if (margin_w < kMinWidth || margin_h < kMinHeight) {
    return {QRect(ox + w / 2 - kMinWidth / 2, oy + usable_h / 2 - kMinHeight / 2, kMinWidth,
                  kMinHeight),
            true};
  }
  const int width = std::min(margin_w, kMainWindowMaxWidth),
            height = std::min(margin_h, kMainWindowMaxHeight);
  if (reference) {
    int x = reference->x() + 28, y = reference->y() + 28;
    if (x >= ox && y >= oy && x + width <= ox + w && y + height <= oy + usable_h)
      return {QRect(x, y, width, height), false};
    // The margins above guarantee that this corner position fits over the panel too.
    return {QRect(ox + 24, oy + 24, width, height), false};
  }
  return {QRect(ox + w / 2 - width / 2, oy + usable_h / 2 - height / 2, width, height),
          was_maximized};
}

}  // namespace tavoln::ui
