// The ER diagram's viewport maths: the pan and zoom that map diagram units to canvas pixels,
// zooming about a point, fitting the boxes, wheel steps, the eased transition, what is visible,
// and the geometry of the links with their highlight state. Used by the diagram tab's model and
// canvas; pure, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/erd/erd_graph.h"
#include "db/erd/erd_layout.h"

namespace tavoln::db {

inline constexpr float kErdMinZoom = 0.15f;
inline constexpr float kErdMaxZoom = 2.0f;
inline constexpr float kErdDetailZoom = 0.45f;   // rows show text and icons from here up
inline constexpr float kErdZoomStep = 1.2f;      // buttons and keys
inline constexpr double kErdAnimationSeconds = 0.26;

// A diagram point p is drawn at canvas pixel pan + zoom * p.
struct ErdViewport {
  float pan_x = 0, pan_y = 0;
  float zoom = 1.0f;
  bool operator==(const ErdViewport&) const = default;
};

// Within kErdMinZoom..kErdMaxZoom (the lower bound applied first).
float erd_clamp_zoom(float zoom);

// Zoom by `factor` keeping the diagram point under canvas pixel (px, py) in place.
ErdViewport erd_zoom_about(const ErdViewport& v, float factor, float px, float py);

// The view that shows every box centred in a canvas of w x h, never above zoom 1; none without
// boxes or before the canvas has a size.
std::optional<ErdViewport> erd_fit(const std::vector<ErdBox>& boxes, float w, float h);

// A wheel event in pixels: the pixel delta when the device gives one, else the angle delta at
// 20 px per line (120 units).
struct ErdWheel {
  float dx = 0, dy = 0;
};
ErdWheel erd_wheel_pixels(int pixel_x, int pixel_y, int angle_x, int angle_y);
// Ctrl+wheel: zoom by 1.12 per 20 px about the pointer; else pan (Shift turns a purely vertical
// wheel into a horizontal one).
ErdViewport erd_wheel(const ErdViewport& v, ErdWheel delta, bool ctrl, bool shift, float px,
                      float py);

// A running transition of box positions, pan and zoom.
struct ErdAnimation {
  std::vector<ErdPoint> from, to;
  double start = 0;  // seconds on the caller's monotonic clock
  ErdViewport from_view, to_view;
};
ErdAnimation erd_start_animation(const std::vector<ErdBox>& boxes, const ErdViewport& view,
                                 std::vector<ErdPoint> to, const ErdViewport& to_view, double now);
// Moves the boxes and the view to where the transition is at `now`; true when it has ended.
bool erd_animation_step(const ErdAnimation& a, double now, std::vector<ErdBox>& boxes,
                        ErdViewport& view);

// The visible part of the diagram, in diagram units, with a 40-unit margin.
struct ErdRect {
  float x = 0, y = 0, w = 0, h = 0;
};
ErdRect erd_visible_area(const ErdViewport& v, float canvas_w, float canvas_h);
bool erd_box_meets(const ErdBox& b, const ErdRect& area);

// Spacing of the background dots in pixels: 24 * zoom, doubled until at least 14.
float erd_dot_spacing(float zoom);

enum class ErdLinkState : std::uint8_t { Normal = 0, Highlighted = 1, Faded = 2 };

struct ErdLink {
  float from_x = 0, from_y = 0, to_x = 0, to_y = 0;
  float from_dir = 1, to_dir = 1;  // +1 right side, -1 left side
  float handle = 0;
  ErdLinkState state = ErdLinkState::Normal;
  bool optional = false;
};

// The links of a frame, highlighted ones last; `highlight` is the hovered, else the selected
// table.
std::vector<ErdLink> erd_links(const std::vector<ErdTable>& tables,
                               const std::vector<ErdEdge>& edges, const std::vector<ErdBox>& boxes,
                               bool keys_only, std::optional<std::size_t> highlight);

// Whether box i is faded: another table is selected and no link joins the two.
bool erd_faded(const std::vector<ErdEdge>& edges, std::optional<std::size_t> selected,
               std::size_t i);

// The columns of table i that the links of the highlight table touch.
std::vector<std::string> erd_highlighted_columns(const std::vector<ErdEdge>& edges,
                                                 std::optional<std::size_t> highlight,
                                                 std::size_t i);

}  // namespace tavoln::db
