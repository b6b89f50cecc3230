// What the onboarding's Files page reads and writes on this computer: whether this copy is
// portable and has its application-menu entry, and applying the chosen file associations and
// entry. The one place the onboarding reaches the desktop integration. desktop_snapshot reads
// the environment on the UI thread; the rest blocks on files: background threads only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_files.h"

namespace tavoln::ui {

// This copy's desktop setup, with the brand mark it points into.
struct DesktopSnapshot {
  std::shared_ptr<const std::string> mark;
  platform::DesktopSetup setup;
};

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

// UI thread: the environment is read where nothing changes it.
DesktopSnapshot desktop_snapshot();

DesktopFacts read_desktop_facts(const DesktopSnapshot& desktop);

// Writes only what differs from the system now; the error texts of what failed, in order.
std::vector<std::string> apply_files_choice(const DesktopSnapshot& desktop,
                                            const FilesChoice& choice);

}  // namespace tavoln::ui
