// The export dialog as the workspace holds it: the workspace does not include the dialog's
// screen, so it opens the dialog through the maker the shell registers (TabMakers) and talks
// to it through this view's surface. UI thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "db/connection.h"
#include "db/schema/model.h"

namespace tavoln::ui {

// What a new export dialog starts from.
struct ExportDialogOpen {
  db::Connection connection;
  std::vector<db::TableEntry> tables;  // the workspace's list, in its order
  std::string table;                   // checked, and exported alone by default
  std::optional<std::filesystem::path> last_folder;
};

class ExportDialogView : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  // The modal's width for the dialog's state now.
  virtual int modal_width() const = 0;
  virtual bool export_running() const = 0;
  // A press on the backdrop: closes unless an export runs.
  virtual void request_close() = 0;
  // The keyboard focus on the dialog itself.
  virtual void focus_dialog() = 0;

 signals:
  // The dialog asks to be closed.
  void close_requested();
  // An export succeeded: its summary line and the folder it wrote to.
  void finished(QString message, QString folder);
  // modal_width() or the height the dialog needs changed: the modal places it again.
  void modal_size_changed();
};

using ExportDialogMaker = std::function<ExportDialogView*(ExportDialogOpen)>;

}  // namespace tavoln::ui
