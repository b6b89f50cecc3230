// Grid action handlers: movement, extension, Escape, editing and the editor's Tab keys.
#include "components/data_grid/grid_keys.h"

#include <QKeySequence>
#include <QWidget>

#include "components/data_grid/copy_formats.h"
#include "components/data_grid/grid_editor.h"
#include "components/data_grid/grid_host.h"
#include "components/data_grid/paste.h"
#include "components/ui/actions.h"
#include "db/base/overloaded.h"

namespace tavoln::ui {

namespace {

// How far a movement goes: one step, a page of 20 rows, or across the whole grid.
enum class Reach : std::uint8_t { Step, Page, Edge };

// Turns named keyboard actions into work on the grid's model. Movements and extensions are table
// rows holding a direction and a distance, from which install_grid_actions makes one handler each;
// the other actions get handlers of their own. Free functions that read just the model decide what
// Escape, copying and cloning apply to, and the handlers carry out the answer. The handlers keep
// plain pointers to the host and, where needed, the editor and the registry, so these must live as
// long as the handlers can be called.
struct Movement {
  const char* action;
  int rows;
  int columns;
  Reach reach;
};

// rows and columns give the direction, and the handler multiplies them by the reach: PageDown is 1
// times 20 rows. An Edge move asks for the full count, past the end from any row, and leaves
// stopping at the border to move_active.
constexpr Movement kMoves[] = {
    {"data_grid::MoveUp", -1, 0, Reach::Step},
    {"data_grid::MoveDown", 1, 0, Reach::Step},
    {"data_grid::MoveLeft", 0, -1, Reach::Step},
    {"data_grid::MoveRight", 0, 1, Reach::Step},
    {"data_grid::PageUp", -1, 0, Reach::Page},
    {"data_grid::PageDown", 1, 0, Reach::Page},
    {"data_grid::FirstRow", -1, 0, Reach::Edge},
    {"data_grid::LastRow", 1, 0, Reach::Edge},
    {"data_grid::MoveToTop", -1, 0, Reach::Edge},
    {"data_grid::MoveToBottom", 1, 0, Reach::Edge},
    {"data_grid::MoveToLeftEdge", 0, -1, Reach::Edge},
    {"data_grid::MoveToRightEdge", 0, 1, Reach::Edge},
};

// Unlike a movement it has no page distance: the three values go to extend_selection as they are.
struct Extension {
  const char* action;
  int rows;
  int columns;
  bool to_edge;
};

constexpr Extension kExtends[] = {
    {"data_grid::ExtendUp", -1, 0, false},        {"data_grid::ExtendDown", 1, 0, false},
    {"data_grid::ExtendLeft", 0, -1, false},      {"data_grid::ExtendRight", 0, 1, false},
    {"data_grid::SelectToTop", -1, 0, true},      {"data_grid::SelectToBottom", 1, 0, true},
    {"data_grid::SelectToLeftEdge", 0, -1, true}, {"data_grid::SelectToRightEdge", 0, 1, true},
};

constexpr const char* kOthers[] = {
    "data_grid::SelectAll",   "data_grid::Cancel",         "data_grid::EditCell",
    "data_grid::EditInModal", "data_grid::CommitLongEdit", "text_input::Tab",
    "text_input::ShiftTab",
};

// A whole column or the whole grid.
bool whole_target(const std::optional<GridTarget>& t) {
  // No target counts as not whole. Each kind is listed, so a new kind of target has to be decided
  // here before this compiles.
  return t && std::visit(db::Overloaded{
                             [](const CellTarget&) { return false; },
                             [](const RowTarget&) { return false; },
                             [](const ColumnTarget&) { return true; },
                             [](const AllTarget&) { return true; },
                             [](const SelectionTarget&) { return false; },
                         },
                         *t);
}

}  // namespace

const std::vector<std::string>& grid_action_names() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const Movement& m : kMoves) out.emplace_back(m.action);
    for (const Extension& e : kExtends) out.emplace_back(e.action);
    for (const char* a : kOthers) out.emplace_back(a);
    return out;
  }();
  return names;
}

bool active_cell_inside(const DataGridModel& model) {
  const auto& sel = model.selection();
  // The selection can name a cell beyond the present rows or columns, so callers check here before
  // they turn the active row into a RowRef.
  return sel && sel->active.row < model.total_rows() && sel->active.column < model.columns().size();
}

CancelStep cancel_step(const DataGridModel& model) {
  // The order sets what one press undoes: an open menu goes before the chooser, and both before
  // the selection.
  if (model.menu_target()) return CancelStep::CloseMenu;
  if (model.chooser_flags()) return CancelStep::CloseChooser;
  const auto& sel = model.selection();
  if (!sel) return CancelStep::PassOn;
  if (sel->blocks.size() == 1) {
    const SelectionBlock& b = sel->blocks[0];
    // Compares the ends of both ranges, so rows 4 to 4 and columns 2 to 2 pass the key on. A block
    // with unset rows or columns, or a second block, collapses instead.
    if (b.rows && b.columns && b.rows->first == b.rows->second &&
        b.columns->first == b.columns->second)
      return CancelStep::PassOn;
  }
  return CancelStep::Collapse;
}

void collapse_selection(DataGridModel& model) {
  if (!active_cell_inside(model)) {
    model.clear_selection();
    return;
  }
  const GridCell active = model.selection()->active;
  // The active cell holds a display row, while a target names its row by RowRef, hence the
  // conversion.
  model.select_target(CellTarget{model.shape().row_ref(active.row), active.column});
}

std::optional<GridTarget> copy_cell_target(const DataGridModel& model) {
  if (!model.selection()) return std::nullopt;
  if (auto t = selection_target(model.selection(), model.shape())) return t;
  return SelectionTarget{};
}

std::optional<RowTarget> copy_row_target(const DataGridModel& model) {
  // A whole column or the whole grid has an active cell too, but its row is not offered as the
  // target. The last test guards the row_ref call below.
  if (!model.selection() || whole_target(selection_target(model.selection(), model.shape())) ||
      !active_cell_inside(model))
    return std::nullopt;
  return RowTarget{model.shape().row_ref(model.selection()->active.row)};
}

std::expected<RowRef, std::string> clone_row_target(const DataGridModel& model) {
  if (!model.selection() || whole_target(selection_target(model.selection(), model.shape())) ||
      !active_cell_inside(model))
    return std::unexpected(kCloneNeedsRow);
  return model.shape().row_ref(model.selection()->active.row);
}

void install_grid_actions(GridHost& host, GridEditor& editor, ActionRegistry& registry) {
  QWidget* grid = host.grid_widget();
  GridHost* h = &host;
  GridEditor* ed = &editor;
  ActionRegistry* reg = &registry;
  for (const Movement& m : kMoves) {
    // The table entry is copied into the handler, which runs long after this loop.
    registry.register_on(grid, m.action, [h, m] {
      DataGridModel& model = h->grid_model();
      const auto reach = [&](std::size_t edge) -> std::ptrdiff_t {
        if (m.reach == Reach::Step) return 1;
        if (m.reach == Reach::Page) return 20;
        // Made signed before it is multiplied by -1; an unsigned count would wrap to a huge
        // number. In a grid of 500 rows FirstRow asks for -500.
        return static_cast<std::ptrdiff_t>(edge);
      };
      model.move_active(m.rows * reach(model.total_rows()),
                        m.columns * reach(model.columns().size()));
      h->grid_changed();
    });
  }
  for (const Extension& e : kExtends) {
    registry.register_on(grid, e.action, [h, ed, e] {
      if (ed->is_open()) return;
      h->grid_model().extend_selection(e.rows, e.columns, e.to_edge);
      h->grid_changed();
    });
  }
  registry.register_on(grid, "data_grid::SelectAll", [h, ed] {
    DataGridModel& model = h->grid_model();
    if (model.columns().empty()) return;
    // An inline edit is recorded before the selection leaves its cell; an open window edit stays
    // open.
    if (ed->inline_open()) ed->commit_edit();
    model.select_target(AllTarget{});
    h->grid_widget()->setFocus(Qt::OtherFocusReason);
    h->grid_changed();
  });
  registry.register_on(grid, "data_grid::Cancel", [h, reg] {
    // Stopping a copy uses up the key press, so the menu, chooser and selection stay as they are
    // until the next Escape.
    if (h->cancel_copy()) return;
    DataGridModel& model = h->grid_model();
    switch (cancel_step(model)) {
      case CancelStep::CloseMenu: model.close_menu(); break;
      case CancelStep::CloseChooser:
        model.close_column_chooser();
        // The chooser can affect the columns, so this rebuilds the layout and skips the lighter
        // grid_changed at the end.
        h->redraw_grid();
        return;
      case CancelStep::Collapse: collapse_selection(model); break;
      case CancelStep::PassOn: {
        // The enclosing views get Escape as if the grid had no binding for it.
        if (QWidget* outer = h->grid_widget()->parentWidget())
          reg->dispatch(outer, QKeySequence(Qt::Key_Escape));
        return;
      }
    }
    h->grid_changed();
  });
  const auto edit_active = [h, ed](bool in_window) {
    DataGridModel& model = h->grid_model();
    if (!active_cell_inside(model)) return;
    const GridCell active = model.selection()->active;
    ed->begin_edit(model.shape().row_ref(active.row), active.column, std::nullopt, in_window);
  };
  registry.register_on(grid, "data_grid::EditCell", [h, edit_active] {
    // With the column chooser open, this action applies it and starts no edit.
    if (h->grid_model().chooser_flags()) {
      // Closed even when applying refuses because no column would stay visible.
      h->grid_model().apply_column_chooser();
      h->redraw_grid();
      return;
    }
    edit_active(false);
  });
  registry.register_on(grid, "data_grid::EditInModal", [ed, edit_active] {
    // Without this, begin_edit would commit the open window edit and open it anew.
    if (ed->window_open()) return;
    edit_active(true);
  });
  registry.register_on(grid, "data_grid::CommitLongEdit", [h, ed] {
    ed->commit_edit();
    h->grid_widget()->setFocus(Qt::OtherFocusReason);
  });
  registry.register_on(grid, "data_grid::CopyCell", [h] {
    if (const auto target = copy_cell_target(h->grid_model()))
      h->copy_cells(CopyFormat::Tsv, *target);
  });
  registry.register_on(grid, "data_grid::CopyRow", [h] {
    if (const auto target = copy_row_target(h->grid_model()))
      h->copy_cells(CopyFormat::Tsv, GridTarget(*target));
  });
  registry.register_on(grid, "data_grid::PasteCells", [h, ed] {
    // Pasting is left out while an edit is open, as are extending and cloning.
    if (ed->is_open()) return;
    if (paste_into_grid(h->grid_model())) h->redraw_grid();
  });
  registry.register_on(grid, "data_grid::AddRow", [h] {
    if (auto& add = h->menu_hooks().add_row) add();
  });
  registry.register_on(grid, "data_grid::CloneRow", [h, ed] {
    if (ed->is_open()) return;
    const auto row = clone_row_target(h->grid_model());
    // The error holds the text to show, and no hook is called.
    if (!row) {
      h->grid_model().post_event(Notice{row.error(), true});
      return;
    }
    if (auto& clone = h->menu_hooks().clone_row) clone(*row);
  });
  registry.register_on(grid, "data_grid::DeleteRow", [h] {
    if (auto& toggle = h->menu_hooks().toggle_delete_selected) toggle();
  });
  struct TabKey {
    const char* action;
    int step;
  };
  for (const TabKey tab : {TabKey{"text_input::Tab", 1}, TabKey{"text_input::ShiftTab", -1}}) {
    registry.register_on(grid, tab.action, [h, ed, reg, tab] {
      // Without an inline editor Tab is not the grid's: the enclosing views are asked first, and
      // if none takes it the focus moves on.
      if (!ed->inline_open()) {
        QWidget* outer = h->grid_widget()->parentWidget();
        if (!outer || !reg->trigger(outer, tab.action)) h->pass_focus(tab.step > 0);
        return;
      }
      ed->commit_edit();
      h->grid_widget()->setFocus(Qt::OtherFocusReason);
      // Steps one column right for Tab and left for Shift+Tab after the text is recorded; the next
      // cell is made active but not opened.
      h->grid_model().move_active(0, tab.step);
      h->grid_changed();
    });
  }
}

}  // namespace tavoln::ui
