// The file a main window was asked to open: kept for later, or being connected to by its
// home screen.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "app/window/main_window.h"
#include "app/window/root_view.h"
#include "screens/home/home_screen.h"

namespace tavoln::ui {

inline std::optional<std::string> file_given_to(MainWindow* window) {
  if (auto kept = window->pending_path()) return kept;
  auto* home = qobject_cast<HomeScreen*>(window->root_view()->screen());
  if (!home || !home->last_connect()) return std::nullopt;
  const auto* file = std::get_if<db::SqliteTarget>(&*home->last_connect());
  return file ? std::optional<std::string>(file->path) : std::nullopt;
}

}  // namespace tavoln::ui
