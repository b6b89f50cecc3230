// Notices for the user (the toast path). Until the UI kit's toast stack exists, a notice
// shows as a line in the active main window's notice strip; before any main window
// exists it waits and shows in the first one. UI thread only.
#pragma once

#include <string>

#include "app/globals.h"

namespace tavoln::ui {

// Brief notices go away after 1.3 s; the others stay until clicked.
void show_toast(ToastKind kind, std::string text);

// Shows the notices that waited for a window (open_main_window calls it).
void flush_pending_toasts();

}  // namespace tavoln::ui
