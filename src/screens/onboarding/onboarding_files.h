// What the onboarding's Files page reads and writes on this computer: whether this copy is
// portable and has its application-menu entry, and applying the chosen file associations and
// entry. The one place the onboarding reaches the desktop integration. Blocking: background
// threads only.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavoln::ui {

struct DesktopFacts {
  bool portable = false;
  bool shortcut_exists = false;
};

struct FilesChoice {
  bool assoc_db = true;
  bool assoc_sql = true;
  // Portable copies only: whether the application-menu entry is wanted.
  std::optional<bool> portable_shortcut;
};

DesktopFacts read_desktop_facts();

// Writes only what differs from the system now; the error texts of what failed, in order.
std::vector<std::string> apply_files_choice(const FilesChoice& choice);

}  // namespace tavoln::ui
