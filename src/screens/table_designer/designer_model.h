// DesignerModel: the table designer's state and operations, no widget: loads the structures,
// takes the form's edits, plans the save and applies it through designer_save, then changed().
// TableDesigner owns and draws one. UI thread only; the jobs run on the background executor.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QObject>

#include "db/connection.h"
#include "screens/table_designer/designer_form.h"
#include "tabs/tab_view.h"

namespace tavoln::ui {

class DesignerModel : public QObject {
  Q_OBJECT
 public:
  // Starts loading at once; `table` none designs a new table. `connection` is cloned.
  DesignerModel(const db::Connection& connection, std::optional<std::string> table,
                QObject* parent = nullptr);

  const DesignerState& state() const { return state_; }
  // What saving the form would run now.
  DesignerPlan plan() const { return plan_designer_save(state_); }

  // ---- edits; each is followed by changed()
  void set_table_name(std::string name);
  // One of the engine options (an EngineOption's flag).
  void toggle_option(bool DesignerState::*flag);
  // "Adicionar coluna": the new row's id.
  std::uint64_t add_column();
  void remove_column(std::uint64_t id);
  // Changes the row of that id; nothing when there is none.
  void edit_column(std::uint64_t id, const std::function<void(ColumnDraft&)>& edit);
  // Any other change of the form, followed by notify_changed().
  DesignerState& edit_state() { return state_; }
  void notify_changed() { emit changed(); }

  // ---- saving
  // Starts a save; asks first when columns would be dropped with their data.
  void save_structure();
  // The answer to that question.
  void confirm_removal();
  void cancel_removal();
  // The keyboard's save: "Nenhuma alteração para salvar" for an empty change.
  void save_action();

 signals:
  void changed();
  // The structures arrived and filled the form (before job_finished).
  void loaded();
  // A load or a save finished and its result is in the state.
  void job_finished();
  void view_event(const tavoln::ui::ViewEvent& event);

 private:
  void start_load(std::optional<std::string> table);
  void run_save(DesignerPlan plan);

  db::Connection connection_;
  DesignerState state_;
};

}  // namespace tavoln::ui
