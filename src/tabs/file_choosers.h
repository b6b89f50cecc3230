// The home screen's file dialogs: one existing file with a confirm label, and a new file's
// path in a starting folder with a suggested name. Both answer later through a callback that
// runs only while the asking widget lives; a cancelled dialog runs nothing. UI thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include <QString>

class QWidget;

namespace tavoln::ui {

void pick_one_file(QWidget* owner, const QString& confirm_label,
                   std::function<void(std::string path)> chosen);

void pick_new_file(QWidget* owner, const std::filesystem::path& folder,
                   const QString& suggested_name, std::function<void(std::string path)> chosen);

// Documents, else the home folder, else ".": where new files are proposed.
std::filesystem::path documents_folder();

}  // namespace tavoln::ui
