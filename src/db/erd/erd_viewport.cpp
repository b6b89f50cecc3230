// Pan, zoom, fit, wheel, transition and link geometry of the diagram.
#include "db/erd/erd_viewport.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavoln::db {
namespace {

constexpr float kFitMargin = 96.0f;  // 48 px free on each side of the tighter axis
constexpr float kWheelZoomBase = 1.12f;
constexpr float kWheelLinePixels = 20.0f;
constexpr float kCullMargin = 40.0f;
constexpr float kLinkGap = 24.0f;

}  // namespace

// The lower bound is applied first, then the upper: 0.1 becomes 0.15 and 2.4 becomes 2.
float erd_clamp_zoom(float zoom) { return std::min(std::max(zoom, kErdMinZoom), kErdMaxZoom); }

ErdViewport erd_zoom_about(const ErdViewport& v, float factor, float px, float py) {
  // The pan below uses the clamped zoom, not the requested one. At zoom 2 a factor of 1.2 leaves
  // z1 at 2, so the pan stays where it was instead of drifting.
  const float z1 = erd_clamp_zoom(factor * v.zoom);
  // (px - pan) / zoom is the diagram point under the pixel, and the new pan puts it back there.
  // With pan 0, zoom 1, px 100 and z1 2, the pan becomes 100 - 200 = -100.
  return {px - z1 * (px - v.pan_x) / v.zoom, py - z1 * (py - v.pan_y) / v.zoom, z1};
}

std::optional<ErdViewport> erd_fit(const std::vector<ErdBox>& boxes, float w, float h) {
  if (boxes.empty()) return std::nullopt;
  // The bounds start inverted, so a side for which no box gave a usable number stays infinite and
  // the isfinite test below rejects it.
  float x0 = std::numeric_limits<float>::infinity(), y0 = x0;
  float x1 = -std::numeric_limits<float>::infinity(), y1 = x1;
  for (const ErdBox& b : boxes) {
    if (!std::isnan(b.x)) x0 = std::min(x0, b.x);
    if (!std::isnan(b.y)) y0 = std::min(y0, b.y);
    if (!std::isnan(b.x + b.w)) x1 = std::max(x1, b.x + b.w);
    if (!std::isnan(b.y + b.h)) y1 = std::max(y1, b.y + b.h);
  }
  // Written as a negated comparison so that a NaN size is refused along with zero and negative
  // ones.
  if (!(w > 0) || !(h > 0)) return std::nullopt;
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
    return std::nullopt;
  const float bw = x1 - x0, bh = y1 - y0;
  // The tighter axis decides: 2000 units in a canvas 1096 px wide give (1096 - 96) / 2000 = 0.5.
  // At the lower bound a very large diagram can still overflow the canvas.
  const float z =
      std::clamp(std::min((w - kFitMargin) / bw, (h - kFitMargin) / bh), kErdMinZoom, 1.0f);
  // bw / 2 + x0 is the centre of the boxes, moved to the centre of the canvas. In the example
  // above, with x0 = 0, pan_x is 548 - 1000 * 0.5 = 48.
  return ErdViewport{w / 2 - (bw / 2 + x0) * z, h / 2 - (bh / 2 + y0) * z, z};
}

ErdWheel erd_wheel_pixels(int pixel_x, int pixel_y, int angle_x, int angle_y) {
  if (pixel_x != 0 || pixel_y != 0) return {float(pixel_x), float(pixel_y)};
  return {float(angle_x) / 120.0f * kWheelLinePixels, float(angle_y) / 120.0f * kWheelLinePixels};
}

ErdViewport erd_wheel(const ErdViewport& v, ErdWheel delta, bool ctrl, bool shift, float px,
                      float py) {
  if (ctrl) {
    // As a power, opposite steps cancel and small ones add up: two deltas of 10 px zoom as much as
    // one of 20, a factor of 1.12.
    const float f = std::pow(kWheelZoomBase, delta.dy / kWheelLinePixels);
    return erd_zoom_about(v, f, px, py);
  }
  if (shift && delta.dx == 0) delta = {delta.dy, 0};
  return {v.pan_x + delta.dx, v.pan_y + delta.dy, v.zoom};
}

ErdAnimation erd_start_animation(const std::vector<ErdBox>& boxes, const ErdViewport& view,
                                 std::vector<ErdPoint> to, const ErdViewport& to_view, double now) {
  ErdAnimation a;
  a.from.reserve(boxes.size());
  for (const ErdBox& b : boxes) a.from.push_back({b.x, b.y});
  a.to = std::move(to);
  a.start = now;
  a.from_view = view;
  a.to_view = to_view;
  return a;
}

bool erd_animation_step(const ErdAnimation& a, double now, std::vector<ErdBox>& boxes,
                        ErdViewport& view) {
  // A `now` before the start counts as no time elapsed.
  const double t = std::max(0.0, now - a.start) / kErdAnimationSeconds;
  const double u = std::min(t, 1.0);
  // Cubic ease-out, fast at first: at half the time e is already 1 - 0.125 = 0.875.
  const auto e = float(1.0 - std::pow(1.0 - u, 3.0));
  // Positions are paired by index, so boxes past the shortest list stay where they are.
  const std::size_t n = std::min({boxes.size(), a.from.size(), a.to.size()});
  for (std::size_t i = 0; i < n; ++i) {
    // Interpolated from the stored start, not from the box's current place, so late or repeated
    // frames add no error.
    boxes[i].x = a.from[i].x + (a.to[i].x - a.from[i].x) * e;
    boxes[i].y = a.from[i].y + (a.to[i].y - a.from[i].y) * e;
  }
  view.pan_x = a.from_view.pan_x + (a.to_view.pan_x - a.from_view.pan_x) * e;
  view.pan_y = a.from_view.pan_y + (a.to_view.pan_y - a.from_view.pan_y) * e;
  view.zoom = a.from_view.zoom + (a.to_view.zoom - a.from_view.zoom) * e;
  return u >= 1.0;
}

ErdRect erd_visible_area(const ErdViewport& v, float canvas_w, float canvas_h) {
  // Inverts pan + zoom * p at pixel 0. With pan -200 and zoom 0.5 the left edge is 400 - 40 = 360;
  // the size takes the margin twice, once per side.
  return {-v.pan_x / v.zoom - kCullMargin, -v.pan_y / v.zoom - kCullMargin,
          canvas_w / v.zoom + 2 * kCullMargin, canvas_h / v.zoom + 2 * kCullMargin};
}

bool erd_box_meets(const ErdBox& b, const ErdRect& a) {
  return b.x < a.x + a.w && b.x + b.w > a.x && b.y < a.y + a.h && b.y + b.h > a.y;
}

float erd_dot_spacing(float zoom) {
  float s = 24.0f * zoom;
  // Doubling zero or a negative value would never reach 14, so the loop below needs a positive
  // start. Zoom 0.15 goes 3.6, 7.2, 14.4.
  if (!(s > 0)) return 14.0f;
  while (s < 14.0f) s *= 2;
  return s;
}

std::vector<ErdLink> erd_links(const std::vector<ErdTable>& tables,
                               const std::vector<ErdEdge>& edges, const std::vector<ErdBox>& boxes,
                               bool keys_only, std::optional<std::size_t> highlight) {
  std::vector<ErdLink> plain, lit;
  const std::size_t n = std::min(tables.size(), boxes.size());
  for (const ErdEdge& e : edges) {
    // An edge whose table has no box is skipped, which keeps the indexing below in range.
    if (e.from >= n || e.to >= n) continue;
    const ErdBox& a = boxes[e.from];
    const ErdBox& b = boxes[e.to];
    ErdLink l;
    l.from_y = erd_column_anchor_y(tables[e.from], a.y, keys_only, e.from_columns);
    l.to_y = erd_column_anchor_y(tables[e.to], b.y, keys_only, e.to_columns);
    if (e.from != e.to && b.x >= a.x + a.w + kLinkGap) {
      l.from_x = a.x + a.w;
      l.from_dir = 1;
      l.to_x = b.x;
      l.to_dir = -1;
      l.handle = std::clamp(std::abs(l.to_x - l.from_x) / 2, 40.0f, 160.0f);
    } else if (e.from != e.to && a.x >= b.x + b.w + kLinkGap) {
      l.from_x = a.x;
      l.from_dir = -1;
      l.to_x = b.x + b.w;
      l.to_dir = 1;
      l.handle = std::clamp(std::abs(l.to_x - l.from_x) / 2, 40.0f, 160.0f);
    } else {
      // Self links and boxes without a wide enough gap between them leave and enter on the right.
      // The handle grows with the distance between the two right edges; for a self link it is 50.
      l.from_x = a.x + a.w;
      l.to_x = b.x + b.w;
      l.from_dir = l.to_dir = 1;
      l.handle = std::abs(l.from_x - l.to_x) + 50;
    }
    l.optional = e.optional;
    if (highlight) {
      const bool touches = e.from == *highlight || e.to == *highlight;
      l.state = touches ? ErdLinkState::Highlighted : ErdLinkState::Faded;
    }
    (l.state == ErdLinkState::Highlighted ? lit : plain).push_back(l);
  }
  plain.insert(plain.end(), lit.begin(), lit.end());
  return plain;
}

bool erd_faded(const std::vector<ErdEdge>& edges, std::optional<std::size_t> selected,
               std::size_t i) {
  // The selected box itself stays unfaded even when it has no links.
  if (!selected || *selected == i) return false;
  return std::none_of(edges.begin(), edges.end(), [&](const ErdEdge& e) {
    return (e.from == *selected && e.to == i) || (e.from == i && e.to == *selected);
  });
}

std::vector<std::string> erd_highlighted_columns(const std::vector<ErdEdge>& edges,
                                                 std::optional<std::size_t> highlight,
                                                 std::size_t i) {
  std::vector<std::string> out;
  if (!highlight) return out;
  for (const ErdEdge& e : edges) {
    if (e.from != *highlight && e.to != *highlight) continue;
    // Both tests can hold for a self link, which then adds both column lists. Columns shared by
    // several links appear more than once.
    if (e.from == i) out.insert(out.end(), e.from_columns.begin(), e.from_columns.end());
    if (e.to == i) out.insert(out.end(), e.to_columns.begin(), e.to_columns.end());
  }
  return out;
}

}  // namespace tavoln::db
