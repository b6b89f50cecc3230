// The designer tab's jobs and commands over its form model.
#include "screens/table_designer/table_designer.h"

#include "components/text_field/text_field.h"
#include "components/ui/actions.h"
#include "components/ui/jobs.h"
#include "components/ui/kit_env.h"
#include "db/schema/plan.h"
#include "screens/table_designer/designer_save.h"

namespace tavoln::ui {

TableDesigner::TableDesigner(const db::Connection& connection, std::optional<std::string> table,
                             QWidget* parent)
    : TabView(parent), connection_(connection) {
  state_.dialect = db::connection_dialect(connection_);
  setFocusPolicy(Qt::StrongFocus);
  set_key_context(this, "TableDesigner");
  if (KitEnv* env = kit_env())
    env->actions().register_on(this, "table_designer::SaveStructure", [this] { save_action(); });
  build_screen();
  connect(this, &TableDesigner::changed, this, &TableDesigner::refresh);
  // The caption ("Estrutura: …" once a table is loaded) and the unsaved mark follow the state.
  connect(this, &TableDesigner::changed, this, &TableDesigner::text_changed);
  connect(this, &TableDesigner::job_finished, this, &TableDesigner::text_changed);
  refresh();
  start_load(std::move(table));
}

void TableDesigner::start_load(std::optional<std::string> table) {
  run_job(
      this, [conn = connection_] { return load_designer_structures(conn); },
      [this, table = std::move(table)](
          std::expected<std::vector<db::TableStructure>, std::string> loaded) {
        apply_loaded_structures(state_, loaded, table);
        emit changed();
        if (!state_.existing_table && isVisible()) name_field_->focus();
        emit job_finished();
      });
}

void TableDesigner::save_structure() {
  if (state_.saving || state_.loading) return;
  DesignerPlan plan = plan_designer_save(state_);
  if (const auto* invalid = std::get_if<designer_plan::Invalid>(&plan)) {
    state_.message = invalid->message;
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

void TableDesigner::confirm_removal() {
  if (!state_.pending_confirmation) return;
  state_.pending_confirmation.reset();
  if (state_.saving || state_.loading) return;
  DesignerPlan plan = plan_designer_save(state_);
  if (const auto* invalid = std::get_if<designer_plan::Invalid>(&plan)) {
    state_.message = invalid->message;
    emit changed();
    return;
  }
  run_save(std::move(plan));
}

void TableDesigner::cancel_removal() {
  state_.pending_confirmation.reset();
  emit changed();
}

void TableDesigner::save_action() {
  if (state_.loading) return;
  DesignerPlan plan = plan_designer_save(state_);
  if (const auto* alter = std::get_if<designer_plan::Alter>(&plan);
      alter && db::plan_is_empty(alter->plan)) {
    emit view_event(view_event::Toast{"Nenhuma alteração para salvar", ToastKind::Success});
    return;
  }
  save_structure();
}

void TableDesigner::run_save(DesignerPlan plan) {
  const std::string new_name = collect_designer_definition(state_).name;
  std::optional<std::string> previous;
  if (state_.existing_table) previous = std::string(state_.existing_table->name.view());
  state_.message.reset();
  state_.saving = true;
  emit changed();
  run_job(
      this,
      [conn = connection_, prev = previous.value_or(std::string()), plan = std::move(plan)] {
        return apply_structure_change(conn, prev, plan);
      },
      [this, new_name, previous](SaveOutcome outcome) {
        state_.saving = false;
        if (!outcome.result) {
          state_.message = outcome.result.error();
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
