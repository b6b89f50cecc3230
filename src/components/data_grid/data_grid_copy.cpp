// The grid view's copies: a small target goes to the clipboard at once; a large one is built on
// the pool from a snapshot of its cells while a progress notice with "Cancelar" stays over the
// grid, and only a copy still wanted when it is done reaches the clipboard.
#include <QTimer>

#include "components/data_grid/background_copy.h"
#include "components/data_grid/copy_progress.h"
#include "components/data_grid/data_grid.h"
#include "components/ui/jobs.h"
#include "components/ui/qt_text.h"

namespace tavoln::ui {

namespace {
constexpr int kProgressMs = 100;  // between two progress texts

}  // namespace

void DataGrid::copy_cells(CopyFormat format, const GridTarget& target) {
  end_copy();  // a copy still under way is replaced by this one
  auto snapshot = std::make_shared<CopySnapshot>(take_copy_snapshot(model_, format, target));
  if (snapshot->rows.size() * snapshot->columns.size() < kBackgroundCopyCells) {
    copy_selection_as(model_, format, target);
    return;
  }
  auto control = std::make_shared<CopyControl>();
  copy_control_ = control;
  copy_rows_ = snapshot->rows.size();
  if (!copy_view_) copy_view_ = new CopyProgressView(viewport(), [this] { cancel_copy(); });
  if (!copy_timer_) {
    copy_timer_ = new QTimer(this);
    copy_timer_->setInterval(kProgressMs);
    connect(copy_timer_, &QTimer::timeout, this, [this] {
      if (copy_control_ && copy_view_)
        copy_view_->set_text(qs(copy_progress_text(copy_rows_, copy_control_->rows_done.load())));
    });
  }
  copy_view_->set_text(qs(copy_progress_text(copy_rows_, 0)));
  copy_view_->show();
  copy_timer_->start();
  run_job(
      this, [snapshot, control] { return build_copy_text(*snapshot, *control); },
      [this, control](std::optional<BuiltCopy> built) {
        if (control != copy_control_) return;  // cancelled, or replaced by a later copy
        end_copy();
        if (!built) return;
        write_clipboard_bytes(built->text);
        model_.post_event(std::move(built->notice));
      });
}

CopyProgressView* DataGrid::copy_progress() const { return copy_view_; }

bool DataGrid::cancel_copy() {
  if (!copy_control_) return false;
  end_copy();
  model_.post_event(Notice{kCopyCancelled, false});
  return true;
}

void DataGrid::end_copy() {
  if (copy_control_) copy_control_->cancelled.store(true);
  copy_control_.reset();
  if (copy_timer_) copy_timer_->stop();
  if (copy_view_) copy_view_->hide();
}

}  // namespace tavoln::ui
