// The export of the saved connections from the home screen.
#include "screens/home/connections_export.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <fmt/format.h>

#include "components/ui/jobs.h"
#include "db/base/messages.h"
#include "host/host.h"
#include "platform/private_files.h"
#include "platform/try.h"
#include "store/connections_export.h"
#include "tabs/file_choosers.h"

namespace tavoln::ui {

std::expected<ExportBytes, std::string> export_connections_bytes(const ConnectionStore& store) {
  ExportFile file = build_export_file(store);
  // The count is taken from the built file rather than the store, so the toast reports what was
  // really serialised.
  TAVOLN_TRY(auto text, write_export_file(file));
  return ExportBytes{std::move(text), file.connections.size()};
}

std::string export_success_text(std::size_t count, const std::filesystem::path& path) {
  return fmt::format("{} para {} (as senhas não vão junto)",
                     db::count_text(count, "conexão exportada", "conexões exportadas"),
                     path.string());
}

// Failure is returned as an error toast, not as an error value, so the caller shows either outcome
// the same way.
HomeToast write_connections_export(const std::filesystem::path& path, const ExportBytes& file) {
  // The rename keeps a chosen file whole when the disk fills up halfway through the write.
  auto written = platform::replace_chosen_file(path, file.bytes);
  if (!written) {
    return {ToastKind::Error,
            fmt::format("Não foi possível gravar {}: {}", path.string(), written.error())};
  }
  return {ToastKind::Success, export_success_text(file.count, path)};
}

void on_export_connections(QWidget* owner, const ConnectionStore& store) {
  auto file = export_connections_bytes(store);
  if (!file) {
    host().show_toast(ToastKind::Error, file.error());
    return;
  }
  // The bytes are built before the dialog opens, so changes to the store while it is open do not
  // reach the file. The suggested name is passed with its length because a string view need not
  // end in a null character.
  pick_new_file(
      owner, documents_folder(),
      QString::fromUtf8(kExportFileName.data(), qsizetype(kExportFileName.size())),
      [owner = QPointer<QWidget>(owner), file = std::move(*file)](const std::string& chosen) {
        // If the owner goes away before a path is chosen, nothing is written. The job captures
        // copies of the path and the bytes and does not touch the store.
        if (!owner) return;
        run_job(
            owner.data(), [chosen, file] { return write_connections_export(chosen, file); },
            [](HomeToast toast) { host().show_toast(toast.kind, std::move(toast.text)); });
      });
}

}  // namespace tavoln::ui
