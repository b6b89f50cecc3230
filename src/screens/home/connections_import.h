// The home screen's import of a connections export file: read, check, merge into the saved
// list, save the store, and the one toast that reports it. UI thread only (the store's file
// is written in the background).
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string_view>

#include "screens/home/connections_export.h"
#include "store/connections.h"

namespace tavoln::ui {

// The checks and merge over the file's text (as read, byte-order marks included). On any
// error the store is left unchanged and nothing is saved.
HomeToast import_connections_text(ConnectionStore& store, std::string_view text);

// Reads the file at `path` and imports it; the caller notifies the store's observers and
// redraws. Saves the store whenever the file was accepted, even when nothing was added.
HomeToast import_connections_file(ConnectionStore& store, const std::filesystem::path& path);

// The file's bytes, read and checked for UTF-8 (blocking: background executor), or the
// error toast.
std::expected<std::string, HomeToast> read_connections_file(const std::filesystem::path& path);

// The sidebar's import button: the open-file dialog with the confirm label "Importar
// conexões", the file read on the background executor, then the merge on the UI thread.
// `changed` runs after an accepted file (the store's observers and the redraw), before the
// one toast; nothing runs once `owner` is gone. `store` must outlive `owner` (it is the
// application's store).
void on_import_connections(QWidget* owner, ConnectionStore& store, std::function<void()> changed);

}  // namespace tavoln::ui
