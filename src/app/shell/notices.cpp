// Routing of notices to the main windows, queueing them while none exists.
#include "app/shell/notices.h"

#include <QApplication>
#include <QWidget>

namespace tavoln::ui {
namespace {

// Main windows are told apart by their class, so the notice path needs nothing of the
// window's module (the window shows what waited when it opens).
bool any_main_window() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->inherits("tavoln::ui::MainWindow")) return true;
  }
  return false;
}

}  // namespace

void show_toast(ToastKind kind, std::string text) {
  if (any_main_window()) {
    // The toast belongs to the window active now; with none active every window shows it.
    app_globals().toasts.show(kind, std::move(text));
    return;
  }
  app_globals().pending_toasts.push_back({kind, std::move(text)});
}

}  // namespace tavoln::ui
