// The export of the saved connections from the home screen.
#include "screens/home/connections_export.h"

#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>
#include <QString>

#include <fmt/format.h>

#include "app/notices.h"
#include "platform/private_files.h"
#include "store/connections_export.h"
#include "store/save.h"

namespace tavoln::ui {

std::expected<ExportBytes, std::string> export_connections_bytes(const ConnectionStore& store) {
  ExportFile file = build_export_file(store);
  auto text = write_export_file(file);
  if (!text) return std::unexpected(std::move(text.error()));
  return ExportBytes{std::move(*text), file.connections.size()};
}

std::string export_success_text(std::size_t count, const std::filesystem::path& path) {
  return fmt::format("{} {} para {} (as senhas não vão junto)", count,
                     count == 1 ? "conexão exportada" : "conexões exportadas", path.string());
}

HomeToast write_connections_export(const std::filesystem::path& path, const ExportBytes& file) {
  // The rename keeps a chosen file whole when the disk fills up halfway through the write.
  auto written = platform::replace_file_atomically(path, temp_sibling(path), file.bytes);
  if (!written) {
    return {ToastKind::Error,
            fmt::format("Não foi possível gravar {}: {}", path.string(), written.error())};
  }
  return {ToastKind::Success, export_success_text(file.count, path)};
}

std::filesystem::path export_start_folder() {
  for (auto location : {QStandardPaths::DocumentsLocation, QStandardPaths::HomeLocation}) {
    const QString dir = QStandardPaths::writableLocation(location);
    if (!dir.isEmpty()) return std::filesystem::path(dir.toStdString());
  }
  return ".";
}

void on_export_connections(QWidget* window, const ConnectionStore& store) {
  auto file = export_connections_bytes(store);
  if (!file) {
    show_toast(ToastKind::Error, file.error());
    return;
  }
  auto* dialog = new QFileDialog(window);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setDirectory(QString::fromStdString(export_start_folder().string()));
  dialog->selectFile(QString::fromUtf8(kExportFileName.data(), qsizetype(kExportFileName.size())));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<QWidget> origin(window);
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                   [origin, file = std::move(*file)](const QString& chosen) {
                     if (chosen.isEmpty()) return;
                     HomeToast toast = write_connections_export(chosen.toStdString(), file);
                     // The file is written even when its window closed meanwhile; only the
                     // toast is dropped then.
                     if (origin) show_toast(toast.kind, std::move(toast.text));
                   });
  dialog->open();
}

}  // namespace tavoln::ui
