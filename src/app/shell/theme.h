// Theme mode (follow the system, dark, light) and the program's two 44-colour palettes (the
// palette type is the kit's, components/ui/palette.h). The process-wide mode and
// light-palette flag live in AppGlobals (globals.h); this module holds the pure rules.
// UI thread only.
#pragma once

#include <string>
#include <vector>

#include "components/ui/palette.h"
#include "platform/appearance.h"

namespace tavoln::ui {

inline constexpr const char* kThemeDarkFlag = "ui:theme-dark";
inline constexpr const char* kThemeLightFlag = "ui:theme-light";

const ThemePalette& dark_palette();
const ThemePalette& light_palette();

// The mode the stored flags mean; "ui:theme-light" wins when both are stored.
ThemeMode theme_mode_from_flags(const std::vector<std::string>& flags);
// Whether `mode` draws the light palette under the given system appearance.
bool light_palette_for(ThemeMode mode, platform::Appearance appearance);

}  // namespace tavoln::ui
