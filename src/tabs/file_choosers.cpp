// Open and save dialogs of the screens and tabs.
#include "tabs/file_choosers.h"

#include <array>
#include <system_error>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "components/ui/file_dialog.h"
#include "db/base/text_case.h"

namespace tavoln::ui {

namespace fs = std::filesystem;

namespace {

// Chooses the starting folder and file filters for the open and save dialogs from two constant
// tables. Opening looks up the confirm label, saving the extension of the suggested name, and both
// add the all-files filter last. The pick functions hand these settings to choose_file and pass
// the chosen path on as a string.
enum class StartIn { Home, SshKeys };

// The open choosers by their confirm label; any other label offers every file from home.
struct OpenKind {
  // This is a lookup key as well as button text: it is compared exactly, accents and case
  // included. If a caller's wording changes without this table, the chooser loses its filter and
  // its special folder.
  const char* confirm_label;
  StartIn start;
  const char* filter;  // null: every file (key files rarely have an extension)
};
constexpr std::array kOpenKinds{
    OpenKind{"Abrir banco", StartIn::Home, "Bancos SQLite (*.db *.sqlite *.sqlite3 *.db3)"},
    OpenKind{"Usar chave", StartIn::SshKeys, nullptr},
    OpenKind{"Usar certificado", StartIn::Home,
             "Certificados e chaves (*.pem *.crt *.cer *.key *.p12 *.pfx)"},
    OpenKind{"Importar conexões", StartIn::Home, "Arquivos JSON (*.json)"},
};

// The save choosers by the suggested name's extension.
struct SaveKind {
  // Stored in lower case without the dot, the form save_chooser_filters compares with.
  const char* extension;
  const char* filter;
};
constexpr std::array kSaveKinds{
    SaveKind{"db", "Bancos SQLite (*.db *.sqlite *.sqlite3 *.db3)"},
    SaveKind{"json", "Arquivos JSON (*.json)"},
    SaveKind{"sql", "Scripts SQL (*.sql)"},
    SaveKind{"csv", "Arquivos CSV (*.csv)"},
    SaveKind{"jsonl", "Arquivos JSON Lines (*.jsonl)"},
};

fs::path ssh_keys_folder() {
  const fs::path ssh = fs::path(QFile::encodeName(QDir::homePath()).toStdString()) / ".ssh";
  // With an error code, a missing or unreadable folder makes is_directory return false instead of
  // throwing, and the fallback folder is used.
  std::error_code ec;
  return fs::is_directory(ssh, ec) ? ssh : existing_known_folder({});
}

}  // namespace

OpenChooserSetup open_chooser_setup(const QString& confirm_label) {
  for (const OpenKind& kind : kOpenKinds) {
    if (confirm_label != QString::fromUtf8(kind.confirm_label)) continue;
    OpenChooserSetup setup{
        kind.start == StartIn::SshKeys ? ssh_keys_folder() : existing_known_folder({}), {}};
    if (kind.filter) setup.filters << QString::fromUtf8(kind.filter);
    setup.filters << all_files_filter();
    return setup;
  }
  return {existing_known_folder({}), {all_files_filter()}};
}

// Only the text after the last dot counts, in lower case: "dump.2.SQL" gives "sql" and the SQL
// filter. A name without an extension gets the all-files filter alone.
QStringList save_chooser_filters(const QString& suggested_name) {
  const QString extension =
      QString::fromStdString(db::unicode_lower(QFileInfo(suggested_name).suffix().toStdString()));
  QStringList filters;
  for (const SaveKind& kind : kSaveKinds) {
    if (extension == QLatin1String(kind.extension)) filters << QString::fromUtf8(kind.filter);
  }
  filters << all_files_filter();
  return filters;
}

void pick_one_file(QWidget* owner, const QString& confirm_label,
                   std::function<void(std::string)> chosen) {
  OpenChooserSetup setup = open_chooser_setup(confirm_label);
  // The callback is moved into the lambda because the answer comes after this function has
  // returned.
  choose_file(owner,
              {FileChooser::Mode::Open,
               std::move(setup.folder),
               std::move(setup.filters),
               {},
               confirm_label},
              [chosen = std::move(chosen)](const fs::path& file) { chosen(file.string()); });
}

void pick_new_file(QWidget* owner, const fs::path& folder, const QString& suggested_name,
                   std::function<void(std::string)> chosen) {
  std::error_code ec;
  // An empty path is not a directory, so it takes the same fallback as a folder that has since
  // been removed.
  fs::path start = fs::is_directory(folder, ec)
                       ? folder
                       : existing_known_folder({QStandardPaths::DownloadLocation});
  choose_file(owner,
              {FileChooser::Mode::Save,
               std::move(start),
               save_chooser_filters(suggested_name),
               suggested_name,
               {}},
              [chosen = std::move(chosen)](const fs::path& file) { chosen(file.string()); });
}

fs::path documents_folder() { return existing_known_folder({QStandardPaths::DocumentsLocation}); }

}  // namespace tavoln::ui
