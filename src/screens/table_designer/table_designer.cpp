// The designer tab's wiring to its model: the model's signals drive the redraw and the tab's
// own signals.
#include "screens/table_designer/table_designer.h"

#include "components/text_field/text_field.h"
#include "components/ui/actions.h"
#include "components/ui/kit_env.h"
#include "db/schema/plan.h"
#include "screens/table_designer/designer_save.h"

namespace tavoln::ui {

TableDesigner::TableDesigner(const db::Connection& connection, std::optional<std::string> table,
                             QWidget* parent)
    : TabView(parent), model_(new DesignerModel(connection, std::move(table), this)) {
  setFocusPolicy(Qt::ClickFocus);  // its keys' resting place, no Tab stop: it shows no focus
  set_key_context(this, "TableDesigner");
  if (KitEnv* env = kit_env())
    env->actions().register_on(this, "table_designer::SaveStructure", [this] { save_action(); });
  build_screen();
  connect(this, &TableDesigner::changed, this, &TableDesigner::refresh);
  // The caption ("Estrutura: …" once a table is loaded) and the unsaved mark follow the state.
  connect(this, &TableDesigner::changed, this, &TableDesigner::text_changed);
  connect(this, &TableDesigner::job_finished, this, &TableDesigner::text_changed);
  connect(model_, &DesignerModel::changed, this, &TableDesigner::changed);
  connect(model_, &DesignerModel::job_finished, this, &TableDesigner::job_finished);
  connect(model_, &DesignerModel::view_event, this, &TableDesigner::view_event);
  connect(model_, &DesignerModel::loaded, this, [this] {
    if (!model_->state().existing_table && isVisible()) name_field_->focus();
  });
  refresh();
}

}  // namespace tavoln::ui
