// The workspace screen's import slot: the file chooser, and the dialog in its modal frame.
#include "components/ui/modal.h"
#include "host/host.h"
#include "screens/workspace/workspace_screen.h"
#include "tabs/file_choosers.h"
#include "tabs/tab_makers.h"

namespace tavoln::ui {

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

}  // namespace tavoln::ui
