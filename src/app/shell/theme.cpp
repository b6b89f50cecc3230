// The two palettes and the mapping between theme mode, stored flags and palette.
#include "theme.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace tavoln::ui {
namespace {

// Builds the dark and light palettes as compile-time constants and holds the rules that choose
// between them. Each palette is written as role and colour pairs, which palette_of places by role
// number, so palette_color can index the result directly. At run time the stored flags become a
// mode, and the mode with the system appearance becomes a yes or no for light. Start-up takes both
// steps in that order. Nothing here changes after compilation, and the functions keep no state.
constexpr ThemeColor hex(std::uint32_t rgb, float alpha = 1.0f) {
  // The casts keep the low eight bits of each shift. 0x6D87FB >> 8 is 0x6D87, which narrows to
  // 0x87, so the colour comes out as 109, 135, 251.
  return ThemeColor{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                    static_cast<std::uint8_t>(rgb), alpha};
}

struct Slot {
  // The default is 44, one past the last role. When fewer than 44 entries are written, the rest of
  // the array takes this value and palette_of rejects it; a default of 0 would pass for
  // Background.
  ThemeRole role = static_cast<ThemeRole>(kThemeRoleCount);  // an entry left out
  ThemeColor color;
};

// The palette from one entry per role, in any order; a role missing or given twice does not
// compile.
consteval ThemePalette palette_of(const std::array<Slot, kThemeRoleCount>& entries) {
  ThemePalette palette{};
  std::array<bool, kThemeRoleCount> set{};
  for (const Slot& slot : entries) {
    const auto i = static_cast<std::size_t>(slot.role);
    // This runs only during compilation, where reaching a throw is a compile error. The check also
    // has to come before set[i] and palette[i], which a role of 44 would index out of range.
    if (i >= set.size()) throw "palette role left out";
    if (set[i]) throw "palette role given twice";
    set[i] = true;
    palette[i] = slot.color;
  }
  // There are 44 entries, all in range and none repeated, so every role has been filled and no
  // default black is left in the palette.
  return palette;
}

// Text slots (muted, accent, status colours) keep at least 4.5:1 over the backgrounds.
constexpr ThemePalette kDark = palette_of({{
    {ThemeRole::Background, hex(0x0F1014)},
    {ThemeRole::Surface, hex(0x15161B)},
    {ThemeRole::RaisedSurface, hex(0x1B1C22)},
    {ThemeRole::SunkenSurface, hex(0x111217)},
    {ThemeRole::HoverOverlay, hex(0xFFFFFF, 0.05f)},
    {ThemeRole::PressedOverlay, hex(0xFFFFFF, 0.08f)},
    {ThemeRole::FaintOverlay, hex(0xFFFFFF, 0.018f)},
    {ThemeRole::Border, hex(0x23252C)},
    {ThemeRole::StrongBorder, hex(0x30323B)},
    {ThemeRole::TranslucentAccent, hex(0x7B93FF, 0.75f)},
    {ThemeRole::Text, hex(0xE4E5EA)},
    {ThemeRole::SecondaryText, hex(0x9A9CA7)},
    {ThemeRole::MutedText, hex(0x828592)},
    {ThemeRole::TextOnAccent, hex(0xFFFFFF)},
    {ThemeRole::Accent, hex(0x6D87FB)},
    {ThemeRole::AccentVariant, hex(0x8198FF)},
    {ThemeRole::AccentSoft, hex(0x6D87FB, 0.16f)},
    {ThemeRole::AccentMedium, hex(0x6D87FB, 0.3f)},
    {ThemeRole::Success, hex(0x4FD18B)},
    {ThemeRole::SuccessSoft, hex(0x4FD18B, 0.1f)},
    {ThemeRole::Warning, hex(0xF2B84B)},
    {ThemeRole::WarningSoft, hex(0xF2B84B, 0.16f)},
    {ThemeRole::Danger, hex(0xF2706B)},
    {ThemeRole::DangerSoft, hex(0xF2706B, 0.12f)},
    {ThemeRole::DangerMedium, hex(0xF2706B, 0.35f)},
    {ThemeRole::Sqlite, hex(0x56B6F7)},
    {ThemeRole::Postgres, hex(0x7A9FD8)},
    {ThemeRole::Mysql, hex(0xF0A44B)},
    {ThemeRole::Redis, hex(0xF2645A)},
    {ThemeRole::TagGreen, hex(0x4FD18B)},
    {ThemeRole::TagTeal, hex(0x3CCFC4)},
    {ThemeRole::TagYellow, hex(0xF2CF4B)},
    {ThemeRole::TagOrange, hex(0xF29A4B)},
    {ThemeRole::TagRed, hex(0xF2706B)},
    {ThemeRole::TagPink, hex(0xF27BBD)},
    {ThemeRole::TagPurple, hex(0xA98BFF)},
    {ThemeRole::TagGray, hex(0x9A9CA7)},
    {ThemeRole::HueViolet, hex(0xC49BFF)},
    {ThemeRole::HueSky, hex(0x6FC3F7)},
    {ThemeRole::HueLeaf, hex(0x9FD89A)},
    {ThemeRole::HuePeach, hex(0xF5B36E)},
    {ThemeRole::HueSlate, hex(0x5D616D)},
    {ThemeRole::HueSand, hex(0xE8C47C)},
    {ThemeRole::HueSteel, hex(0x9A9CA7)},
}});

// Overlays are translucent black here and white in the dark palette, so they darken light surfaces
// and lighten dark ones. WarningSoft keeps the dark palette's amber tint, not a tint of this
// palette's own Warning, so changing Warning does not change it.
constexpr ThemePalette kLight = palette_of({{
    {ThemeRole::Background, hex(0xF3F4F7)},
    {ThemeRole::Surface, hex(0xFBFBFC)},
    {ThemeRole::RaisedSurface, hex(0xFFFFFF)},
    {ThemeRole::SunkenSurface, hex(0xFFFFFF)},
    {ThemeRole::HoverOverlay, hex(0x000000, 0.045f)},
    {ThemeRole::PressedOverlay, hex(0x000000, 0.075f)},
    {ThemeRole::FaintOverlay, hex(0x000000, 0.022f)},
    {ThemeRole::Border, hex(0xE2E4EA)},
    {ThemeRole::StrongBorder, hex(0xD0D3DB)},
    {ThemeRole::TranslucentAccent, hex(0x4D68EB, 0.7f)},
    {ThemeRole::Text, hex(0x1B1D23)},
    {ThemeRole::SecondaryText, hex(0x50545F)},
    {ThemeRole::MutedText, hex(0x696E7A)},
    {ThemeRole::TextOnAccent, hex(0xFFFFFF)},
    {ThemeRole::Accent, hex(0x4460EA)},
    {ThemeRole::AccentVariant, hex(0x3E58D6)},
    {ThemeRole::AccentSoft, hex(0x4460EA, 0.12f)},
    {ThemeRole::AccentMedium, hex(0x4460EA, 0.22f)},
    {ThemeRole::Success, hex(0x187E4C)},
    {ThemeRole::SuccessSoft, hex(0x187E4C, 0.1f)},
    {ThemeRole::Warning, hex(0x996310)},
    {ThemeRole::WarningSoft, hex(0xF2B84B, 0.24f)},
    {ThemeRole::Danger, hex(0xCB352D)},
    {ThemeRole::DangerSoft, hex(0xCB352D, 0.09f)},
    {ThemeRole::DangerMedium, hex(0xCB352D, 0.35f)},
    {ThemeRole::Sqlite, hex(0x2389D1)},
    {ThemeRole::Postgres, hex(0x3B6CB5)},
    {ThemeRole::Mysql, hex(0xCF7F15)},
    {ThemeRole::Redis, hex(0xC9372C)},
    {ThemeRole::TagGreen, hex(0x1D955A)},
    {ThemeRole::TagTeal, hex(0x10978D)},
    {ThemeRole::TagYellow, hex(0xC29A08)},
    {ThemeRole::TagOrange, hex(0xD8741A)},
    {ThemeRole::TagRed, hex(0xD4433B)},
    {ThemeRole::TagPink, hex(0xD44394)},
    {ThemeRole::TagPurple, hex(0x7656EC)},
    {ThemeRole::TagGray, hex(0x7A7F8B)},
    {ThemeRole::HueViolet, hex(0x8338E6)},
    {ThemeRole::HueSky, hex(0x0A74B8)},
    {ThemeRole::HueLeaf, hex(0x2A823A)},
    {ThemeRole::HuePeach, hex(0xBD5F07)},
    {ThemeRole::HueSlate, hex(0x9A9FAB)},
    {ThemeRole::HueSand, hex(0x9C6400)},
    {ThemeRole::HueSteel, hex(0x646976)},
}});

// Matches the whole flag exactly, case included. The list also serves other flags, so unrelated
// entries are passed over.
bool has(const std::vector<std::string>& flags, const char* flag) {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

}  // namespace

const ThemePalette& dark_palette() { return kDark; }
const ThemePalette& light_palette() { return kLight; }

ThemeMode theme_mode_from_flags(const std::vector<std::string>& flags) {
  // The order settles the case where both flags are stored: light is tested first and wins. An
  // empty list, or one with neither flag, means follow the system.
  if (has(flags, kThemeLightFlag)) return ThemeMode::Light;
  if (has(flags, kThemeDarkFlag)) return ThemeMode::Dark;
  return ThemeMode::System;
}

// An explicit mode ignores `appearance`. Start-up relies on this: it passes Dark before the system
// has answered, which affects only System mode.
bool light_palette_for(ThemeMode mode, platform::Appearance appearance) {
  switch (mode) {
    case ThemeMode::Light: return true;
    case ThemeMode::Dark: return false;
    case ThemeMode::System: return appearance == platform::Appearance::Light;
  }
  // Reached only if `mode` holds a number outside the three enumerators; such a value draws dark.
  return false;
}

}  // namespace tavoln::ui
