// The workspace's one port to its data dialogs (import and export), which live in screen
// folders of their own: what an opening hands over, the events a dialog sends back, and the
// panel the workspace holds in its dialog slot. The shell registers the makers (tab_makers.h).
// UI thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QWidget>

#include "db/connection.h"
#include "db/schema/model.h"

namespace tavoln::ui {

// The import dialog's modal width.
inline constexpr int kImportDialogWidth = 720;

// One opening of the import dialog for one file.
struct ImportDialogOpen {
  std::string path;
  std::optional<std::string> target_table;
  std::vector<std::string> tables;  // the workspace's tables (views left out), in its order
  db::Connection connection;        // the workspace's; the dialog works on clones
};

// What a new export dialog starts from.
struct ExportDialogOpen {
  db::Connection connection;
  std::vector<db::TableEntry> tables;  // the workspace's list, in its order
  std::string table;                   // checked, and exported alone by default
  std::optional<std::filesystem::path> last_folder;
};

namespace dialog_event {
// The dialog asks to be closed.
struct Close {};
// A finished import: the summary line and the tables written (none for an SQL script).
struct Imported {
  std::string summary;
  std::optional<std::vector<std::string>> tables;
};
// The user asks to see this table.
struct OpenTable {
  std::string name;
};
// An export succeeded: its summary line and the folder it wrote to.
struct Exported {
  std::string message;
  std::filesystem::path folder;
};
}  // namespace dialog_event
using DataDialogEvent = std::variant<dialog_event::Close, dialog_event::Imported,
                                     dialog_event::OpenTable, dialog_event::Exported>;

// A data dialog's view as the workspace holds it in its dialog slot.
class DataDialogPanel : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  // The modal's width for the dialog's state now.
  virtual int modal_width() const = 0;
  // An import or export runs: the dialog is neither closed nor replaced.
  virtual bool running() const = 0;
  // A press on the backdrop or an Escape nothing else took: the dialog's close request.
  virtual void request_close() = 0;
  // Where the keyboard goes when the dialog opens or is asked for again.
  virtual void take_focus() = 0;

 signals:
  void dialog_event(tavoln::ui::DataDialogEvent event);
  // modal_width() or the height the dialog needs changed: the modal places it again.
  void modal_size_changed();
};

using ImportDialogMaker = std::function<DataDialogPanel*(ImportDialogOpen open)>;
using ExportDialogMaker = std::function<DataDialogPanel*(ExportDialogOpen open)>;

}  // namespace tavoln::ui
