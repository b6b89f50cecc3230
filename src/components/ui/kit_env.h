// What the kit reads from the program it runs in: the action registry, the palette drawn now,
// the code font family, the font zoom, the icon drawings, the stored interface flags and the
// shortcut texts; the kit reads nothing of the stores but through it. The shell installs one for
// the whole run, before any kit view is built; the kit's test fixtures install their own. The kit
// reads it when it builds and paints, so a change shows at the next redraw. Without one, kit views
// draw in invalid colours without icons, in "Consolas" at zoom 0 and the interface text in the
// system's family, and register no action handlers. UI thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "components/ui/icons.h"
#include "components/ui/palette.h"

namespace tavoln::ui {

class ActionRegistry;

class KitEnv {
 public:
  virtual ~KitEnv() = default;

  // The one registry the program's keys go through.
  virtual ActionRegistry& actions() = 0;
  // The palette drawn now, and whether it is the light one.
  virtual const ThemePalette& palette() const = 0;
  virtual bool light() const = 0;
  // The family code text is set in.
  virtual std::string mono_font_family() const = 0;
  // The family interface text is set in.
  virtual std::string ui_font_family() const = 0;
  // The editor and grid font step, -6..8 (0 is 100%).
  virtual int font_zoom() const = 0;
  // The icon's SVG document, borrowed for the life of the program; none when unavailable.
  virtual std::optional<std::string_view> icon_svg(Icon icon) const = 0;
  // The stored interface flags ("ui:…"): whether one is set, and setting or clearing it
  // (stored at once, observers told). Without a store no flag is set and toggling does nothing.
  virtual bool stored_flag(std::string_view /*flag*/) const { return false; }
  virtual void toggle_stored_flag(std::string_view /*flag*/) {}
  // The display text of the command's first current keystroke ("Ctrl+Shift+N"), read anew on
  // each call so a rebinding shows at once; none when it has no keystroke or no store.
  virtual std::optional<std::string> shortcut_label(std::string_view /*command_id*/) const {
    return std::nullopt;
  }
};

// Makes `env` the environment the kit reads; null removes it. The caller keeps it alive
// while it is installed.
void install_kit_env(KitEnv* env);
// The installed environment, or null.
KitEnv* kit_env();
// The environment's shortcut_label; none while none is installed.
std::optional<std::string> shortcut_text(std::string_view command_id);

}  // namespace tavoln::ui
