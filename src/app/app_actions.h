// The application's global action handlers (app::NewWindow, app::Quit, the font zoom steps,
// app::OpenSettings): what runs when no window registered its own. UI thread only.
#pragma once

namespace tavoln::ui {

// Global handlers of app::NewWindow, app::Quit, app::FontBigger, app::FontSmaller,
// app::FontReset and app::OpenSettings, registered in that order.
void register_app_actions();

}  // namespace tavoln::ui
