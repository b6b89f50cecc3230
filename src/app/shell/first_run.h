// Whether a main window opens on the onboarding: only at a first start (no "connections.json"
// when start-up looked) and until the flag "ui:onboarding-done" is stored. Called by the root
// view when it picks a window's first screen and when the onboarding ends. UI thread only.
#pragma once

namespace tavoln::ui {

inline constexpr const char* kOnboardingDoneFlag = "ui:onboarding-done";

// REQUIRES: an AppGlobals exists.
bool onboarding_due();
// Stores the flag and saves "connections.json" (observers told).
void record_onboarding_done();

}  // namespace tavoln::ui
