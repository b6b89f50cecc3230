// The onboarding's motion curves: the welcome logo, rings, sparkles and text entrances, the
// page slide and the progress dot, each a pure function of an animation's progress t in 0..1
// (repeating ones take any t and wrap it). Called by the onboarding widgets on every frame;
// pure, safe on any thread.
#pragma once

#include <array>

namespace tavoln::ui::motion {

// Durations in seconds.
inline constexpr double kLogoSeconds = 0.9;
inline constexpr double kRingSeconds = 2.4;
inline constexpr double kSparkleSeconds = 1.8;
inline constexpr double kRevealSeconds = 1.4;
inline constexpr double kPageSeconds = 0.42;
inline constexpr double kDotSeconds = 0.3;

inline constexpr double kLogoSize = 96.0;
inline constexpr double kCornerRatio = 0.27;

struct Sparkle {
  double x, y, phase;
};
inline constexpr std::array<Sparkle, 4> kSparkles = {
    {{-120, -40, 0.0}, {110, -60, 0.3}, {130, 50, 0.6}, {-110, 70, 0.85}}};

// The rings pulse this many times, then rest; the sparkles keep twinkling.
inline constexpr double kRingPulses = 2;
// After this the welcome stage only twinkles: its frames come at a low rate.
inline constexpr double kStageSettleSeconds = kRingPulses * kRingSeconds;

// Delays of the title, the subtitle and the start button, as fractions of the reveal.
inline constexpr std::array<double, 3> kRevealDelays = {0.25, 0.40, 0.55};

struct Look {
  double size = 0;     // px (width and height)
  double opacity = 0;  // 0..1
};

// The logo tile: an ease-out that overshoots 96 px and settles there; fades in by t = 0.5.
Look logo_look(double t);
// Ring 0 or 1 at the ring animation's t: grows from 96 to 186 px while fading out.
Look ring_look(int ring, double t);
// Whether ring 0 or 1 still shows `elapsed` seconds in: each ends its last pulse faded out.
bool ring_shown(int ring, double elapsed);
// A sparkle's opacity: a triangle over one period, shifted by its phase.
double sparkle_opacity(double phase, double t);

struct Shift {
  double dx = 0, dy = 0;  // px from the element's place
  double opacity = 1;
};
// A welcome text entering after `delay`: 18 px low and invisible before it.
Shift reveal_shift(double delay, double t);
// The page slide: from 40 px right, fading in; the welcome page is never moved.
Shift page_shift(bool welcome, double t);
// The current dot's width: 6 px growing to 24 px.
double dot_width(double t);

// Progress of an animation `seconds` long after `elapsed` seconds: clamped, or wrapped when
// it repeats.
double progress(double elapsed, double seconds, bool repeating);

}  // namespace tavoln::ui::motion
