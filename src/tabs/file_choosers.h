// The file choosers of the screens and tabs: one existing file with a confirm label, and a
// new file's path in a starting folder with a suggested name. Each chooser starts in its own
// folder and offers the files of its kind (the table in file_choosers.cpp). Both answer later
// through a callback that runs only while the asking widget lives; a cancelled dialog runs
// nothing. UI thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include <QString>
#include <QStringList>

class QWidget;

namespace tavoln::ui {

void pick_one_file(QWidget* owner, const QString& confirm_label,
                   std::function<void(std::string path)> chosen);

// An empty or missing `folder` starts in Downloads, else the home folder.
void pick_new_file(QWidget* owner, const std::filesystem::path& folder,
                   const QString& suggested_name, std::function<void(std::string path)> chosen);

// Documents, else the home folder, else ".": where new files are proposed.
std::filesystem::path documents_folder();

// Where the chooser with this confirm label starts and what it offers first.
struct OpenChooserSetup {
  std::filesystem::path folder;
  QStringList filters;  // "Todos os arquivos (*)" always comes last
};
OpenChooserSetup open_chooser_setup(const QString& confirm_label);
// The filters a save chooser offers for a suggested file name (by its extension).
QStringList save_chooser_filters(const QString& suggested_name);

}  // namespace tavoln::ui
