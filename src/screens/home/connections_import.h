// The home screen's import of a connections export file: read, check, merge into the saved
// list, save the store, and the one toast that reports it. UI thread only (the store's file
// is written in the background).
#pragma once

#include <filesystem>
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

}  // namespace tavoln::ui
