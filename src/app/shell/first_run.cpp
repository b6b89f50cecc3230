// The first-run rule and its stored flag.
#include "app/shell/first_run.h"

#include <algorithm>

#include "app/shell/globals.h"

namespace tavoln::ui {

bool onboarding_due() {
  const AppGlobals& g = app_globals();
  // Someone who used the program before this version has a store and never sees it.
  return !g.store_existed_at_start &&
         std::ranges::find(g.connections.collapsed, kOnboardingDoneFlag) ==
             g.connections.collapsed.end();
}

void record_onboarding_done() {
  AppGlobals& g = app_globals();
  if (std::ranges::find(g.connections.collapsed, kOnboardingDoneFlag) ==
      g.connections.collapsed.end())
    g.connections.collapsed.emplace_back(kOnboardingDoneFlag);
  save_connection_store(g.connections);
  emit g.connections_changed();
}

}  // namespace tavoln::ui
