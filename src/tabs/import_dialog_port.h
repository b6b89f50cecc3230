// What the workspace sees of the import dialog, which lives in a screen folder of its own:
// what an opening hands over, the events the dialog sends back, and the panel the workspace
// shows in its modal layer. The shell registers the maker (tab_makers.h); UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QWidget>

#include "db/connection.h"

namespace tavoln::ui {

// One opening of the dialog for one file.
struct ImportDialogOpen {
  std::string path;
  std::optional<std::string> target_table;
  std::vector<std::string> tables;  // the workspace's tables (views left out), in its order
  db::Connection connection;        // the workspace's; the dialog works on clones
};

namespace import_event {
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
}  // namespace import_event
using ImportDialogEvent =
    std::variant<import_event::Close, import_event::Imported, import_event::OpenTable>;

// The dialog's view as the workspace holds it in its import slot.
class ImportDialogPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 720;
  using QWidget::QWidget;
  // An import runs: the dialog is neither closed nor replaced.
  virtual bool running() const = 0;
  // A press on the backdrop or an Escape nothing else took: the dialog's close request.
  virtual void request_close() = 0;
  // Where the keyboard goes when the dialog opens.
  virtual void take_focus() = 0;

 signals:
  void dialog_event(tavoln::ui::ImportDialogEvent event);
};

using ImportDialogMaker = std::function<ImportDialogPanel*(ImportDialogOpen open)>;

}  // namespace tavoln::ui
