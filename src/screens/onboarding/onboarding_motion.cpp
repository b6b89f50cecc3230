// The onboarding's motion curves.
#include "screens/onboarding/onboarding_motion.h"

#include <algorithm>
#include <cmath>

namespace tavoln::ui::motion {
namespace {

// Pure curves that turn time into sizes, offsets and opacities, with no state kept between calls.
// progress() turns elapsed seconds into the fraction that the curves taking t work on.
double fract(double v) { return v - std::floor(v); }
double ease_out_cubic(double x) { return 1.0 - std::pow(1.0 - x, 3); }

}  // namespace

Look logo_look(double t) {
  const double p = std::clamp(t, 0.0, 1.0);
  const double c = p - 1.0;
  // Starts at 0, rises past 1 and settles back on it: p = 0.6 gives about 1.10.
  const double e = 1.0 + 2.70158 * c * c * c + 1.70158 * c * c;
  return {std::max(e, 0.0) * kLogoSize, std::min(2.0 * p, 1.0)};
}

Look ring_look(int ring, double t) {
  // Ring 1 runs half a cycle ahead of ring 0: at t = 0 its b is 0.5, so its opacity is 0.275.
  const double b = 1.0 - fract(0.5 * ring + t);
  return {kLogoSize + 90.0 * (1.0 - b * b * b), 0.55 * b};
}

bool ring_shown(int ring, double elapsed) {
  return 0.5 * ring + std::max(elapsed, 0.0) / kRingSeconds < kRingPulses;
}

double sparkle_opacity(double phase, double t) {
  return 1.0 - std::abs(2.0 * fract(t + phase) - 1.0);
}

Shift reveal_shift(double delay, double t) {
  // With a delay of 0.2 the move runs from t = 0.2 to 0.65.
  const double x = std::clamp((t - delay) / 0.45, 0.0, 1.0);
  const double e = ease_out_cubic(x);
  return {0, (1.0 - e) * 18.0, e};
}

Shift page_shift(bool welcome, double t) {
  if (welcome) return {};
  const double e = ease_out_cubic(std::clamp(t, 0.0, 1.0));
  return {(1.0 - e) * 40.0, 0, e};
}

double dot_width(double t) { return 6.0 + 18.0 * ease_out_cubic(std::clamp(t, 0.0, 1.0)); }

double progress(double elapsed, double seconds, bool repeating) {
  const double t = std::max(elapsed, 0.0) / seconds;
  return repeating ? fract(t) : std::min(t, 1.0);
}

}  // namespace tavoln::ui::motion
