// The program's file dialog: Qt's widget dialog, themed, in a start folder, filtered.
#include "components/ui/file_dialog.h"

#include <system_error>

#include <QDir>
#include <QFile>
#include <QUrl>

namespace tavoln::ui {

namespace fs = std::filesystem;

namespace {

QString native_text(const fs::path& path) { return QFile::decodeName(path.c_str()); }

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

QFileDialog* new_file_dialog(QWidget* parent, QFileDialog::AcceptMode mode, const fs::path& folder,
                             const QStringList& filters) {
  auto* dialog = new QFileDialog(parent ? parent->window() : nullptr);
  // The desktop's own dialog would ignore the program's theme and language.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(mode);
  dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                      : QFileDialog::AnyFile);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Without a folder Qt starts in the process's working folder or in the last one it noted.
  const fs::path start = folder.empty() ? existing_known_folder({}) : folder;
  dialog->setDirectory(native_text(start));
  QStringList shown = filters;
  if (!shown.contains(all_files_filter())) shown << all_files_filter();
  dialog->setNameFilters(shown);
  dialog->selectNameFilter(shown.front());
  QList<QUrl> places{QUrl::fromLocalFile(QDir::homePath())};
  for (auto location : {QStandardPaths::DocumentsLocation, QStandardPaths::DownloadLocation}) {
    const QString dir = QStandardPaths::writableLocation(location);
    if (is_folder(dir) && dir != QDir::homePath()) places << QUrl::fromLocalFile(dir);
  }
  places << QUrl::fromLocalFile(QDir::rootPath());
  dialog->setSidebarUrls(places);
  return dialog;
}

}  // namespace tavoln::ui
