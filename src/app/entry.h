// The process entry's body: crash handler, command line, the wait after an update, the
// single-instance decision, then the Qt application running start-up. main() calls it on
// the main thread; the bench calls it with a hook to time the first painted window.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavoln::ui {

class MainWindow;

struct EntryOptions {
  // Runs after the first main window has painted once (then the run loop goes on).
  std::function<void(MainWindow&)> after_first_paint;
};

// Why no window can open, known before Qt tries (it aborts then): every platform Qt would
// try (QT_QPA_PLATFORM's list, else X11 and Wayland) needs a display that is not set.
// None when one may work; platforms that need no display (offscreen, eglfs ...) are Qt's.
std::optional<std::string> missing_display_error(std::string_view qpa_platform,
                                                 std::string_view display,
                                                 std::string_view wayland_display);

// Returns the exit status: 0 after a hand-off to the running instance or when the run
// loop has ended, 1 when no window can open (the message is on stderr).
int run_entry(int argc, char** argv, const EntryOptions& options = {});

}  // namespace tavoln::ui
