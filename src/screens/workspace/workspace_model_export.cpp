// The workspace model's side of the export dialog: which table it opens for, the remembered
// folder and the summary toast.
#include "host/host.h"
#include "screens/workspace/workspace_model.h"

namespace tavoln::ui {

void WorkspaceModel::open_export_dialog() {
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
  last_export_folder_ = folder;
  host().show_toast(ToastKind::Success, message);
}

}  // namespace tavoln::ui
