// BackupProgressPanel: the notice at the foot of the workspace's content while server backups
// run: one row per backup, "Criando o backup em {}… 12,5 MB" (a long path cut in its middle,
// whole in the tooltip) and its "Cancelar". The workspace
// screen owns it and syncs it from WorkspaceBackup on every change. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "components/ui/foot_notice.h"
#include "screens/workspace/workspace_backup.h"

class QLabel;
class QVBoxLayout;

namespace tavoln::ui {

class Button;

class BackupProgressPanel : public FootNotice {
  Q_OBJECT
 public:
  // `cancel` gets the id of the row whose "Cancelar" was clicked.
  BackupProgressPanel(QWidget* parent, std::function<void(std::uint64_t id)> cancel);

  // The rows of `running`, in order; hidden when there is none.
  void sync(const std::vector<WorkspaceBackup::RunningBackup>& running);
  // The row's text and button, for tests; null when the backup has no row.
  QLabel* text_of(std::uint64_t id) const;
  Button* cancel_of(std::uint64_t id) const;
  // Centred at the foot of the parent.
  void place();

 private:
  struct Row {
    QWidget* widget = nullptr;
    QString full;  // the whole line; the label shows it cut in the middle when it is too long
    QLabel* text = nullptr;
    Button* cancel = nullptr;
  };
  std::function<void(std::uint64_t)> cancel_;
  QVBoxLayout* column_ = nullptr;
  std::map<std::uint64_t, Row> rows_;
};

}  // namespace tavoln::ui
