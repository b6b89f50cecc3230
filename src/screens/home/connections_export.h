// The home screen's export of the saved connections: the file's bytes fixed at the click,
// the save dialog, and the write with its toast. UI thread only, but the write itself
// (write_connections_export) blocks and runs on the background executor.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

#include "components/toast/toast_stack.h"
#include "store/connections.h"

class QWidget;

namespace tavoln::ui {

// One toast for the user: what an export or import step ends with.
struct HomeToast {
  ToastKind kind = ToastKind::Success;
  std::string text;
  bool operator==(const HomeToast&) const = default;
};

// What the export writes, read from the store at the click.
struct ExportBytes {
  std::string bytes;
  std::size_t count = 0;
};

// The file's bytes and the number of connections in it, or the serialiser's error.
std::expected<ExportBytes, std::string> export_connections_bytes(const ConnectionStore& store);

// "1 conexão exportada para /x (as senhas não vão junto)" and the plural.
std::string export_success_text(std::size_t count, const std::filesystem::path& path);

// Writes the bytes at `path` exactly as given (no extension added), through a temporary
// sibling and a rename so that a failed write keeps the old file. Blocking.
HomeToast write_connections_export(const std::filesystem::path& path, const ExportBytes& file);

// The sidebar's export button: fixes the bytes, asks for a path with the save dialog in the
// Documents folder, writes on the background executor and shows one toast (none when the
// dialog is cancelled). The toast is dropped when `owner` is gone by then; the file is not.
void on_export_connections(QWidget* owner, const ConnectionStore& store);

}  // namespace tavoln::ui
