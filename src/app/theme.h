// Theme mode (follow the system, dark, light) and the two 44-colour palettes every view
// draws with. The process-wide mode and light-palette flag live in AppGlobals (app.h);
// this module holds the pure rules. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <QColor>

#include "platform/appearance.h"

namespace tavoln::ui {

enum class ThemeMode : int { System = 0, Dark = 1, Light = 2 };

inline constexpr const char* kThemeDarkFlag = "ui:theme-dark";
inline constexpr const char* kThemeLightFlag = "ui:theme-light";

// Palette slots, in stored order.
enum class ThemeRole : int {
  Background, Surface, RaisedSurface, SunkenSurface, HoverOverlay, PressedOverlay, FaintOverlay,
  Border, StrongBorder, TranslucentAccent, Text, SecondaryText, MutedText, TextOnAccent, Accent,
  AccentVariant, AccentSoft, AccentMedium, Success, SuccessSoft, Warning, WarningSoft, Danger,
  DangerSoft, DangerMedium, Sqlite, Postgres, Mysql, Redis, TagGreen, TagTeal, TagYellow,
  TagOrange, TagRed, TagPink, TagPurple, TagGray, HueViolet, HueSky, HueLeaf, HuePeach, HueSlate,
  HueSand, HueSteel,
};
inline constexpr int kThemeRoleCount = 44;

struct ThemeColor {
  std::uint8_t r = 0, g = 0, b = 0;
  float alpha = 1.0f;
  QColor to_qcolor() const { return QColor(r, g, b, qRound(alpha * 255.0f)); }
  bool operator==(const ThemeColor&) const = default;
};

using ThemePalette = std::array<ThemeColor, kThemeRoleCount>;

const ThemePalette& dark_palette();
const ThemePalette& light_palette();
inline const ThemeColor& palette_color(const ThemePalette& p, ThemeRole role) {
  return p[static_cast<size_t>(role)];
}

// The mode the stored flags mean; "ui:theme-light" wins when both are stored.
ThemeMode theme_mode_from_flags(const std::vector<std::string>& flags);
// Whether `mode` draws the light palette under the given system appearance.
bool light_palette_for(ThemeMode mode, platform::Appearance appearance);

}  // namespace tavoln::ui
