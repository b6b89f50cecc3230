// Which tools of the "Ferramentas" submenu a screen offers.
#include "host/root_screen.h"

#include <gtest/gtest.h>

namespace tavoln::ui {
namespace {

// Read-only SQLite loses Restore, Import, Users and ActivityMonitor, yet read-only PostgreSQL
// keeps the last two, so the read-only flag alone does not take those away. Backup stays available
// on both, since a connection that may not write can still be read.
TEST(ToolAvailability, ReadOnlyAndSqliteRules) {
  using K = ToolKind;
  const WorkspaceConnectionFacts sqlite_ro{db::DbKind::Sqlite, true};
  const WorkspaceConnectionFacts pg_ro{db::DbKind::Postgres, true};
  const WorkspaceConnectionFacts mysql{db::DbKind::Mysql, false};
  struct Case {
    WorkspaceConnectionFacts facts;
    K tool;
    bool available;
  } cases[] = {
      {sqlite_ro, K::Backup, true},
      {sqlite_ro, K::Restore, false},
      {sqlite_ro, K::Import, false},
      {sqlite_ro, K::Users, false},
      {sqlite_ro, K::ActivityMonitor, false},
      {pg_ro, K::Backup, true},
      {pg_ro, K::Restore, false},
      {pg_ro, K::Import, false},
      {pg_ro, K::Users, true},
      {pg_ro, K::ActivityMonitor, true},
      {mysql, K::Restore, true},
      {mysql, K::Import, true},
      {mysql, K::Users, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tool_available(UiScreen::Workspace, c.facts, c.tool), c.available);
  // The facts stay on the writable MySQL connection while only the screen varies, so a refusal
  // here comes from the screen.
  for (UiScreen s : {UiScreen::Onboarding, UiScreen::Home, UiScreen::Redis})
    EXPECT_FALSE(tool_available(s, mysql, K::Backup));
}

}  // namespace
}  // namespace tavoln::ui
