// The desktop's light or dark preference, read from the XDG desktop portal
// ("org.freedesktop.appearance" "color-scheme") over the session bus; dark when there is
// no portal or no preference. Call on the UI thread (the watcher's callback runs there).
#pragma once

#include <functional>
#include <memory>

namespace tavoln::platform {

enum class Appearance { Light, Dark };

// Asks the portal once; a missing portal answers at once (no service activation).
Appearance system_appearance();

// Calls `changed` with the new appearance whenever the portal reports a change.
class AppearanceWatcher {
 public:
  explicit AppearanceWatcher(std::function<void(Appearance)> changed);
  ~AppearanceWatcher();
  AppearanceWatcher(const AppearanceWatcher&) = delete;
  AppearanceWatcher& operator=(const AppearanceWatcher&) = delete;

  class Receiver;

 private:
  std::unique_ptr<Receiver> receiver_;
};

// The portal's numeric colour scheme (1 prefer dark, 2 prefer light) as an appearance.
Appearance appearance_from_color_scheme(unsigned value);

}  // namespace tavoln::platform
