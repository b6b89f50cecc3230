// The program's file chooser as the screens and tabs open it: ours (file_chooser.h), opened
// window-modal over the asking window in a start folder with the given name filters and
// "Todos os arquivos (*)" last. UI thread only.
#pragma once

#include <filesystem>
#include <initializer_list>

#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include "components/ui/file_chooser.h"

namespace tavoln::ui {

// "Todos os arquivos (*)", the last filter of every chooser.
QString all_files_filter();

// A chooser that deletes itself when closed; the caller connects to its answer and opens it.
// An empty `folder` starts in the home folder; an empty `filters` list offers every file.
FileChooser* new_file_dialog(QWidget* parent, FileChooser::Mode mode,
                             const std::filesystem::path& folder, const QStringList& filters);

// The first of these known folders that exists, else the home folder, else ".".
std::filesystem::path existing_known_folder(
    std::initializer_list<QStandardPaths::StandardLocation> locations);

}  // namespace tavoln::ui
