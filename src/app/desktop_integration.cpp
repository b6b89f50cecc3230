// The desktop integration seen from the shell: the brand mark from the embedded assets,
// background jobs, and failures as notifications.
#include "desktop_integration.h"

#include <memory>

#include <QCoreApplication>

#include "app/shell/assets.h"
#include "app/shell/notices.h"
#include "components/ui/jobs.h"
#include "platform/background.h"
#include "platform/file_associations.h"
#include "platform/portable_entry.h"

namespace tavoln::ui {

// Wraps the platform layer's desktop functions for the shell: a setup is built once from the
// environment and the embedded brand mark, then passed by reference to the calls that act on it.
// Two functions build it on the calling thread and hand their own copy to background work.
platform::DesktopSetup current_desktop_setup() {
  // A brand mark that fails to load becomes an empty string, so the setup is still built.
  return platform::desktop_setup_from_environment(asset_source_load(kBrandMarkPath).value_or(""));
}

std::vector<std::string> apply_file_associations(const platform::DesktopSetup& setup, bool database,
                                                 bool sql_script) {
  return platform::apply_file_associations(setup, database, sql_script);
}

void apply_file_associations_shown(QObject* owner, bool database, bool sql_script,
                                   std::function<void()> done) {
  // The init-capture runs here, before the job starts, so the worker never reads the environment.
  run_job(
      owner,
      [setup = current_desktop_setup(), database, sql_script] {
        // Qualified because the argument's type also brings platform's function of the same name
        // into the lookup.
        return ui::apply_file_associations(setup, database, sql_script);
      },
      [done = std::move(done)](std::vector<std::string> errors) {
        for (std::string& error : errors) show_toast(ToastKind::Error, std::move(error));
        // Runs after failures too; the default empty function would throw if called.
        if (done) done();
      });
}

bool is_portable_install(const platform::DesktopSetup& setup) {
  return platform::is_portable_copy(setup);
}

bool portable_shortcut_exists(const platform::DesktopSetup& setup) {
  return platform::portable_shortcut_exists(setup);
}

std::expected<void, std::string> set_portable_shortcut(const platform::DesktopSetup& setup,
                                                       bool enable) {
  return platform::set_portable_shortcut(setup, enable);
}

void start_portable_shortcut_check() {
  platform::DesktopSetup setup = current_desktop_setup();
  if (!platform::is_portable_copy(setup)) return;
  platform::spawn_background(
      [setup = std::move(setup)] { platform::ensure_portable_shortcut(setup); });
}

}  // namespace tavoln::ui
