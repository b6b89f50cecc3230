// Zoom, fit, wheel, transition, culling and the links of a frame.
#include "db/erd/erd_viewport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavoln::db {
namespace {

TEST(ErdViewport, ZoomStepsSaturateAndKeepTheCentre) {
  // The fourth step would reach 1.728 * 1.2 = 2.0736 and is cut to the upper limit of 2. The fifth
  // starts at the limit and must change nothing.
  ErdViewport v{30, -20, 1.0f};
  const std::vector<float> expected = {1.2f, 1.44f, 1.728f, 2.0f, 2.0f};
  for (float z : expected) {
    const ErdViewport before = v;
    v = erd_zoom_about(v, kErdZoomStep, 500, 300);
    // (500 - pan_x) / zoom turns a canvas position into a diagram position. In the first step that
    // is (500 - 30) / 1 = 470, so pan_x has to become 500 - 470 * 1.2 = -64.
    EXPECT_NEAR(v.zoom, z, 1e-5);
    // The diagram point under the centre stays there.
    EXPECT_NEAR((500 - v.pan_x) / v.zoom, (500 - before.pan_x) / before.zoom, 1e-3);
    EXPECT_NEAR((300 - v.pan_y) / v.zoom, (300 - before.pan_y) / before.zoom, 1e-3);
  }
  ErdViewport low{7, 9, 0.16f};
  // 0.16 / 1.2 is about 0.133, below the lower limit, so the zoom stops at 0.15.
  low = erd_zoom_about(low, 1 / kErdZoomStep, 500, 300);
  EXPECT_FLOAT_EQ(low.zoom, 0.15f);
  // At the limit the pan must stay as it is too; otherwise repeated steps would make the diagram
  // drift without zooming.
  EXPECT_EQ(erd_zoom_about(low, 1 / kErdZoomStep, 500, 300), low);
  // Back to 100 %.
  EXPECT_FLOAT_EQ(erd_zoom_about(ErdViewport{0, 0, 0.37f}, 1 / 0.37f, 10, 10).zoom, 1.0f);
}

TEST(ErdViewport, FitCases) {
  struct Case {
    std::vector<ErdBox> boxes;
    float w, h;
    std::optional<ErdViewport> fit;
  };
  // The pan is half the canvas minus zoom times the centre of the boxes: 500 - 85 = 415 and 300 -
  // 32 = 268 in the first case. The 4000 wide box gets 904 / 4000 = 0.226, which leaves 96 px of
  // margin in total. For 20000 the ratio would be 0.0452, so the lower limit of 0.15 applies. In
  // the fourth case the NaN drops out of the horizontal extent only: the second box's y still
  // counts, giving 0 to 114 with its centre at 57, hence 300 - 57 = 243.
  const std::vector<Case> cases = {
      // One small box: zoom 1, never above, centred.
      {{{0, 0, 170, 64}}, 1000, 600, ErdViewport{415, 268, 1.0f}},
      {{{0, 0, 4000, 10}}, 1000, 600, ErdViewport{500 - 2000 * 0.226f, 300 - 5 * 0.226f, 0.226f}},
      {{{0, 0, 20000, 10}}, 1000, 600, ErdViewport{500 - 10000 * 0.15f, 300 - 5 * 0.15f, 0.15f}},
      {{{100, 50, 170, 64}, {std::nanf(""), 0, 10, 10}}, 1000, 600, ErdViewport{315, 243, 1.0f}},
      {{{0, 0, 170, 64}}, 0, 600, std::nullopt},  // the canvas has no width yet
      {{{0, 0, 170, 64}}, 1000, 0, std::nullopt},
      {{}, 1000, 600, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = erd_fit(c.boxes, c.w, c.h);
    // Stops the test when only one side has a value, so the dereferences below are reached with
    // both present.
    ASSERT_EQ(got.has_value(), c.fit.has_value()) << c.w;
    if (!got) continue;
    EXPECT_NEAR(got->zoom, c.fit->zoom, 1e-5);
    EXPECT_NEAR(got->pan_x, c.fit->pan_x, 1e-2);
    EXPECT_NEAR(got->pan_y, c.fit->pan_y, 1e-2);
    EXPECT_LE(got->zoom, 1.0f);
  }
}

TEST(ErdViewport, WheelZoomsAboutThePointerAndPans) {
  // The last two arguments are wheel angles: 120 units give 20 px, so -240 give -40.
  EXPECT_FLOAT_EQ(erd_wheel_pixels(0, 0, 0, 120).dy, 20);
  EXPECT_FLOAT_EQ(erd_wheel_pixels(0, 0, -240, 0).dx, -40);
  EXPECT_FLOAT_EQ(erd_wheel_pixels(3, 7, 0, 120).dy, 7);  // pixel deltas first

  const ErdViewport v{40, 60, 1.0f};
  struct Case {
    float dy, zoom;
  };
  // Each 20 px multiplies the zoom by 1.12, so 40 px give 1.12 * 1.12 = 1.2544 and -20 px give the
  // inverse. The horizontal delta of 5 must have no effect while zooming.
  for (const Case& c : std::vector<Case>{{20, 1.12f}, {40, 1.2544f}, {-20, 1 / 1.12f}}) {
    const ErdViewport z = erd_wheel(v, {5, c.dy}, true, false, 300, 200);
    EXPECT_NEAR(z.zoom, c.zoom, 1e-5);
    // The point under the pointer starts at 300 - 40 = 260 and 200 - 60 = 140, and has to stay
    // there.
    EXPECT_NEAR((300 - z.pan_x) / z.zoom, 260, 1e-3);
    EXPECT_NEAR((200 - z.pan_y) / z.zoom, 140, 1e-3);
  }
  const ErdViewport top{1, 2, 2.0f};
  EXPECT_EQ(erd_wheel(top, {0, 20}, true, false, 300, 200), top);

  // With the zoom flag off the deltas are added to the pan. The second flag turns a purely
  // vertical delta into a horizontal one, 40 + 20 = 60. When a horizontal delta is present, as in
  // the last case, both axes are used as they come.
  EXPECT_EQ(erd_wheel(v, {0, 20}, false, false, 0, 0), (ErdViewport{40, 80, 1}));
  EXPECT_EQ(erd_wheel(v, {0, 20}, false, true, 0, 0), (ErdViewport{60, 60, 1}));
  EXPECT_EQ(erd_wheel(v, {-8, 20}, false, true, 0, 0), (ErdViewport{32, 80, 1}));
}

TEST(ErdViewport, TransitionEasesOutAndEnds) {
  std::vector<ErdBox> boxes = {{0, 0, 10, 10}, {5, 5, 10, 10}};
  ErdViewport view{0, 0, 1};
  // Only one target is given for two boxes, to show that the lists may differ in length.
  const ErdAnimation a = erd_start_animation(boxes, view, {{100, 200}}, {50, 0, 0.5f}, 10.0);
  EXPECT_FALSE(erd_animation_step(a, 9.0, boxes, view));  // a clock before the start counts 0
  EXPECT_EQ(boxes[0], (ErdBox{0, 0, 10, 10}));
  // 0.13 s after the start the move is at half its time, and easing out has already covered 0.875
  // of the way: 87.5 of 100.
  EXPECT_FALSE(erd_animation_step(a, 10.13, boxes, view));
  EXPECT_NEAR(boxes[0].x, 87.5, 1e-3);  // 1 - 0.5^3
  EXPECT_NEAR(view.zoom, 1 - 0.5 * 0.875, 1e-5);
  EXPECT_EQ(boxes[1], (ErdBox{5, 5, 10, 10}));  // beyond the shorter list: not moved
  // Past the end the step returns true and sets the exact targets, which is why the checks below
  // compare for equality instead of nearness.
  EXPECT_TRUE(erd_animation_step(a, 10.3, boxes, view));
  EXPECT_EQ(boxes[0], (ErdBox{100, 200, 10, 10}));
  EXPECT_EQ(view, (ErdViewport{50, 0, 0.5f}));
}

TEST(ErdViewport, VisibleAreaAndDots) {
  // The canvas corner maps to 200 / 0.5 = 400 and 100 / 0.5 = 200, and a margin of 40 diagram
  // units is added on each side: 360, 160 and a width of 2000 + 80.
  const ErdRect area = erd_visible_area({-200, -100, 0.5f}, 1000, 600);
  EXPECT_FLOAT_EQ(area.x, 360);
  EXPECT_FLOAT_EQ(area.y, 160);
  EXPECT_FLOAT_EQ(area.w, 2080);
  EXPECT_TRUE(erd_box_meets({300, 100, 61, 61}, area));
  EXPECT_FALSE(erd_box_meets({300, 100, 60, 60}, area));  // touching edges do not meet
  // The area ends at 360 + 2080 = 2440, exactly where this box starts.
  EXPECT_FALSE(erd_box_meets({2440, 200, 10, 10}, area));
  // The spacing is 24 times the zoom, doubled while the dots would be too close. At 0.5 the 12
  // becomes 24; at 0.15 the 3.6 doubles twice to 14.4, which is wide enough to stay.
  for (auto [zoom, spacing] : std::vector<std::pair<float, float>>{
           {0.5f, 24}, {0.25f, 24}, {1.0f, 24}, {2.0f, 48}, {0.15f, 14.4f}})
    EXPECT_NEAR(erd_dot_spacing(zoom), spacing, 1e-4) << zoom;
}

TEST(ErdViewport, LinkSidesAndStates) {
  const std::vector<ErdTable> t = {{"a", {{"id", "int", true, false, true}}},
                                   {"b", {{"a_id", "int", false, true, false}}},
                                   {"c", {}}};
  // The first link runs from b to a, so its "from" end is on the second box. The other joins c to
  // itself.
  const std::vector<ErdEdge> e = {{{"a_id"}, {"id"}, 1, 0, true}, {{}, {}, 2, 2, false}};
  struct Case {
    float bx;
    float from_x, to_x, from_dir, to_dir;
  };
  // The gap is bx - 170, so 194 leaves exactly 24. In the last case b lies to the left and its
  // right edge is at -194 + 170 = -24. A direction of -1 leaves the box to the left, 1 to the
  // right.
  const std::vector<Case> cases = {
      {194, 194, 170, -1, 1},       // b right of a by exactly 24: left to right sides
      {193.9f, 363.9f, 170, 1, 1},  // closer: both ends on the right edges
      {-194, -24, 0, 1, -1},
  };
  for (const Case& c : cases) {
    const std::vector<ErdBox> boxes = {{0, 0, 170, 64}, {c.bx, 100, 170, 64}, {0, 300, 170, 64}};
    const auto links = erd_links(t, e, boxes, false, std::nullopt);
    ASSERT_EQ(links.size(), 2u);
    EXPECT_FLOAT_EQ(links[0].from_x, c.from_x) << c.bx;
    EXPECT_FLOAT_EQ(links[0].to_x, c.to_x) << c.bx;
    EXPECT_EQ(links[0].from_dir, c.from_dir) << c.bx;
    EXPECT_EQ(links[0].to_dir, c.to_dir) << c.bx;
    EXPECT_FLOAT_EQ(links[0].from_y, 100 + 38 + 11);
    EXPECT_FLOAT_EQ(links[0].to_y, 38 + 11);
    EXPECT_TRUE(links[0].optional);
    // The self-reference loops out of the right edge with handle 50.
    EXPECT_FLOAT_EQ(links[1].handle, 50);
    EXPECT_EQ(links[1].from_dir, 1);
  }
  // The gap between the boxes is 400 - 170 = 230 and the handle is half of it.
  const std::vector<ErdBox> boxes = {{0, 0, 170, 64}, {400, 0, 170, 64}, {0, 300, 170, 64}};
  EXPECT_FLOAT_EQ(erd_links(t, e, boxes, false, std::nullopt)[0].handle, 115);
  // The highlighted links come last.
  const auto lit = erd_links(t, e, boxes, false, std::size_t{0});
  // With table 0 selected the order no longer follows the edges: c's loop, which does not touch
  // it, comes first, and the link from b moves to the end.
  EXPECT_EQ(lit[0].state, ErdLinkState::Faded);
  EXPECT_EQ(lit[1].state, ErdLinkState::Highlighted);
  EXPECT_FLOAT_EQ(lit[1].from_x, 400);

  // The second argument is the selected table and the third the one asked about. Without a
  // selection nothing fades; otherwise the selected table and its direct neighbours keep their
  // full colour.
  EXPECT_FALSE(erd_faded(e, std::nullopt, 2));
  EXPECT_FALSE(erd_faded(e, 0, 1));
  EXPECT_TRUE(erd_faded(e, 0, 2));
  EXPECT_FALSE(erd_faded(e, 2, 2));
  // Gives the columns of the last-named table that take part in links with the other one,
  // whichever end of the link that table is on.
  EXPECT_EQ(erd_highlighted_columns(e, 0, 1), (std::vector<std::string>{"a_id"}));
  EXPECT_EQ(erd_highlighted_columns(e, 1, 0), (std::vector<std::string>{"id"}));
  EXPECT_TRUE(erd_highlighted_columns(e, 2, 0).empty());
}

}  // namespace
}  // namespace tavoln::db
