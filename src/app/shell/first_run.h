// Whether a main window opens on the onboarding: only at a first start (no "connections.json"
// when start-up looked) and until the store records its end (ConnectionStore::onboarding_done).
// Called by the root view when it picks a window's first screen and at its end. UI thread only.
#pragma once

#include "store/connections.h"

namespace tavoln::ui {

// REQUIRES: an AppGlobals exists.
bool onboarding_due();
// Records the end and saves "connections.json" (observers told).
void record_onboarding_done();

}  // namespace tavoln::ui
