// The font configuration's early load: fontconfig's own initialisation, which is thread-safe
// and done once per process whoever calls it first.
#include "font_config.h"

#if defined(__linux__)
#include <fontconfig/fontconfig.h>
#endif

#include "background.h"

namespace tavoln::platform {

void preload_font_config() {
#if defined(__linux__)
  spawn_background([] { (void)FcInit(); });
#endif
}

}  // namespace tavoln::platform
