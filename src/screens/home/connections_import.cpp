// The import of a connections export file into the saved connections.
#include "screens/home/connections_import.h"

#include <cerrno>
#include <cstring>

#include <QPointer>
#include <QWidget>

#include <fmt/format.h>

#include "components/ui/jobs.h"
#include "db/base/messages.h"
#include "host/host.h"
#include "platform/os_errors.h"
#include "platform/private_files.h"
#include "store/connections_export.h"
#include "store/json.h"
#include "store/save.h"
#include "tabs/file_choosers.h"

namespace tavoln::ui {

namespace {

constexpr std::string_view kNotAnExport = "O arquivo não é uma exportação de conexões do Tavoln";

// With 0 new and 3 known connections the text is "Nenhuma conexão nova (3 já existiam)"; with 2
// new and 0 known it is "2 conexões importadas" and the password hint. The hint is left out when
// nothing was imported.
std::string import_success_text(ImportCounts counts) {
  const std::string existing = db::count_text(counts.existing, "já existia", "já existiam");
  if (counts.imported == 0) return fmt::format("Nenhuma conexão nova ({})", existing);
  const std::string imported =
      db::count_text(counts.imported, "conexão importada", "conexões importadas");
  if (counts.existing == 0)
    return fmt::format("{}. As senhas são pedidas ao editar cada uma.", imported);
  return fmt::format("{}, {}. As senhas são pedidas ao editar cada uma.", imported, existing);
}

}  // namespace

// The store is untouched until parsing, format and version have all passed, so a refused file
// changes nothing.
HomeToast import_connections_text(ConnectionStore& store, std::string_view text) {
  auto file = read_export_file(strip_byte_order_marks(text));
  if (!file)
    return {ToastKind::Error,
            fmt::format("{} ({})", kNotAnExport, reader_error_text(file.error()))};
  // Checked before the version, whose number means something only in a file of this format.
  if (file->format != kExportFormat) return {ToastKind::Error, std::string(kNotAnExport)};
  // Versions up to and including `kExportVersion` go on to the merge; only a higher one is
  // refused.
  if (file->version > kExportVersion) {
    return {ToastKind::Error,
            fmt::format("O arquivo foi exportado por uma versão mais nova do Tavoln (formato {}). "
                        "Atualize o app para importá-lo.",
                        file->version)};
  }
  const ImportCounts counts = merge_imported_connections(store, file->connections);
  save_connection_store(store);
  return {ToastKind::Success, import_success_text(counts)};
}

std::expected<std::string, HomeToast> read_connections_file(const std::filesystem::path& path) {
  auto cannot_read = [&](std::string_view reason) {
    return std::unexpected(HomeToast{
        ToastKind::Error, fmt::format("Não foi possível ler {}: {}", path.string(), reason)});
  };
  auto bytes = platform::read_whole_file(path, kStoreFileMaxBytes);
  if (!bytes) return cannot_read(bytes.error());
  // The read has two layers: an error when reading failed, and an empty optional when there is no
  // file, which is reported with the system's own text for a missing file.
  if (!*bytes) return cannot_read(platform::os_error_text(ENOENT));
  // A UTF-16 file is refused here, before any JSON is looked at.
  if (!is_valid_utf8(**bytes)) return cannot_read(db::kNotUtf8Text);
  return std::move(**bytes);
}

// Reads and merges in one blocking call; on_import_connections splits the same two steps between
// threads.
HomeToast import_connections_file(ConnectionStore& store, const std::filesystem::path& path) {
  auto text = read_connections_file(path);
  if (!text) return text.error();
  return import_connections_text(store, *text);
}

void on_import_connections(QWidget* owner, ConnectionStore& store, std::function<void()> changed) {
  pick_one_file(owner, QString::fromUtf8("Importar conexões"),
                [owner = QPointer<QWidget>(owner), &store,
                 changed = std::move(changed)](const std::string& chosen) {
                  if (!owner) return;
                  // Only the read runs in the background. The merge waits for the callback,
                  // because the store belongs to the UI thread; it is captured by reference and
                  // must outlive the dialog and the job.
                  run_job(
                      owner.data(), [chosen] { return read_connections_file(chosen); },
                      [&store, changed](std::expected<std::string, HomeToast> text) {
                        HomeToast toast =
                            text ? import_connections_text(store, *text) : text.error();
                        // Also called when every connection already existed, since that counts as
                        // success. It runs before the toast, so observers are up to date when the
                        // message appears.
                        if (toast.kind == ToastKind::Success && changed) changed();
                        host().show_toast(toast.kind, std::move(toast.text));
                      });
                });
}

}  // namespace tavoln::ui
