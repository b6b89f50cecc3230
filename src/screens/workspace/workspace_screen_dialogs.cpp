// The workspace screen's dialogs: the import slot (the file chooser, and the dialog in its modal
// frame), the export dialog's modal slot, and the backup's save dialog and restore chooser.
#include <filesystem>
#include <utility>

#include "components/ui/modal.h"
#include "host/host.h"
#include "screens/workspace/workspace_screen.h"
#include "tabs/file_choosers.h"
#include "tabs/tab_makers.h"

namespace tavoln::ui {

namespace fs = std::filesystem;

void WorkspaceScreen::connect_import_dialog() {
  connect(&model_, &WorkspaceModel::import_file_pick_requested, this,
          [this](const std::optional<std::string>& table) {
            close_overlays();
            pick_one_file(this, QStringLiteral("Importar"), [this, table](const std::string& path) {
              model_.open_import_dialog(path, table);
            });
          });
  connect(&model_, &WorkspaceModel::import_dialog_requested, this,
          [this](ImportDialogOpen open) { show_import_dialog(std::move(open)); });
  connect(&model_, &WorkspaceModel::import_dialog_closed, this, [this] {
    import_panel_ = nullptr;
    close_modal_frame(import_frame_);
  });
}

void WorkspaceScreen::show_import_dialog(ImportDialogOpen open) {
  if (export_frame_) return;  // one of the import and export dialogs at a time
  const ImportDialogMaker& make = host().tab_makers().import_dialog();
  if (!make) {
    model_.report_not_available("Importar dados");
    return;
  }
  close_overlays();
  // A new opening replaces the dialog shown (the model refused it while that one runs).
  if (import_frame_) close_modal_frame(import_frame_);
  ImportDialogPanel* panel = make(std::move(open));
  import_panel_ = panel;
  QPointer<ImportDialogPanel> guard(panel);
  model_.set_import_dialog_running([guard] { return guard && guard->running(); });
  connect(panel, &ImportDialogPanel::dialog_event, this,
          [this](const ImportDialogEvent& e) { model_.on_import_dialog_event(e); });
  import_frame_ = new ModalFrame(window(), ImportDialogPanel::kWidth, panel, [guard] {
    if (guard) guard->request_close();
  });
  import_frame_->open();
  panel->take_focus();
}

// --- export dialog ----------------------------------------------------------------------

void WorkspaceScreen::show_export_dialog(const std::string& table) {
  if (import_dialog_shown()) return;
  // A running export stays on show: a new opening never leaves it without its dialog.
  if (export_dialog_ && export_dialog_->export_running()) {
    if (export_frame_) export_frame_->raise();
    export_dialog_->focus_dialog();
    return;
  }
  const ExportDialogMaker& make = host().tab_makers().export_dialog;
  if (!make) return;
  close_overlays();
  close_export_dialog(false);
  ExportDialogView* dialog = make(
      ExportDialogOpen{model_.connection(), model_.tables(), table, model_.last_export_folder()});
  export_dialog_ = dialog;
  connect(dialog, &ExportDialogView::close_requested, this, [this] { close_export_dialog(true); });
  connect(dialog, &ExportDialogView::finished, this, [this](QString message, QString folder) {
    model_.export_finished(message.toStdString(), std::filesystem::path(folder.toStdString()));
  });
  export_frame_ = new ModalFrame(window(), dialog->modal_width(), dialog,
                                 [dialog] { dialog->request_close(); });
  connect(dialog, &ExportDialogView::modal_size_changed, this, [this] {
    if (!export_frame_ || !export_dialog_) return;
    export_frame_->set_panel_width(export_dialog_->modal_width());
    export_frame_->place_now();
  });
  export_frame_->open();
  dialog->focus_dialog();
}

void WorkspaceScreen::close_export_dialog(bool give_focus_back) {
  if (!export_frame_) return;
  close_modal_frame(export_frame_);
  export_dialog_ = nullptr;
  if (give_focus_back) refocus();
}

bool WorkspaceScreen::import_dialog_shown() const { return import_frame_ != nullptr; }

// --- backup and restore -------------------------------------------------------------------

void WorkspaceScreen::connect_backup() {
  connect(&model_, &WorkspaceModel::backup_file_pick_requested, this,
          [this](const std::string& folder, const std::string& name) {
            close_overlays();
            pick_new_file(
                this, fs::path(folder), QString::fromStdString(name),
                [this](const std::string& path) { model_.backup_file_chosen(fs::path(path)); });
          });
  connect(&model_, &WorkspaceModel::restore_file_pick_requested, this, [this] {
    close_overlays();
    pick_one_file(this, QStringLiteral("Restaurar"),
                  [this](const std::string& path) { model_.restore_file_chosen(fs::path(path)); });
  });
}

}  // namespace tavoln::ui
