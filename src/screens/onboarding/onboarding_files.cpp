// What the onboarding's Files page reads and writes on this computer, through the desktop
// integration of platform/.
#include "screens/onboarding/onboarding_files.h"

#include <QFile>

#include "platform/file_associations.h"
#include "platform/portable_entry.h"

namespace tavoln::ui {
namespace {

// The brand mark the entries show, from the program's resources.
std::string brand_mark() {
  QFile file(QStringLiteral(":/brand/tavoln-mark.svg"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

}  // namespace

DesktopFacts read_desktop_facts() {
  const std::string mark = brand_mark();
  const platform::DesktopSetup setup = platform::desktop_setup_from_environment(mark);
  return {platform::is_portable_copy(setup), platform::portable_shortcut_exists(setup)};
}

std::vector<std::string> apply_files_choice(const FilesChoice& choice) {
  const std::string mark = brand_mark();
  const platform::DesktopSetup setup = platform::desktop_setup_from_environment(mark);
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
