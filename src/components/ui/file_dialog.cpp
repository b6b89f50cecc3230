// The program's file dialog: Qt's widget dialog, themed, in a start folder, filtered.
#include "components/ui/file_dialog.h"

#include <algorithm>
#include <system_error>

#include <QCompleter>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QTreeView>
#include <QUrl>

namespace tavoln::ui {

namespace fs = std::filesystem;

namespace {

QString native_text(const fs::path& path) { return QFile::decodeName(path.c_str()); }

bool is_folder(const QString& dir) {
  std::error_code ec;
  return !dir.isEmpty() && fs::is_directory(fs::path(QFile::encodeName(dir).toStdString()), ec);
}

// Qt's file model writes sizes and dates in the system's locale and names a folder's type in
// a text Qt's installed translations lack; these columns are written in the program's own
// locale (startup makes it pt_BR) instead.
class LocalTexts : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || !files || !index.isValid())
      return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    switch (index.column()) {
      case 1:
        if (files->isDir(source)) return QString();
        return QLocale().formattedDataSize(files->size(source));
      case 2:
        if (files->isDir(source)) return QStringLiteral("Pasta");
        break;
      case 3: return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
      default: break;
    }
    return QIdentityProxyModel::data(index, role);
  }
};

// Qt sizes the detail columns for English texts; each is made wide enough for its header
// and for a size and a date as the locale writes them.
void fit_detail_columns(QFileDialog* dialog) {
  auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!view) return;
  QHeaderView* header = view->header();
  const QFontMetrics fm(view->font());
  const QLocale locale;
  const QString samples[] = {
      locale.formattedDataSize(999'900'000'000), QStringLiteral("Documento de texto"),
      locale.toString(QDateTime(QDate(2026, 12, 28), QTime(23, 59)), QLocale::ShortFormat)};
  constexpr int kRoom = 24;  // the cell's margins and the sort arrow
  for (int column = 1; column <= 3 && column < header->count(); ++column) {
    const int wanted = std::max(header->sectionSizeHint(column),
                                fm.horizontalAdvance(samples[column - 1]) + kRoom);
    if (header->sectionSize(column) < wanted) header->resizeSection(column, wanted);
  }
}

// A folder of many thousand files: Qt's list view measures every name in one go when it
// lays its items out, and so does the name field's completion list; both lay out a batch per
// turn of the event loop instead.
void keep_long_folders_responsive(QFileDialog* dialog) {
  constexpr int kBatch = 200;
  if (auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"))) {
    list->setLayoutMode(QListView::Batched);
    list->setBatchSize(kBatch);
  }
  if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    if (QCompleter* completer = name->completer()) {
      if (auto* popup = qobject_cast<QListView*>(completer->popup())) {
        popup->setLayoutMode(QListView::Batched);
        popup->setBatchSize(kBatch);
      }
    }
  }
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
  dialog->setProxyModel(new LocalTexts(dialog));
  fit_detail_columns(dialog);
  keep_long_folders_responsive(dialog);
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
