// The process entry's body: crash handler, command line, the wait after an update, the
// single-instance decision, then the Qt application running start-up. main() calls it on
// the main thread; the bench calls it with a hook to time the first painted window.
#pragma once

#include <functional>

namespace tavoln::ui {

class MainWindow;

struct EntryOptions {
  // Runs after the first main window has painted once (then the run loop goes on).
  std::function<void(MainWindow&)> after_first_paint;
};

// Returns the exit status: 0 after a hand-off to the running instance or when the run
// loop has ended.
int run_entry(int argc, char** argv, EntryOptions options = {});

}  // namespace tavoln::ui
