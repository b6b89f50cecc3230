// The workspace screen's dialogs: the data dialogs' slot (the import's file chooser, and the
// import or export dialog in its modal frame), and the backup's save dialog and restore chooser.
#include <filesystem>
#include <utility>

#include "components/ui/modal.h"
#include "db/base/overloaded.h"
#include "host/host.h"
#include "screens/workspace/backup_progress.h"
#include "screens/workspace/workspace_screen.h"
#include "tabs/file_choosers.h"
#include "tabs/tab_makers.h"

namespace tavoln::ui {

namespace fs = std::filesystem;

void WorkspaceScreen::connect_import_dialog() {
  // The table is optional and is captured by copy, because the chooser's callback may run after
  // the signal's argument is gone. The chosen path goes back to the model, and the dialog itself
  // opens on import_dialog_requested.
  connect(&model_, &WorkspaceModel::import_file_pick_requested, this,
          [this](const std::optional<std::string>& table) {
            close_overlays();
            pick_one_file(this, QStringLiteral("Importar"), [this, table](const std::string& path) {
              model_.data_dialogs().open_import_dialog(path, table);
            });
          });
  connect(&model_, &WorkspaceModel::import_dialog_requested, this,
          [this](ImportDialogOpen open) { show_import_dialog(std::move(open)); });
  connect(&model_, &WorkspaceModel::import_dialog_closed, this, [this] {
    // The slot is shared, so the end of an import must not take down an export dialog that holds
    // it now.
    if (dialog_kind_ == DataDialog::Import) close_data_dialog(false);
  });
}

DataDialogPanel* WorkspaceScreen::shown_dialog(DataDialog kind) const {
  // Both conditions matter: dialog_kind_ keeps its last value after the slot empties, so the kind
  // alone does not show that a dialog is open.
  return dialog_frame_ && dialog_kind_ == kind ? dialog_panel_.data() : nullptr;
}

ModalFrame* WorkspaceScreen::shown_frame(DataDialog kind) const {
  return dialog_kind_ == kind ? dialog_frame_.data() : nullptr;
}

void WorkspaceScreen::show_import_dialog(ImportDialogOpen open) {
  // One of the import and export dialogs at a time.
  if (dialog_frame_ && dialog_kind_ == DataDialog::Export) return;
  // The maker may be empty; the user is then told that importing is not available, and the menus
  // stay as they are.
  const ImportDialogMaker& make = host().tab_makers().import_dialog();
  if (!make) {
    model_.report_not_available("Importar dados");
    return;
  }
  close_overlays();
  // A new opening replaces the dialog shown (the model refused it while that one runs).
  close_data_dialog(false);
  DataDialogPanel* panel = make(std::move(open));
  // The model keeps the check below and may call it after the panel is deleted. The guard then
  // reads as null and the answer is false.
  QPointer<DataDialogPanel> guard(panel);
  model_.data_dialogs().set_import_dialog_running([guard] { return guard && guard->running(); });
  // All import events go to the model, which asks for the dialog to close through
  // import_dialog_closed. The export dialog is handled on the screen instead.
  connect(panel, &DataDialogPanel::dialog_event, this,
          [this](const DataDialogEvent& e) { model_.data_dialogs().on_import_dialog_event(e); });
  open_data_dialog(DataDialog::Import, panel);
}

void WorkspaceScreen::show_export_dialog(const std::string& table) {
  // An open import dialog keeps the slot, running or not, and the request for an export is
  // dropped.
  if (dialog_frame_ && dialog_kind_ == DataDialog::Import) return;
  // A running export stays on show: a new opening never leaves it without its dialog.
  if (DataDialogPanel* shown = shown_dialog(DataDialog::Export); shown && shown->running()) {
    // The frame is known to exist here, because shown_dialog() returns a panel only while there is
    // one.
    dialog_frame_->raise();
    shown->take_focus();
    return;
  }
  const ExportDialogMaker& make = host().tab_makers().export_dialog();
  if (!make) return;
  close_overlays();
  // Reached with an idle export dialog or an empty slot. The focus is not given back, as the new
  // dialog takes it at once.
  close_data_dialog(false);
  DataDialogPanel* panel =
      make(ExportDialogOpen{model_.connection(), model_.schema().tables(), table,
                            model_.data_dialogs().last_export_folder()});
  connect(panel, &DataDialogPanel::dialog_event, this, [this](const DataDialogEvent& e) {
    // The event is a variant and the visitor has to accept every alternative, so the two import
    // events get empty handlers. Exported leaves the dialog open; only Close empties the slot.
    std::visit(
        db::Overloaded{[this](const dialog_event::Close&) { close_data_dialog(true); },
                       [this](const dialog_event::Exported& f) {
                         model_.data_dialogs().export_finished(f.message, f.folder);
                       },
                       [](const dialog_event::Imported&) {}, [](const dialog_event::OpenTable&) {}},
        e);
  });
  open_data_dialog(DataDialog::Export, panel);
}

void WorkspaceScreen::open_data_dialog(DataDialog kind, DataDialogPanel* panel) {
  // The kind and the panel are set before the frame opens, so shown_dialog() and shown_frame()
  // already agree on what the slot holds.
  dialog_kind_ = kind;
  dialog_panel_ = panel;
  QPointer<DataDialogPanel> guard(panel);
  // Dismissing the frame only asks the panel to close; the slot is emptied later through
  // close_data_dialog(). The guard covers a panel deleted before its frame.
  dialog_frame_ = new ModalFrame(window(), panel->modal_width(), panel, [guard] {
    if (guard) guard->request_close();
  });
  // Reads the slot again when the signal comes, since the dialog may have been closed in the
  // meantime. The width is set before the frame is placed with it.
  connect(panel, &DataDialogPanel::modal_size_changed, this, [this] {
    if (!dialog_frame_ || !dialog_panel_) return;
    dialog_frame_->set_panel_width(dialog_panel_->modal_width());
    dialog_frame_->place_now();
  });
  dialog_frame_->open();
  panel->take_focus();
}

void WorkspaceScreen::close_data_dialog(bool give_focus_back) {
  // Cleared even when there is no frame, so no panel stays behind in an empty slot.
  dialog_panel_ = nullptr;
  if (!dialog_frame_) return;
  close_modal_frame(dialog_frame_);
  // Callers pass false when another dialog follows or when the model closed the import; true is
  // for an export the user closed.
  if (give_focus_back) refocus();
}

// --- backup and restore -------------------------------------------------------------------

void WorkspaceScreen::connect_backup() {
  // Created once as a child of content_ and kept for the life of the screen; sync() updates it
  // from the running backups.
  backup_progress_ = new BackupProgressPanel(
      content_, [this](std::uint64_t id) { model_.backup().cancel_backup(id); });
  connect(&model_, &WorkspaceModel::backups_changed, this,
          [this] { backup_progress_->sync(model_.backup().running_backups()); });
  connect(&model_, &WorkspaceModel::backup_file_pick_requested, this,
          [this](const std::string& folder, const std::string& name) {
            close_overlays();
            // The folder and file name are the model's suggestion, and the path chosen goes back
            // to it: the screen only shows the chooser.
            pick_new_file(this, fs::path(folder), QString::fromStdString(name),
                          [this](const std::string& path) {
                            model_.backup().backup_file_chosen(fs::path(path));
                          });
          });
  // Menus close first, so none is left open under the file chooser.
  connect(&model_, &WorkspaceModel::restore_file_pick_requested, this, [this] {
    close_overlays();
    pick_one_file(this, QStringLiteral("Restaurar"), [this](const std::string& path) {
      model_.backup().restore_file_chosen(fs::path(path));
    });
  });
}

}  // namespace tavoln::ui
