// Open and save dialogs of the home screen.
#include "tabs/file_choosers.h"

#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>
#include <QStringList>

namespace tavoln::ui {

void pick_one_file(QWidget* owner, const QString& confirm_label,
                   std::function<void(std::string)> chosen) {
  auto* dialog = new QFileDialog(owner ? owner->window() : nullptr);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setLabelText(QFileDialog::Accept, confirm_label);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<QWidget> guard(owner);
  QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                   [guard, chosen = std::move(chosen)](const QStringList& files) {
                     if (!guard || files.isEmpty() || files.front().isEmpty()) return;
                     chosen(files.front().toStdString());
                   });
  dialog->open();
}

void pick_new_file(QWidget* owner, const std::filesystem::path& folder,
                   const QString& suggested_name, std::function<void(std::string)> chosen) {
  auto* dialog = new QFileDialog(owner ? owner->window() : nullptr);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setDirectory(QString::fromStdString(folder.string()));
  dialog->selectFile(suggested_name);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<QWidget> guard(owner);
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                   [guard, chosen = std::move(chosen)](const QString& file) {
                     if (!guard || file.isEmpty()) return;
                     chosen(file.toStdString());
                   });
  dialog->open();
}

std::filesystem::path documents_folder() {
  for (auto location : {QStandardPaths::DocumentsLocation, QStandardPaths::HomeLocation}) {
    const QString dir = QStandardPaths::writableLocation(location);
    if (!dir.isEmpty()) return std::filesystem::path(dir.toStdString());
  }
  return ".";
}

}  // namespace tavoln::ui
