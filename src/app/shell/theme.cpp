// The two palettes and the mapping between theme mode, stored flags and palette.
#include "theme.h"

#include <algorithm>

namespace tavoln::ui {
namespace {

constexpr ThemeColor hex(std::uint32_t rgb, float alpha = 1.0f) {
  return ThemeColor{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                    static_cast<std::uint8_t>(rgb), alpha};
}

// Text slots (muted, accent, status colours) keep at least 4.5:1 over the backgrounds.
constexpr ThemePalette kDark = {
    hex(0x0F1014),        hex(0x15161B),        hex(0x1B1C22),         hex(0x111217),
    hex(0xFFFFFF, 0.05f), hex(0xFFFFFF, 0.08f), hex(0xFFFFFF, 0.018f), hex(0x23252C),
    hex(0x30323B),        hex(0x7B93FF, 0.75f), hex(0xE4E5EA),         hex(0x9A9CA7),
    hex(0x828592),        hex(0xFFFFFF),        hex(0x6D87FB),         hex(0x8198FF),
    hex(0x6D87FB, 0.16f), hex(0x6D87FB, 0.3f),  hex(0x4FD18B),         hex(0x4FD18B, 0.1f),
    hex(0xF2B84B),        hex(0xF2B84B, 0.16f), hex(0xF2706B),         hex(0xF2706B, 0.12f),
    hex(0xF2706B, 0.35f), hex(0x56B6F7),        hex(0x7A9FD8),         hex(0xF0A44B),
    hex(0xF2645A),        hex(0x4FD18B),        hex(0x3CCFC4),         hex(0xF2CF4B),
    hex(0xF29A4B),        hex(0xF2706B),        hex(0xF27BBD),         hex(0xA98BFF),
    hex(0x9A9CA7),        hex(0xC49BFF),        hex(0x6FC3F7),         hex(0x9FD89A),
    hex(0xF5B36E),        hex(0x5D616D),        hex(0xE8C47C),         hex(0x9A9CA7),
};

constexpr ThemePalette kLight = {
    hex(0xF3F4F7),         hex(0xFBFBFC),         hex(0xFFFFFF),         hex(0xFFFFFF),
    hex(0x000000, 0.045f), hex(0x000000, 0.075f), hex(0x000000, 0.022f), hex(0xE2E4EA),
    hex(0xD0D3DB),         hex(0x4D68EB, 0.7f),   hex(0x1B1D23),         hex(0x50545F),
    hex(0x696E7A),         hex(0xFFFFFF),         hex(0x4460EA),         hex(0x3E58D6),
    hex(0x4460EA, 0.12f),  hex(0x4460EA, 0.22f),  hex(0x187E4C),         hex(0x187E4C, 0.1f),
    hex(0x996310),         hex(0xF2B84B, 0.24f),  hex(0xCB352D),         hex(0xCB352D, 0.09f),
    hex(0xCB352D, 0.35f),  hex(0x2389D1),         hex(0x3B6CB5),         hex(0xCF7F15),
    hex(0xC9372C),         hex(0x1D955A),         hex(0x10978D),         hex(0xC29A08),
    hex(0xD8741A),         hex(0xD4433B),         hex(0xD44394),         hex(0x7656EC),
    hex(0x7A7F8B),         hex(0x8338E6),         hex(0x0A74B8),         hex(0x2A823A),
    hex(0xBD5F07),         hex(0x9A9FAB),         hex(0x9C6400),         hex(0x646976),
};

bool has(const std::vector<std::string>& flags, const char* flag) {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

}  // namespace

const ThemePalette& dark_palette() { return kDark; }
const ThemePalette& light_palette() { return kLight; }

ThemeMode theme_mode_from_flags(const std::vector<std::string>& flags) {
  if (has(flags, kThemeLightFlag)) return ThemeMode::Light;
  if (has(flags, kThemeDarkFlag)) return ThemeMode::Dark;
  return ThemeMode::System;
}

bool light_palette_for(ThemeMode mode, platform::Appearance appearance) {
  switch (mode) {
    case ThemeMode::Light: return true;
    case ThemeMode::Dark: return false;
    case ThemeMode::System: return appearance == platform::Appearance::Light;
  }
  return false;
}

}  // namespace tavoln::ui
