// Routing of notices to a main window, queueing them while none exists.
#include "notices.h"

#include <QApplication>

#include "app/window/main_window.h"

namespace tavoln::ui {
namespace {

MainWindow* notice_window() {
  if (auto* active = qobject_cast<MainWindow*>(QApplication::activeWindow())) return active;
  MainWindow* last = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* m = qobject_cast<MainWindow*>(w); m && m->isVisible()) last = m;
  }
  return last;
}

}  // namespace

void show_toast(ToastKind kind, std::string text) {
  if (notice_window()) {
    // The toast belongs to the window active now; with none active every window shows it.
    app_globals().toasts.show(kind, std::move(text));
    return;
  }
  app_globals().pending_toasts.push_back({kind, std::move(text)});
}

void flush_pending_toasts() {
  MainWindow* window = notice_window();
  if (!window) return;
  auto pending = std::exchange(app_globals().pending_toasts, {});
  for (auto& toast : pending) window->show_notice(toast.kind, toast.text);
}

}  // namespace tavoln::ui
