// Theme mode from the stored flags, the palette a mode draws, and the two palettes.
#include "app/shell/theme.h"
#include "components/ui/style.h"

#include <set>

#include <gtest/gtest.h>

namespace tavoln::ui {
namespace {

// Checks the path from stored flags to a mode, and from a mode plus the desktop's appearance to
// the light or dark palette. The remaining tests inspect the two palettes themselves: that they
// are filled, that chosen colours have exact values and that text has enough contrast. The
// functions are called directly, with no window or globals, so the tests do not depend on each
// other.
TEST(Theme, StoredFlagsGiveTheModeLightWinning) {
  struct Case {
    std::vector<std::string> flags;
    ThemeMode mode;
  } cases[] = {
      {{}, ThemeMode::System},
      {{"grupo", "ui:theme-dark"}, ThemeMode::Dark},
      {{"ui:theme-light"}, ThemeMode::Light},
      {{"ui:theme-dark", "ui:theme-light"}, ThemeMode::Light},
      {{"ui:theme-Dark"}, ThemeMode::System},
  };
  // Unrelated entries are skipped and case matters, so "ui:theme-Dark" counts as no flag and
  // leaves System mode. If both flags are present, light wins whatever the order.
  for (const Case& c : cases) EXPECT_EQ(theme_mode_from_flags(c.flags), c.mode);
}

TEST(Theme, SystemModeFollowsTheAppearanceOthersIgnoreIt) {
  using platform::Appearance;
  EXPECT_TRUE(light_palette_for(ThemeMode::System, Appearance::Light));
  EXPECT_FALSE(light_palette_for(ThemeMode::System, Appearance::Dark));
  EXPECT_TRUE(light_palette_for(ThemeMode::Light, Appearance::Dark));
  EXPECT_FALSE(light_palette_for(ThemeMode::Dark, Appearance::Light));
  EXPECT_EQ(platform::appearance_from_color_scheme(2), Appearance::Light);
  EXPECT_EQ(platform::appearance_from_color_scheme(1), Appearance::Dark);
  // Only 2 gives the light appearance here; 0 falls back to dark just as 1 does.
  EXPECT_EQ(platform::appearance_from_color_scheme(0), Appearance::Dark);
}

TEST(Theme, BothPalettesFillAllFortyFourRoles) {
  for (const ThemePalette* p : {&dark_palette(), &light_palette()}) {
    // A new role changes this count, and the assertion stops the test before the slots are
    // checked.
    ASSERT_EQ(p->size(), 44u);
    // An unfilled slot would be transparent black; only the overlays are translucent.
    for (size_t i = 0; i < p->size(); ++i) {
      EXPECT_GT((*p)[i].alpha, 0.0f) << i;
    }
  }
  EXPECT_NE(dark_palette(), light_palette());
}

TEST(Theme, PaletteSpotChecks) {
  auto dark = [](ThemeRole r) { return palette_color(dark_palette(), r); };
  auto light = [](ThemeRole r) { return palette_color(light_palette(), r); };
  EXPECT_EQ(dark(ThemeRole::Background), (ThemeColor{0x0F, 0x10, 0x14, 1.0f}));
  EXPECT_EQ(light(ThemeRole::Background), (ThemeColor{0xF3, 0xF4, 0xF7, 1.0f}));
  // The overlay is faint white on the dark theme and faint black on the light one, so it shifts
  // whatever lies beneath it.
  EXPECT_EQ(dark(ThemeRole::HoverOverlay), (ThemeColor{0xFF, 0xFF, 0xFF, 0.05f}));
  EXPECT_EQ(light(ThemeRole::HoverOverlay), (ThemeColor{0, 0, 0, 0.045f}));
  // The light warning-soft colour is the dark warning colour, not the light one.
  EXPECT_EQ(light(ThemeRole::WarningSoft), (ThemeColor{0xF2, 0xB8, 0x4B, 0.24f}));
  EXPECT_EQ(dark(ThemeRole::Redis), (ThemeColor{0xF2, 0x64, 0x5A, 1.0f}));
  EXPECT_EQ(light(ThemeRole::HueSteel), (ThemeColor{0x64, 0x69, 0x76, 1.0f}));
  EXPECT_EQ(dark(ThemeRole::TagGray), (ThemeColor{0x9A, 0x9C, 0xA7, 1.0f}));
  // Opacity becomes an integer from 0 to 255: 0.75 times 255 is 191.25, which rounds to 191.
  EXPECT_EQ(dark(ThemeRole::TranslucentAccent).to_qcolor().alpha(), qRound(0.75f * 255));
}

// Normal text reads at 4.5:1 or more on every opaque background of its theme.
TEST(Theme, TextSlotsReadOnEveryBackground) {
  const ThemeRole texts[] = {ThemeRole::Text,   ThemeRole::SecondaryText, ThemeRole::MutedText,
                             ThemeRole::Accent, ThemeRole::Success,       ThemeRole::Warning,
                             ThemeRole::Danger};
  const ThemeRole backgrounds[] = {ThemeRole::Background, ThemeRole::Surface,
                                   ThemeRole::RaisedSurface, ThemeRole::SunkenSurface};
  for (const ThemePalette* p : {&dark_palette(), &light_palette()}) {
    // Seven text roles on four backgrounds in two themes make 56 pairs, so changing one background
    // colour affects seven of them.
    for (ThemeRole t : texts) {
      for (ThemeRole b : backgrounds) {
        QColor fg = palette_color(*p, t).to_qcolor(), bg = palette_color(*p, b).to_qcolor();
        EXPECT_GE(contrast_ratio(fg, bg), 4.5)
            << (p == &light_palette() ? "light " : "dark ") << fg.name().toStdString() << " on "
            << bg.name().toStdString();
      }
    }
  }
}

}  // namespace
}  // namespace tavoln::ui
