// The grid view's overlays: the header filter popup and the column chooser, opened from the
// header and kept in step with the model's state at every refresh.
#include <QPointer>

#include "components/data_grid/background_copy.h"
#include "components/data_grid/column_chooser.h"
#include "components/data_grid/column_filter.h"
#include "components/data_grid/data_grid.h"
#include "components/data_grid/grid_editor.h"
#include "components/data_grid/header_row.h"
#include "components/data_grid/image_loader.h"
#include "components/menu/menu.h"
#include "components/ui/modal.h"

namespace tavoln::ui {

DataGrid::~DataGrid() {
  // A copy under way stops: nothing would take its text.
  if (copy_control_) copy_control_->cancelled.store(true);
  if (menu_) menu_->close_menu();
  // The popup and the chooser frame are created on the window, not on the grid, so they would
  // outlive it. Both pointers are QPointers: if the window destroyed them first, they are null and
  // delete does nothing.
  delete filter_view_;
  delete chooser_frame_;
  // Before the model goes: the loader's answers write into it.
  delete images_;
  images_ = nullptr;
}

void DataGrid::open_column_filter(std::size_t column, QPointF at) {
  if (column >= model_.columns().size()) return;
  const std::string text =
      model_.open_column_filter(column, static_cast<float>(at.x()), static_cast<float>(at.y()));
  if (filter_view_) filter_view_->deleteLater();
  QWidget* window = this->window();
  const QPoint anchor = viewport()->mapTo(window, at.toPoint());
  // A replaced popup waits for its deferred deletion out of the destructor's reach, so each
  // handler checks that the grid still exists before touching the model.
  QPointer<DataGrid> self(this);
  HeaderFilterPopupView::Handlers handlers;
  // The handlers change only the model and refresh; the view itself is taken down by sync_overlays
  // once the model has no popup state.
  handlers.commit = [self](const std::string& typed) {
    if (!self) return;
    self->model_.commit_column_filter(typed);
    self->refresh();
  };
  handlers.clear = [self] {
    if (!self) return;
    self->model_.clear_column_filter();
    self->refresh();
  };
  handlers.close = [self] {
    if (!self) return;
    self->model_.close_column_filter();
    self->refresh();
  };
  const auto& name = model_.columns()[column].name;
  filter_view_ = new HeaderFilterPopupView(
      window, anchor, QString::fromUtf8(name.view().data(), static_cast<qsizetype>(name.size())),
      text, column_filtered(model_, column), std::move(handlers));
  viewport()->update();
}

void DataGrid::open_column_chooser() {
  model_.open_column_chooser();
  if (!model_.chooser_flags()) return;
  if (chooser_frame_) chooser_frame_->deleteLater();
  QPointer<DataGrid> self(this);
  // Wraps a model operation as a handler: toggle(2) runs toggle_chooser_column(2) on the model,
  // then refreshes, or does nothing if the grid is gone.
  const auto then_refresh = [self](auto op) {
    return [self, op](auto... args) {
      if (!self) return;
      op(self->model_, args...);
      self->refresh();
    };
  };
  ColumnChooserView::Handlers handlers;
  handlers.toggle =
      then_refresh([](DataGridModel& m, std::size_t c) { m.toggle_chooser_column(c); });
  handlers.toggle_all = then_refresh([](DataGridModel& m, bool all) { m.toggle_chooser_all(all); });
  handlers.cancel = then_refresh([](DataGridModel& m) { m.close_column_chooser(); });
  handlers.apply = then_refresh([](DataGridModel& m) { m.apply_column_chooser(); });
  // The handlers are copied, not moved, since the frame on the next line takes the same cancel.
  chooser_view_ = new ColumnChooserView(model_, handlers);
  chooser_frame_ = new ModalFrame(window(), kChooserWidth, chooser_view_, handlers.cancel);
  chooser_frame_->open();
  setFocus(Qt::OtherFocusReason);
}

void DataGrid::sync_overlays() {
  if (filter_view_ && !model_.filter_popup()) {
    // A refresh may run inside one of this popup's own handlers, so deleting it directly could
    // destroy the object still executing. It is hidden at once, deleted later, and forgotten so
    // that the next pass skips it.
    filter_view_->hide();
    filter_view_->deleteLater();
    filter_view_ = nullptr;
  }
  if (chooser_frame_) {
    if (!model_.chooser_flags()) {
      close_modal_frame(chooser_frame_);
      // A raw pointer, unlike the frame's, so it does not clear itself when the view is destroyed.
      chooser_view_ = nullptr;
    } else if (chooser_view_ && chooser_view_->rows().size() == model_.columns().size()) {
      // Reached only while the chooser has one row per model column; with 5 rows for 6 columns the
      // view is left as it is.
      chooser_view_->sync(model_);
    }
  }
}

}  // namespace tavoln::ui
