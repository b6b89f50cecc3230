// The running backups' notice: a row per backup, rebuilt only when the set of backups changes.
#include "screens/workspace/backup_progress.h"

#include <algorithm>
#include <set>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "components/toast/toast_layer.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/style.h"
#include "db/base/utf8.h"
#include "screens/workspace/backup_plan.h"

namespace tavoln::ui {

BackupProgressPanel::BackupProgressPanel(QWidget* parent,
                                         std::function<void(std::uint64_t id)> cancel)
    : FootNotice(parent), cancel_(std::move(cancel)) {
  setObjectName(QStringLiteral("backup-progress"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(14, 6, 8, 6);
  column_->setSpacing(4);
  // The "Cancelar" stays clickable under a column of toasts.
  keep_toasts_above(this);
  hide();
}

void BackupProgressPanel::sync(const std::vector<WorkspaceBackup::RunningBackup>& running) {
  std::set<std::uint64_t> ids;
  for (const auto& b : running) ids.insert(b.id);
  for (auto it = rows_.begin(); it != rows_.end();) {
    if (ids.contains(it->first)) {
      ++it;
      continue;
    }
    delete it->second.widget;
    it = rows_.erase(it);
  }
  for (const auto& b : running) {
    Row& row = rows_[b.id];
    if (!row.widget) {
      row.widget = new QWidget(this);
      auto* line = new QHBoxLayout(row.widget);
      line->setContentsMargins(0, 0, 0, 0);
      line->setSpacing(12);
      auto* text = new ThemedLabel(QString(), ThemeRole::Text, 13);
      text->setObjectName(QStringLiteral("backup-progress-text"));
      row.text = text;
      line->addWidget(text, 1);
      row.cancel = new Button(QStringLiteral("backup-cancel"), ButtonVariant::Bordered, row.widget);
      row.cancel->set_label(QStringLiteral("Cancelar"));
      row.cancel->set_tooltip(
          QStringLiteral("Parar o backup (o arquivo anterior fica como estava)"));
      row.cancel->on_click([this, id = b.id] { cancel_(id); });
      line->addWidget(row.cancel);
      column_->addWidget(row.widget);
    }
    row.full = QString::fromStdString(
        backup_progress_text(db::utf8_lossy(b.file.native()), b.progress->bytes.load()));
    row.text->setToolTip(row.full);
  }
  setVisible(!rows_.empty());
  if (!rows_.empty()) place();
}

QLabel* BackupProgressPanel::text_of(std::uint64_t id) const {
  const auto it = rows_.find(id);
  return it == rows_.end() ? nullptr : it->second.text;
}

Button* BackupProgressPanel::cancel_of(std::uint64_t id) const {
  const auto it = rows_.find(id);
  return it == rows_.end() ? nullptr : it->second.cancel;
}

void BackupProgressPanel::place() {
  if (!parentWidget()) return;
  const int room = foot_room();
  // What the label may take of a row: the panel's room less its margins, the gap and the button.
  const QMargins m = column_->contentsMargins();
  for (auto& [id, row] : rows_) {
    const int label_room =
        std::max(room - m.left() - m.right() - 12 - row.cancel->sizeHint().width(), 0);
    const QString shown = row.text->fontMetrics().elidedText(row.full, Qt::ElideMiddle, label_room);
    row.text->setText(shown);
    // The layout gives the label at least what its line needs, so nothing else cuts it.
    row.text->setMinimumWidth(row.text->fontMetrics().horizontalAdvance(shown));
  }
  column_->activate();
  place_at_foot();
}

}  // namespace tavoln::ui
