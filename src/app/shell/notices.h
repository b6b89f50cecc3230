// Notices for the user (the toast path): a notice goes to the toast stack, shown by the
// active main window (or by every window when none is active); before any main window
// exists it waits and the first window to open shows it. UI thread only.
#pragma once

#include <string>
#include <utility>

#include "app/shell/globals.h"

namespace tavoln::ui {

// Brief notices go away after 1.3 s; the others stay until clicked.
inline void show_toast(ToastKind kind, std::string text) {
  app_globals().show_toast(kind, std::move(text));
}

}  // namespace tavoln::ui
