// The program's file chooser opened for a screen: window-modal, in a start folder, filtered.
#include "components/ui/file_dialog.h"

#include <system_error>

#include <QDir>
#include <QFile>

namespace tavoln::ui {

namespace fs = std::filesystem;

namespace {

bool is_folder(const QString& dir) {
  std::error_code ec;
  return !dir.isEmpty() && fs::is_directory(fs::path(QFile::encodeName(dir).toStdString()), ec);
}

}  // namespace

QString all_files_filter() { return QStringLiteral("Todos os arquivos (*)"); }

fs::path existing_known_folder(std::initializer_list<QStandardPaths::StandardLocation> locations) {
  for (QStandardPaths::StandardLocation location : locations) {
    const QString dir = QStandardPaths::writableLocation(location);
    if (is_folder(dir)) return fs::path(QFile::encodeName(dir).toStdString());
  }
  const QString home = QDir::homePath();
  if (is_folder(home)) return fs::path(QFile::encodeName(home).toStdString());
  return ".";
}

FileChooser* new_file_dialog(QWidget* parent, FileChooser::Mode mode, const fs::path& folder,
                             const QStringList& filters) {
  auto* dialog = new FileChooser(parent ? parent->window() : nullptr, mode);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QStringList shown = filters;
  if (!shown.contains(all_files_filter())) shown << all_files_filter();
  dialog->set_name_filters(shown);
  dialog->set_folder(folder.empty() ? existing_known_folder({}) : folder);
  return dialog;
}

}  // namespace tavoln::ui
