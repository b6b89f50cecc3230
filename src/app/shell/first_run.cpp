// The first-run rule and where its end is stored.
#include "app/shell/first_run.h"

#include "app/shell/globals.h"

namespace tavoln::ui {

bool onboarding_due() {
  const AppGlobals& g = app_globals();
  // Someone who used the program before this version has a store and never sees it.
  return !g.store_existed_at_start && !g.connections.onboarding_done;
}

void record_onboarding_done() {
  AppGlobals& g = app_globals();
  g.connections.onboarding_done = true;
  save_connection_store(g.connections);
  emit g.connections_changed();
}

}  // namespace tavoln::ui
