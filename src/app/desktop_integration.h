// The shell's side of the desktop integration: the running copy's setup with the embedded
// brand mark, the file associations and the portable copy's menu entry for the onboarding
// and the settings dialog, and the start-up repair of that entry. The plain functions block
// on files (background jobs); the *_shown ones and the start-up hook belong to the UI thread.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "platform/desktop_files.h"

class QObject;

namespace tavoln::ui {

// This copy's folders and executable, from the environment. Call where nothing changes the
// environment (the UI thread), then hand the result to the job.
platform::DesktopSetup current_desktop_setup();

// Brings both associations to the wanted state; the error texts of the kinds that failed.
// Blocking: background threads.
std::vector<std::string> apply_file_associations(const platform::DesktopSetup& setup, bool database,
                                                 bool sql_script);

// On the UI thread: the same in a background job owned by `owner`; each failure is shown as
// an error notification, then `done` runs (dropped with `owner`).
void apply_file_associations_shown(QObject* owner, bool database, bool sql_script,
                                   std::function<void()> done = {});

// The portable copy's entry (blocking: background threads).
bool is_portable_install(const platform::DesktopSetup& setup);
bool portable_shortcut_exists(const platform::DesktopSetup& setup);
std::expected<void, std::string> set_portable_shortcut(const platform::DesktopSetup& setup,
                                                       bool enable);

// Start-up, after the settings are applied: for a portable copy, repairs its entry on the
// background executor when it names another executable. Silent. UI thread.
void start_portable_shortcut_check();

}  // namespace tavoln::ui
