// Qt's own file dialog as the program shows it: always Qt's widget dialog, so it draws with
// the program's style, palette and font and in Portuguese (startup loads Qt's translations and
// makes pt_BR the default locale, which its sizes, types and dates follow), opened window-modal in
// a given start folder with the given name filters. Used by the file choosers of the screens and
// tabs. UI thread only.
#pragma once

#include <filesystem>
#include <initializer_list>

#include <QFileDialog>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace tavoln::ui {

// "Todos os arquivos (*)", the last filter of every chooser.
QString all_files_filter();

// A dialog that deletes itself when closed; the caller connects to its answer and opens it.
// An empty `folder` starts in the home folder; an empty `filters` list offers every file.
QFileDialog* new_file_dialog(QWidget* parent, QFileDialog::AcceptMode mode,
                             const std::filesystem::path& folder, const QStringList& filters);

// The first of these known folders that exists, else the home folder, else ".".
std::filesystem::path existing_known_folder(
    std::initializer_list<QStandardPaths::StandardLocation> locations);

}  // namespace tavoln::ui
