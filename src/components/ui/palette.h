// The palette type every kit view draws with: the 44 colour slots (ThemeRole) and a palette
// holding one colour per slot. The kit defines the slots; the shell defines the concrete
// dark and light palettes (app/theme.h) and tells the kit which one is drawn (kit_env.h).
// Plain values; safe on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <QColor>

namespace tavoln::ui {

// Palette slots, in stored order.
enum class ThemeRole : int {
  Background,
  Surface,
  RaisedSurface,
  SunkenSurface,
  HoverOverlay,
  PressedOverlay,
  FaintOverlay,
  Border,
  StrongBorder,
  TranslucentAccent,
  Text,
  SecondaryText,
  MutedText,
  TextOnAccent,
  Accent,
  AccentVariant,
  AccentSoft,
  AccentMedium,
  Success,
  SuccessSoft,
  Warning,
  WarningSoft,
  Danger,
  DangerSoft,
  DangerMedium,
  Sqlite,
  Postgres,
  Mysql,
  Redis,
  TagGreen,
  TagTeal,
  TagYellow,
  TagOrange,
  TagRed,
  TagPink,
  TagPurple,
  TagGray,
  HueViolet,
  HueSky,
  HueLeaf,
  HuePeach,
  HueSlate,
  HueSand,
  HueSteel,
};
inline constexpr int kThemeRoleCount = 44;

struct ThemeColor {
  std::uint8_t r = 0, g = 0, b = 0;
  float alpha = 1.0f;
  QColor to_qcolor() const { return QColor(r, g, b, qRound(alpha * 255.0f)); }
  bool operator==(const ThemeColor&) const = default;
};

using ThemePalette = std::array<ThemeColor, kThemeRoleCount>;

// Which palette the windows draw with: the desktop's choice, or one fixed by the user.
enum class ThemeMode : int { System = 0, Dark = 1, Light = 2 };

inline const ThemeColor& palette_color(const ThemePalette& p, ThemeRole role) {
  return p[static_cast<std::size_t>(role)];
}

}  // namespace tavoln::ui
