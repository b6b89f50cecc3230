// The table designer tab: creates a table or changes the columns of an existing one. It owns
// the form's model (designer_model.h), loads the structures and saves through run_job, and
// tells the workspace what happened through view events. UI thread only.
#pragma once

#include <optional>
#include <string>

#include "db/connection.h"
#include "screens/table_designer/designer_model.h"
#include "screens/workspace/tab_view.h"

namespace tavoln::ui {

class TableDesigner : public TabView {
  Q_OBJECT
 public:
  // Starts loading at once; `table` none designs a new table. `connection` is cloned.
  TableDesigner(const db::Connection& connection, std::optional<std::string> table,
                QWidget* parent = nullptr);

  TabKind tab_kind() const override { return TabKind::Designer; }
  std::string tab_title() const override { return designer_caption(state_); }
  Icon tab_icon() const override { return Icon::Table; }
  bool tab_is_dirty() const override { return designer_is_dirty(state_); }

  const DesignerState& state() const { return state_; }
  // The form's edits go through here; every change is followed by `changed`.
  DesignerState& edit_state() { return state_; }
  void notify_changed() { emit changed(); }

  // Starts a save; asks first when columns would be dropped with their data.
  void save_structure();
  // The answer to that question.
  void confirm_removal();
  void cancel_removal();
  // The keyboard's save: "Nenhuma alteração para salvar" for an empty change.
  void save_action();
  void cancel() { emit view_event(view_event::CloseRequested{}); }

 signals:
  void changed();
  // A load or a save finished and its result is in the state.
  void job_finished();

 private:
  void start_load(std::optional<std::string> table);
  void run_save(DesignerPlan plan);

  db::Connection connection_;
  DesignerState state_;
};

}  // namespace tavoln::ui
