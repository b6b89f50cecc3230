// What the onboarding's Files page reads and writes on this computer, through the desktop
// integration of platform/.
#include "screens/onboarding/onboarding_files.h"

#include <QFile>

#include "platform/file_associations.h"
#include "platform/portable_entry.h"

namespace tavoln::ui {

DesktopSnapshot desktop_snapshot() {
  // The brand mark the entries show, from the program's resources.
  QFile file(QStringLiteral(":/brand/tavoln-mark.svg"));
  auto mark = std::make_shared<const std::string>(
      file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string());
  platform::DesktopSetup setup = platform::desktop_setup_from_environment(*mark);
  return {std::move(mark), std::move(setup)};
}

DesktopFacts read_desktop_facts(const DesktopSnapshot& desktop) {
  return {platform::is_portable_copy(desktop.setup),
          platform::portable_shortcut_exists(desktop.setup)};
}

std::vector<std::string> apply_files_choice(const DesktopSnapshot& desktop,
                                            const FilesChoice& choice) {
  const platform::DesktopSetup& setup = desktop.setup;
  std::vector<std::string> errors;
  if (choice.portable_shortcut && platform::is_portable_copy(setup) &&
      platform::portable_shortcut_exists(setup) != *choice.portable_shortcut) {
    if (auto done = platform::set_portable_shortcut(setup, *choice.portable_shortcut); !done)
      errors.push_back(done.error());
  }
  for (std::string& e : platform::apply_file_associations(setup, choice.assoc_db, choice.assoc_sql))
    errors.push_back(std::move(e));
  return errors;
}

}  // namespace tavoln::ui
