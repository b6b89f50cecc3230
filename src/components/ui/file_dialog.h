// How the screens and tabs choose a file or a folder: the desktop's own dialog through the
// portal (platform/file_portal) when one answers on the session bus, else the program's
// chooser (file_chooser.h), opened window-modal over the asking window in a start folder with
// the given name filters and "Todos os arquivos (*)" last. UI thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>

#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include "components/ui/file_chooser.h"

class QWidget;

namespace tavoln::ui {

// "Todos os arquivos (*)", the last filter of every chooser.
QString all_files_filter();

// The program's chooser, deleting itself when closed; the caller connects to its answer and
// opens it. An empty `folder` starts in the home folder; an empty `filters` list offers every
// file.
FileChooser* new_file_dialog(QWidget* parent, FileChooser::Mode mode,
                             const std::filesystem::path& folder, const QStringList& filters);

struct FileDialogRequest {
  FileChooser::Mode mode = FileChooser::Mode::Open;
  std::filesystem::path folder;  // where it starts; empty: the home folder
  QStringList filters;           // the first applied; "Todos os arquivos (*)" comes last
  QString suggested_name;        // the name proposed to save under
  QString confirm_label;         // empty: the mode's own ("Abrir", "Salvar", "Escolher pasta")
};

// Asks for a path: through the portal when one answers (decided once per session bus, off the
// UI thread; a portal that fails is not asked again), else in the program's chooser. `chosen`
// gets the path's exact bytes, later, on the UI thread, and only while `owner` lives; a cancel
// in either dialog runs nothing. The portal's dialog is closed when `owner` goes first.
void choose_file(QWidget* owner, FileDialogRequest request,
                 std::function<void(std::filesystem::path)> chosen);

// The first of these known folders that exists, else the home folder, else ".".
std::filesystem::path existing_known_folder(
    std::initializer_list<QStandardPaths::StandardLocation> locations);

// Where a save chooser starts: `last`, the folder the caller's previous file went to, while it
// exists, else Downloads when it exists, else the home folder.
std::filesystem::path save_start_folder(const std::filesystem::path& last);

}  // namespace tavoln::ui
