// The app:: global handlers over the windows, the font zoom and the notices.
#include "app/app_actions.h"

#include <QApplication>

#include <string>

#include "app/shell/globals.h"
#include "app/shell/notices.h"
#include "app/window/main_window.h"
#include "components/ui/actions.h"

namespace tavoln::ui {
namespace {

void show_zoom_notice() {
  show_toast(ToastKind::Brief,
             "Fonte do editor e da grade: " + std::to_string(font_zoom_percent()) + "%");
}

}  // namespace

void register_app_actions() {
  ActionRegistry& actions = app_globals().actions;
  actions.register_global("app::NewWindow", [] { open_main_window(std::nullopt); });
  // Even when no window answered (focus outside every main window), windows with unsaved
  // work are asked first; the run loop ends with the last window.
  actions.register_global("app::Quit", [] {
    bool any = false;
    for (QWidget* w : QApplication::topLevelWidgets())
      any = any || (qobject_cast<MainWindow*>(w) && w->isVisible());
    if (any) close_windows_for_quit();
    else QApplication::quit();
  });
  actions.register_global("app::FontBigger", [] {
    if (change_font_zoom(+1)) {
      show_zoom_notice();
    } else {
      show_toast(ToastKind::Refusal, "A fonte já está no tamanho máximo");
    }
  });
  actions.register_global("app::FontSmaller", [] {
    if (change_font_zoom(-1)) {
      show_zoom_notice();
    } else {
      show_toast(ToastKind::Refusal, "A fonte já está no tamanho mínimo");
    }
  });
  actions.register_global("app::FontReset", [] {
    if (change_font_zoom(0)) show_zoom_notice();
  });
  actions.register_global("app::OpenSettings", [] {
    // The settings dialog is opened by the active main window's root view; without an
    // active main window nothing happens.
    if (auto* window = qobject_cast<MainWindow*>(QApplication::activeWindow()))
      window->open_settings();
  });
}

}  // namespace tavoln::ui
