// The designer's jobs and commands over its form.
#include "screens/table_designer/designer_model.h"

#include <utility>

#include <fmt/format.h>
#include "components/ui/jobs.h"
#include "db/base/utf8.h"
#include "db/schema/plan.h"
#include "db/sql/tokenizer.h"
#include "screens/table_designer/designer_save.h"

namespace tavoln::ui {

DesignerModel::DesignerModel(const db::Connection& connection, std::optional<std::string> table,
                             QObject* parent)
    : QObject(parent), connection_(connection) {
  // Has to be set before the load's result arrives, because filling the form picks the type lists
  // and the empty design by dialect.
  state_.dialect = db::connection_dialect(connection_);
  start_load(std::move(table));
}

void DesignerModel::start_load(std::optional<std::string> table) {
  // The background part works on its own copy of the connection and does not touch state_; only
  // the second callback fills the form. Listeners of loaded and job_finished therefore find the
  // form already filled, after changed has gone out.
  run_db_job(
      this, [conn = connection_] { return load_designer_structures(conn); },
      [this, table = std::move(table)](
          std::expected<std::vector<db::TableStructure>, std::string> loaded) {
        apply_loaded_structures(state_, loaded, table);
        emit changed();
        emit this->loaded();
        emit job_finished();
      });
}

void DesignerModel::set_table_name(std::string name) {
  state_.table_name = std::move(name);
  emit changed();
}

void DesignerModel::toggle_option(bool DesignerState::*flag) {
  state_.*flag = !(state_.*flag);
  emit changed();
}

std::uint64_t DesignerModel::add_column() {
  const std::uint64_t id = push_new_row(state_);
  emit changed();
  return id;
}

void DesignerModel::remove_column(std::uint64_t id) {
  remove_row(state_, id);
  emit changed();
}

// The callback gets a reference into state_.rows, so it must not add or remove rows, which could
// invalidate that reference. The id is looked up at call time, so an edit from a row already
// removed changes nothing.
void DesignerModel::edit_column(std::uint64_t id, const std::function<void(ColumnDraft&)>& edit) {
  for (ColumnDraft& r : state_.rows) {
    if (r.id != id) continue;
    edit(r);
    break;
  }
  emit changed();
}

// The form is checked before the question is asked, so the user is not asked to confirm dropping
// columns for a plan that cannot run. When there is a question, nothing runs until
// confirm_removal.
void DesignerModel::save_structure() {
  if (state_.saving || state_.loading) return;
  DesignerPlan plan = plan_designer_save(state_);
  if (auto error = designer_plan_error(plan)) {
    state_.message = std::move(*error);
    emit changed();
    return;
  }
  if (auto question = removal_confirmation_text(state_)) {
    state_.pending_confirmation = *question;
    emit changed();
    return;
  }
  run_save(std::move(plan));
}

void DesignerModel::confirm_removal() {
  if (!state_.pending_confirmation) return;
  state_.pending_confirmation.reset();
  if (state_.saving || state_.loading) return;
  // The plan is made again because none was kept with the question, so the save follows the form
  // as it is now.
  DesignerPlan plan = plan_designer_save(state_);
  if (auto error = designer_plan_error(plan)) {
    state_.message = std::move(*error);
    emit changed();
    return;
  }
  run_save(std::move(plan));
}

void DesignerModel::cancel_removal() {
  state_.pending_confirmation.reset();
  emit changed();
}

void DesignerModel::save_action() {
  if (state_.loading) return;
  if (designer_plan_changes_nothing(plan_designer_save(state_))) {
    emit view_event(view_event::Toast{"Nenhuma alteração para salvar", ToastKind::Success});
    return;
  }
  save_structure();
}

void DesignerModel::run_save(DesignerPlan plan) {
  // Both names are taken before the job starts, so later edits to the form cannot change what the
  // toast and StructureSaved report.
  const std::string new_name = collect_designer_definition(state_).name;
  std::optional<std::string> previous;
  if (state_.existing_table) previous = std::string(state_.existing_table->name.view());
  state_.message.reset();
  // Blocks a second save until the result arrives: save_structure and confirm_removal return early
  // and designer_can_save is false.
  state_.saving = true;
  emit changed();
  run_db_job(
      this,
      [conn = connection_, prev = previous.value_or(std::string()), plan = std::move(plan)] {
        return apply_structure_change(conn, prev, plan);
      },
      [this, new_name, previous](SaveOutcome outcome) {
        state_.saving = false;
        if (!outcome.result) {
          state_.message = outcome.result.error();
          // Happens before changed, so that the redraw already plans against the reloaded table.
          if (outcome.reloaded) rebase_on_reloaded_table(state_, std::move(*outcome.reloaded));
          emit changed();
          emit job_finished();
          return;
        }
        auto [text, is_error] = saved_toast(*outcome.result, previous, new_name);
        emit view_event(view_event::Toast{text, is_error ? ToastKind::Error : ToastKind::Success});
        emit view_event(view_event::StructureSaved{new_name, previous});
        emit changed();
        emit job_finished();
      });
}

}  // namespace tavoln::ui
