// Where a new main window opens: display, cascade, centring and the small-display rule.
#include "app/window/window_placement.h"

#include <gtest/gtest.h>

namespace tavoln::ui {
namespace {

TEST(MainWindowPlacement, FollowsTheDisplayAndTheReferenceWindow) {
  const QRect hd(0, 0, 1920, 1080);
  struct Case {
    const char* name;
    std::vector<QRect> displays;
    std::optional<QRect> reference;
    QRect bounds;
    bool maximized;
  } cases[] = {
      {"centred on 1920x1080", {hd}, std::nullopt, QRect(320, 116, 1280, 800), false},
      {"1366x768 keeps the margin height",
       {QRect(0, 0, 1366, 768)},
       std::nullopt,
       QRect(43, 24, 1280, 672),
       false},
      {"small display opens maximized",
       {QRect(0, 0, 1024, 640)},
       std::nullopt,
       QRect(62, 16, 900, 560),
       true},
      {"cascade from the reference",
       {hd},
       QRect(100, 80, 900, 600),
       QRect(128, 108, 1280, 800),
       false},
      {"cascade that does not fit",
       {hd},
       QRect(700, 300, 900, 600),
       QRect(24, 24, 1280, 800),
       false},
      {"second display holds the centre",
       {hd, QRect(1920, 0, 1920, 1080)},
       QRect(2000, 100, 1000, 700),
       QRect(2028, 128, 1280, 800),
       false},
      {"centre on no display: primary, still cascading",
       {hd},
       QRect(100, -900, 400, 400),
       QRect(24, 24, 1280, 800),
       false},
      {"no display at all", {}, std::nullopt, QRect(0, 0, 1280, 800), false},
  };
  for (const Case& c : cases) {
    WindowPlacement p = place_main_window(c.displays, 0, c.reference);
    EXPECT_EQ(p.bounds, c.bounds) << c.name;
    EXPECT_EQ(p.maximized, c.maximized) << c.name;
  }
  // A second display's origin offsets the centred window.
  EXPECT_EQ(place_main_window({hd, QRect(1920, 0, 1920, 1080)}, 1, std::nullopt).bounds,
            QRect(2240, 116, 1280, 800));
}

// A window opened without a reference (the first of a start) opens maximized when the last
// one was left so, on the bounds it returns to; one cascading from another window does not.
TEST(MainWindowPlacement, TheFirstWindowKeepsTheMaximizedState) {
  const QRect hd(0, 0, 1920, 1080);
  struct Case {
    const char* name;
    std::optional<QRect> reference;
    bool was_maximized;
    QRect bounds;
    bool maximized;
  } cases[] = {
      {"first window, left maximized", std::nullopt, true, QRect(320, 116, 1280, 800), true},
      {"first window, left normal", std::nullopt, false, QRect(320, 116, 1280, 800), false},
      {"cascading window", QRect(100, 80, 900, 600), true, QRect(128, 108, 1280, 800), false},
  };
  for (const Case& c : cases) {
    WindowPlacement p = place_main_window({hd}, 0, c.reference, c.was_maximized);
    EXPECT_EQ(p.bounds, c.bounds) << c.name;
    EXPECT_EQ(p.maximized, c.maximized) << c.name;
  }
}

}  // namespace
}  // namespace tavoln::ui
