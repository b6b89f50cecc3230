// The workspace's side of the export dialog: which table it opens for, the remembered folder
// and the summary toast (model), and the modal slot that holds the dialog (screen).
#include <utility>

#include "components/ui/modal.h"
#include "host/host.h"
#include "screens/workspace/workspace_model.h"
#include "screens/workspace/workspace_screen.h"
#include "tabs/tab_makers.h"

namespace tavoln::ui {

// --- model ----------------------------------------------------------------------------------

void WorkspaceModel::open_export_dialog() {
  // Having no active view and having one of another kind both fall through to the list. With a
  // query tab in front and "customers" listed first, the export opens for "customers".
  if (const TabView* v = active_view(); v && v->tab_kind() == TabKind::Table)
    return export_dialog_new(v->tab_table_name());
  if (tables_.empty()) {
    host().show_toast(ToastKind::Error, "Este banco ainda não tem tabelas para exportar");
    return;
  }
  export_dialog_new(std::string(tables_.front().name.view()));
}

void WorkspaceModel::export_dialog_new(const std::string& table) {
  emit export_dialog_requested(table);
}

void WorkspaceModel::export_finished(const std::string& message,
                                     const std::filesystem::path& folder) {
  // Read back through last_export_folder() when show_export_dialog opens the next dialog.
  last_export_folder_ = folder;
  host().show_toast(ToastKind::Success, message);
}

// --- screen ---------------------------------------------------------------------------------

void WorkspaceScreen::show_export_dialog(const std::string& table) {
  // An import dialog on show wins: the request is dropped without a message, so the two modals
  // never stack.
  if (import_dialog_shown()) return;
  // A running export stays on show: a new opening never leaves it without its dialog.
  if (export_dialog_ && export_dialog_->export_running()) {
    // The running dialog is brought forward as it is; the newly requested `table` is ignored.
    if (export_frame_) export_frame_->raise();
    export_dialog_->focus_dialog();
    return;
  }
  const ExportDialogMaker& make = host().tab_makers().export_dialog;
  // Checked before anything is closed, so without a maker the screen stays unchanged.
  if (!make) return;
  close_overlays();
  // False because the focus is about to go to the new dialog; handing it to the workspace first
  // would only move it twice.
  close_export_dialog(false);
  ExportDialogView* dialog = make(
      ExportDialogOpen{model_.connection(), model_.tables(), table, model_.last_export_folder()});
  export_dialog_ = dialog;
  connect(dialog, &ExportDialogView::close_requested, this, [this] { close_export_dialog(true); });
  connect(dialog, &ExportDialogView::finished, this, [this](QString message, QString folder) {
    model_.export_finished(message.toStdString(), std::filesystem::path(folder.toStdString()));
  });
  // Dismissing the frame asks the dialog to close instead of tearing it down. The actual closing
  // goes through close_requested, connected above, which also gives the focus back.
  export_frame_ = new ModalFrame(window(), dialog->modal_width(), dialog,
                                 [dialog] { dialog->request_close(); });
  connect(dialog, &ExportDialogView::modal_size_changed, this, [this] {
    // A size change may arrive when the frame or the dialog is already gone, so both are checked.
    // The width is set first, so that the placement works with the new size.
    if (!export_frame_ || !export_dialog_) return;
    export_frame_->set_panel_width(export_dialog_->modal_width());
    export_frame_->place_now();
  });
  export_frame_->open();
  dialog->focus_dialog();
}

void WorkspaceScreen::close_export_dialog(bool give_focus_back) {
  // Without a frame nothing happens, not even the refocus, which lets show_export_dialog call this
  // before a first opening.
  if (!export_frame_) return;
  close_modal_frame(export_frame_);
  export_dialog_ = nullptr;
  if (give_focus_back) refocus();
}

// The frame's presence alone decides, whether or not an import is running in it.
bool WorkspaceScreen::import_dialog_shown() const { return import_frame_ != nullptr; }

}  // namespace tavoln::ui
