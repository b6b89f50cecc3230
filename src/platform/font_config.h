// The system's font configuration, loaded ahead of the GUI's first font look-up: on Linux
// fontconfig parses its configuration files and maps its caches the first time anything asks,
// which takes longer than the rest of start-up before the window. run_entry starts the load
// first thing, so it runs while the display connection is made. Elsewhere it does nothing.
// Safe from any thread.
#pragma once

namespace tavoln::platform {

// Starts loading the font configuration on the shared pool; the GUI's own look-up then finds
// it loaded (or, if it comes first, loads it itself: nothing waits for this).
void preload_font_config();

}  // namespace tavoln::platform
