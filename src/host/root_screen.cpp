// Which tools a screen offers.
#include "host/root_screen.h"

namespace tavoln::ui {

// Refuses tools through early returns, so one that no rule names is offered in every connected
// workspace.
bool tool_available(UiScreen screen, const std::optional<WorkspaceConnectionFacts>& facts,
                    ToolKind tool) {
  // Comes first because the checks below dereference `facts`.
  if (screen != UiScreen::Workspace || !facts) return false;
  if (facts->read_only && (tool == ToolKind::Restore || tool == ToolKind::Import)) return false;
  if (facts->dialect == db::DbKind::Sqlite &&
      (tool == ToolKind::Users || tool == ToolKind::ActivityMonitor))
    return false;
  return true;
}

}  // namespace tavoln::ui
