// The grid's context menu lists.
#include "components/data_grid/grid_menus.h"

#include <fmt/format.h>

#include <QPointer>
#include <QWidget>

#include "components/data_grid/cell_display.h"
#include "components/data_grid/copy_formats.h"
#include "components/data_grid/grid_commands.h"
#include "components/data_grid/paste.h"
#include "components/ui/builders.h"
#include "db/base/overloaded.h"

namespace tavoln::ui {

namespace {

using Op = std::function<void(GridHost&)>;

// The handler runs the operation on the grid, if it still exists, and redraws it.
std::function<void()> on_grid(GridHost& host, Op op) {
  // Builds the grid's context menus as lists of items and opens them. The target stored in the
  // model picks the builder, and copy_scope decides whether copying takes the clicked target or
  // the selection. Labels and disabled states are worked out once, while the list is built; the
  // operations run later through on_grid, so they hold rows, columns and targets by value and work
  // on the model as it is at the click. Operations that belong to other parts of the grid are
  // reached through the host's hooks.
  QPointer<QWidget> guard = host.grid_widget();
  GridHost* h = &host;
  return [guard, h, op = std::move(op)] {
    // The handler may be called after the grid is gone. The plain host pointer is used just after
    // this test, which counts on the host living at least as long as its widget.
    if (!guard) return;
    op(*h);
    h->redraw_grid();
  };
}

MenuItem item(GridHost& host, std::string label, Icon icon, Op op, bool disabled = false) {
  MenuItem m = MenuItem::action(std::move(label), on_grid(host, std::move(op)), icon);
  // The factory takes no disabled flag, so it is set on the variant afterwards; the get succeeds
  // because the item was made as an Action.
  std::get<MenuItem::Action>(m.v).disabled = disabled;
  return m;
}

// An item whose operation another part of the grid supplies: disabled until it does.
template <class Hook, class... Args>
MenuItem hooked(GridHost& host, std::string label, Icon icon, Hook GridMenuHooks::*hook,
                bool disabled, Args... args) {
  // Looked at while the menu is built: a hook supplied later enables the entry the next time the
  // menu opens.
  const bool missing = !(host.menu_hooks().*hook);
  return item(
      host, std::move(label), icon,
      [hook, args...](GridHost& h) {
        // The hook is looked up again at the click and skipped if it has been emptied since. The
        // arguments are the copies stored with the item.
        if (auto& f = h.menu_hooks().*hook) f(args...);
      },
      disabled || missing);
}

MenuItem copy_item(GridHost& host, const GridTarget& scope) {
  // The scope is copied into the handler, because the callers' targets are locals that are gone by
  // the time of the click.
  return menu_item_shortcut(item(host, "Copiar", Icon::Copy,
                                 [scope](GridHost& h) { h.copy_cells(CopyFormat::Tsv, scope); }),
                            "copy-cell");
}

bool one_by_one(const GridSelection& sel) {
  if (sel.blocks.size() != 1) return false;
  const SelectionBlock& b = sel.blocks.front();
  // An unset range passes as one, so this is wider than a single cell: row 3 with unset columns is
  // true, and so is a whole column. Rows 2 to 5 of one column are false.
  return (!b.rows || b.rows->first == b.rows->second) &&
         (!b.columns || b.columns->first == b.columns->second);
}

std::string cell_text(const std::optional<db::CellValue>& v, std::size_t chars) {
  // A missing value gives an empty text; a longer one is cut to fit a menu label.
  return v ? truncate_with_ellipsis(db::value_display_text(*v).view(), chars) : std::string();
}

bool has_pending_changes(const DataGridModel& grid) {
  // Any of the three is enough: a row marked deleted, an edited cell or a new row. The quick
  // filter is disabled on this answer.
  return !grid.deleted_rows().empty() || !grid.edits().empty() || grid.new_row_count() > 0;
}

std::optional<db::CellValue> stored_value(const DataGridModel& grid, RowRef row,
                                          std::size_t column) {
  // Rows that are not loaded have no stored value. For a loaded row this reads the loaded cell,
  // whereas the rest of the cell menu works on the effective value.
  if (row.kind != RowRef::Kind::Loaded) return std::nullopt;
  return grid.loaded_cell(row.index, column);
}

std::vector<MenuItem> quick_filter_items(GridHost& host, RowRef row, std::size_t column) {
  const DataGridModel& grid = host.grid_model();
  const auto s = stored_value(grid, row, column);
  std::vector<MenuItem> out;
  // Without a stored value the list stays empty, and the caller shows the submenu disabled.
  if (!s) return out;
  const std::string n = truncate_with_ellipsis(
      column < grid.columns().size() ? grid.columns()[column].name.view() : std::string_view(), 24);
  const auto add = [&](std::string label, db::FilterOp op) {
    // The handler carries the row, the column and the operator, not the label. The value shown may
    // be cut to 28 characters, and that cut text never gets into the filter.
    out.push_back(MenuItem::action(std::move(label), on_grid(host, [row, column, op](GridHost& h) {
                                     quick_filter(h.grid_model(), row, column, op);
                                   })));
  };
  // In SQL a comparison with NULL is never true, so a NULL cell offers the two NULL tests and none
  // of the comparisons.
  if (s->is_null()) {
    add(fmt::format("{} é NULL", n), db::FilterOp::IsNull);
    add(fmt::format("{} não é NULL", n), db::FilterOp::NotNull);
    return out;
  }
  const std::string v = cell_text(s, 28);
  add(fmt::format("{} = {}", n, v), db::FilterOp::Equals);
  add(fmt::format("{} != {}", n, v), db::FilterOp::NotEquals);
  add(fmt::format("{} < {}", n, v), db::FilterOp::Less);
  add(fmt::format("{} <= {}", n, v), db::FilterOp::LessOrEqual);
  add(fmt::format("{} > {}", n, v), db::FilterOp::Greater);
  add(fmt::format("{} >= {}", n, v), db::FilterOp::GreaterOrEqual);
  add(fmt::format("{} IN ({})", n, v), db::FilterOp::In);
  add(fmt::format("{} LIKE {}", n, v), db::FilterOp::Like);
  return out;
}

void append(std::vector<MenuItem>& to, std::vector<MenuItem> items) {
  for (auto& i : items) to.push_back(std::move(i));
}

}  // namespace

GridTarget copy_scope(const DataGridModel& grid, const GridTarget& menu_target) {
  // The corner means everything, whatever is selected.
  if (std::holds_alternative<AllTarget>(menu_target)) return AllTarget{};
  const auto& sel = grid.selection();
  // With no selection, or one that one_by_one accepts, the clicked target is copied. Any larger
  // selection wins over it: with rows 2 to 5 selected, a menu opened on a cell copies the
  // selection.
  if (!sel || one_by_one(*sel)) return menu_target;
  return SelectionTarget{};
}

std::vector<MenuItem> copy_as_submenu(GridHost& host, const GridTarget& scope, bool with_in_list) {
  // Each entry differs in label, icon and format; the scope is copied into every handler.
  const auto as = [&](std::string label, Icon icon, CopyFormat format) {
    return item(host, std::move(label), icon,
                [scope, format](GridHost& h) { h.copy_cells(format, scope); });
  };
  std::vector<MenuItem> out;
  out.push_back(as("Copiar como TSV para Excel", Icon::Table, CopyFormat::TsvWithHeader));
  out.push_back(as("Copiar como JSON", Icon::Code, CopyFormat::Json));
  out.push_back(as("Copiar como Markdown", Icon::Code, CopyFormat::Markdown));
  out.push_back(as("Copiar como SQL", Icon::Code, CopyFormat::SqlInsert));
  // Asked for by the column header and cell menus, and left out of the row and corner menus.
  if (with_in_list) {
    out.push_back(item(host, "Copiar como IN (...)", Icon::Filter,
                       [scope](GridHost& h) { copy_as_in_list(h.grid_model(), scope); }));
  }
  return out;
}

std::vector<MenuItem> header_menu_items(GridHost& host, std::size_t k) {
  const DataGridModel& grid = host.grid_model();
  const GridTarget scope = copy_scope(grid, ColumnTarget{k});
  // Stays empty when k is past the last column; the name is used for the label of the hide entry.
  const std::string name = k < grid.columns().size() ? grid.columns()[k].name.str() : std::string();
  const auto& sort = grid.sort();
  const bool sortable = grid.settings().sortable;
  // At most one of the two flags is true. The matching entry then reads as a state (\"Ordenado\"
  // instead of \"Ordenar\") and is disabled, since asking for the same order again would change
  // nothing.
  const bool ascending = sort && sort->column == k && sort->direction == SortDirection::Ascending;
  const bool descending = sort && sort->column == k && sort->direction == SortDirection::Descending;

  std::vector<MenuItem> out;
  out.push_back(copy_item(host, scope));
  out.push_back(item(host, "Copiar nome da coluna", Icon::Columns,
                     [k](GridHost& h) { copy_column_name(h.grid_model(), k); }));
  append(out, copy_as_submenu(host, scope, true));
  out.push_back(MenuItem::separator());
  out.push_back(item(
      host, ascending ? "Ordenado de forma crescente" : "Ordenar de forma crescente", Icon::ArrowUp,
      [k](GridHost& h) { h.grid_model().request_sort(k, SortDirection::Ascending); },
      !sortable || ascending));
  out.push_back(item(
      host, descending ? "Ordenado de forma decrescente" : "Ordenar de forma decrescente",
      Icon::ArrowDown,
      [k](GridHost& h) { h.grid_model().request_sort(k, SortDirection::Descending); },
      !sortable || descending));
  // Offered on the sorted column alone. An absent direction is the request to remove the sort.
  if (sort && sort->column == k) {
    out.push_back(item(host, "Remover ordenação", Icon::Close,
                       [k](GridHost& h) { h.grid_model().request_sort(k, std::nullopt); }));
  }
  out.push_back(MenuItem::separator());
  out.push_back(item(host, "Igualar todas à largura desta", Icon::Columns,
                     [k](GridHost& h) { equalize_column_widths(h.grid_model(), k); }));
  out.push_back(item(host, "Ajustar todas ao conteúdo", Icon::Expand,
                     [](GridHost& h) { autofit_all_columns(h.grid_model()); }));
  out.push_back(item(host, "Largura fixa para todas", Icon::Columns,
                     [](GridHost& h) { fixed_width_all_columns(h.grid_model()); }));
  out.push_back(MenuItem::separator());
  // One toggle serves both ways, so the label has to tell which way it will go.
  out.push_back(
      item(host, grid.pinned_columns().contains(k) ? "Desafixar esta coluna" : "Fixar esta coluna",
           Icon::Pin, [k](GridHost& h) { toggle_pin(h.grid_model(), k); }));
  out.push_back(item(host, "Fixar colunas até aqui", Icon::PanelLeft,
                     [k](GridHost& h) { pin_through(h.grid_model(), k); }));
  if (!grid.pinned_columns().empty()) {
    out.push_back(item(host, "Desafixar todas as colunas", Icon::Close,
                       [](GridHost& h) { unpin_all(h.grid_model()); }));
  }
  // Missing just in an editable grid that is not in table mode.
  if (grid.settings().table_mode || !grid.settings().editable) {
    // The position is read while the menu is open and stored with the entry, so the popup can be
    // anchored where the menu was even though closing it changes the model.
    const auto [x, y] = grid.menu_position();
    out.push_back(hooked(host, "Filtrar por esta coluna…", Icon::Filter,
                         &GridMenuHooks::open_column_filter, false, k, x, y));
  }
  if (!grid.local_filters().empty()) {
    out.push_back(item(host, "Remover filtros do cabeçalho", Icon::Close,
                       [](GridHost& h) { h.grid_model().remove_column_filters(); }));
  }
  out.push_back(MenuItem::separator());
  out.push_back(item(
      host, fmt::format("Esconder \"{}\"", name), Icon::EyeOff,
      [k](GridHost& h) { hide_column(h.grid_model(), k); }, grid.visible_columns().size() < 2));
  out.push_back(
      hooked(host, "Restaurar layout", Icon::Undo, &GridMenuHooks::restore_layout, false));
  out.push_back(
      hooked(host, "Filtro de colunas…", Icon::Filter, &GridMenuHooks::open_column_chooser, false));
  return out;
}

std::vector<MenuItem> corner_menu_items(GridHost& host) {
  // Does not go through copy_scope: the corner copies everything even when a smaller selection
  // exists.
  const GridTarget scope = AllTarget{};
  std::vector<MenuItem> out;
  out.push_back(copy_item(host, scope));
  out.push_back(item(host, "Copiar nomes das colunas", Icon::Columns,
                     [](GridHost& h) { copy_column_names(h.grid_model()); }));
  append(out, copy_as_submenu(host, scope, false));
  out.push_back(MenuItem::separator());
  out.push_back(item(host, "Ajustar todas as colunas ao conteúdo", Icon::Expand,
                     [](GridHost& h) { autofit_all_columns(h.grid_model()); }));
  out.push_back(item(host, "Largura fixa para todas as colunas", Icon::Columns,
                     [](GridHost& h) { fixed_width_all_columns(h.grid_model()); }));
  out.push_back(
      hooked(host, "Restaurar layout", Icon::Undo, &GridMenuHooks::restore_layout, false));
  out.push_back(MenuItem::separator());
  out.push_back(
      hooked(host, "Filtro de colunas…", Icon::Filter, &GridMenuHooks::open_column_chooser, false));
  return out;
}

std::vector<MenuItem> cell_menu_items(GridHost& host, RowRef r, std::size_t c) {
  const DataGridModel& grid = host.grid_model();
  const GridTarget scope = copy_scope(grid, CellTarget{r, c});
  const auto& meta = grid.settings().column_meta;
  const bool editable = grid.settings().editable;
  // Locks the entries that would change this cell; copying, saving to a file and the row entries
  // stay available.
  const bool locked = cell_not_editable(grid, r, c);
  const auto v = grid.effective_cell_value(r, c);
  std::vector<MenuItem> out;

  // The list of column details may be shorter than the columns, so the index is tested before each
  // use. When a column has both targets, goto_target gives the label.
  if (c < meta.size() && (meta[c].goto_target || meta[c].fk_target)) {
    const std::string t = cell_text(v, 24);
    std::string label = meta[c].goto_target
                            ? fmt::format("Ir para {} ({})", meta[c].goto_target->table, t)
                            : fmt::format("Abrir em {} ({} = {})", meta[c].fk_target->table,
                                          meta[c].fk_target->column, t);
    out.push_back(item(
        host, std::move(label), Icon::ExternalLink,
        [r, c](GridHost& h) { open_foreign_key(h.grid_model(), r, c); }, !v || v->is_null()));
    out.push_back(MenuItem::separator());
  }
  if (editable) {
    // Bytes are not edited as text (a cut text is: its edit reads the whole value first).
    const bool binary =
        v && ((std::holds_alternative<db::BlobValue>(v->v) && !db::is_cut_text(*v)) ||
              std::holds_alternative<db::BytesValue>(v->v));
    // A column without details counts as accepting NULL.
    const bool not_null = c < meta.size() && meta[c].not_null;
    // Both edit entries use the same hook with the same cell; the last argument, false here and
    // true below, selects the window.
    MenuItem edit = hooked(host, "Editar valor", Icon::Pencil, &GridMenuHooks::begin_edit,
                           locked || binary, r, c, false);
    std::get<MenuItem::Action>(edit.v).shortcut = "Enter";
    out.push_back(std::move(edit));
    out.push_back(
        menu_item_shortcut(hooked(host, "Editar em janela…", Icon::Expand,
                                  &GridMenuHooks::begin_edit, locked || binary, r, c, true),
                           "edit-in-modal"));
    out.push_back(item(
        host, "Definir como NULL", Icon::Empty,
        [r, c](GridHost& h) { set_cell_null(h.grid_model(), r, c); }, locked || not_null));
    if (is_binary_cell(grid, r, c)) {
      out.push_back(hooked(host, "Carregar de arquivo…", Icon::Upload,
                           &GridMenuHooks::load_cell_from_file, locked, r, c));
    }
  }
  const bool bytes = v && std::holds_alternative<db::BytesValue>(v->v);
  // Bytes are already at hand, while a blob has to be fetched, which takes a loaded row and a grid
  // that allows fetching. Saving changes nothing in the cell, so this stands outside the editable
  // part and ignores the lock.
  const bool fetchable_blob = v && std::holds_alternative<db::BlobValue>(v->v) &&
                              r.kind == RowRef::Kind::Loaded && grid.settings().can_fetch_blobs;
  if (bytes || fetchable_blob) {
    out.push_back(hooked(host, "Salvar em arquivo…", Icon::Download,
                         &GridMenuHooks::save_cell_to_file, false, r, c));
  }
  if (editable) {
    // A loaded row is changed when its edits hold this cell, looked up by the row's handle. The
    // index is compared first, so handle_at is not asked for a row past the loaded ones: with 50
    // loaded rows, index 50 stops there. Any other row has no stored original, so having a value
    // at all counts as changed.
    const bool changed = r.kind == RowRef::Kind::Loaded
                             ? r.index < grid.loaded_row_count() &&
                                   grid.edits().contains(EditKey{grid.handle_at(r.index), c})
                             : v.has_value();
    if (changed) {
      out.push_back(item(host, "Restaurar valor original", Icon::Undo,
                         [r, c](GridHost& h) { restore_cell(h.grid_model(), r, c); }));
    }
  }
  if (grid.settings().table_mode) {
    const auto s = stored_value(grid, r, c);
    MenuItem quick =
        MenuItem::submenu("Filtro rápido", quick_filter_items(host, r, c), Icon::Filter);
    // Three reasons to disable it: no stored value, as in a new row; a blob, which these
    // comparisons do not cover; or pending changes anywhere in the grid, not just in this cell.
    std::get<MenuItem::Submenu>(quick.v).disabled =
        !s || std::holds_alternative<db::BlobValue>(s->v) || has_pending_changes(grid);
    out.push_back(std::move(quick));
  }
  // Avoids a separator at the top or two in a row. In a grid that is read-only and not in table
  // mode the list can be empty here, or end with the separator after the foreign key entry.
  if (!out.empty() && !out.back().is_separator()) out.push_back(MenuItem::separator());
  out.push_back(copy_item(host, scope));
  out.push_back(item(host, "Copiar nome da coluna", Icon::Columns,
                     [c](GridHost& h) { copy_column_name(h.grid_model(), c); }));
  out.push_back(MenuItem::submenu("Copiar como", copy_as_submenu(host, scope, true), Icon::Code));
  if (editable) {
    // The operation receives the model alone, so the place of the paste comes from the model; the
    // clicked cell decides just whether the entry is enabled.
    out.push_back(
        menu_item_shortcut(item(
                               host, "Colar", Icon::Clipboard,
                               [](GridHost& h) { paste_into_grid(h.grid_model()); }, locked),
                           "paste-cells"));
  }
  out.push_back(MenuItem::separator());
  // The same entries end the row menu, so cloning, deleting and details read alike in both.
  append(out, row_menu_items(host, r));
  return out;
}

std::vector<MenuItem> row_menu(GridHost& host, RowRef r) {
  const DataGridModel& grid = host.grid_model();
  const GridTarget scope = copy_scope(grid, RowTarget{r});
  const bool editable = grid.settings().editable;
  std::vector<MenuItem> out;
  if (editable) {
    // Disabled for a row marked deleted, which takes no new values until the mark is removed.
    out.push_back(item(
        host, "Definir tudo como NULL", Icon::Empty,
        [r](GridHost& h) { set_row_null(h.grid_model(), r); }, row_marked_deleted(grid, r)));
    out.push_back(MenuItem::separator());
  }
  out.push_back(copy_item(host, scope));
  out.push_back(item(host, "Copiar nomes das colunas", Icon::Columns,
                     [](GridHost& h) { copy_column_names(h.grid_model()); }));
  // The list goes straight into this menu, while the cell menu puts it in a submenu.
  append(out, copy_as_submenu(host, scope, false));
  out.push_back(MenuItem::separator());
  if (editable) {
    out.push_back(menu_item_shortcut(
        hooked(host, "Nova linha", Icon::Plus, &GridMenuHooks::add_row, false), "add-row"));
  }
  append(out, row_menu_items(host, r));
  return out;
}

std::vector<MenuItem> row_menu_items(GridHost& host, RowRef r) {
  const DataGridModel& grid = host.grid_model();
  std::vector<MenuItem> out;
  if (grid.settings().editable) {
    out.push_back(menu_item_shortcut(
        hooked(host, "Clonar linha", Icon::Copy, &GridMenuHooks::clone_row, false, r),
        "clone-row"));
    const GridShape shape = grid.shape();
    const auto selected = grid.selected_rows();
    // At least one, so that with nothing selected the label speaks of a single row and not of
    // zero.
    const std::size_t n = std::max<std::size_t>(1, selected.size());
    // all_of is true for an empty range, so the empty selection is ruled out explicitly. The test
    // for any deleted row comes first and spares the walk over a large selection when nothing is
    // marked.
    const bool all_marked = !grid.deleted_rows().empty() && !selected.empty() &&
                            std::ranges::all_of(selected, [&](std::size_t d) {
                              return row_marked_deleted(grid, shape.row_ref(d));
                            });
    // Undo needs the clicked row and every selected row to be marked. With rows 3 and 4 selected
    // and just row 3 marked, the entry reads \"Excluir 2 linhas\".
    const bool undo = row_marked_deleted(grid, r) && all_marked;
    std::string label =
        undo ? (n == 1 ? std::string("Desfazer exclusão")
                       : fmt::format("Desfazer exclusão de {} linhas", format_thousands(n)))
             : (n == 1 ? std::string("Excluir linha")
                       : fmt::format("Excluir {} linhas", format_thousands(n)));
    // The hook takes no row, unlike the clone hook: it acts on the selection, which is why the
    // label counts selected rows.
    MenuItem del = hooked(host, std::move(label), undo ? Icon::Undo : Icon::Trash,
                          &GridMenuHooks::toggle_delete_selected, false);
    // Removing a deletion mark loses nothing, so the destructive look is kept for deleting.
    std::get<MenuItem::Action>(del.v).destructive = !undo;
    out.push_back(menu_item_shortcut(std::move(del), "delete-row"));
  }
  // Added outside the editable part, so a read-only grid has it too.
  out.push_back(
      item(host, "Ver Detalhes (JSON)", Icon::PanelRight, [](GridHost& h) { h.open_details(); }));
  return out;
}

std::vector<MenuItem> grid_menu_items(GridHost& host) {
  const auto& target = host.grid_model().menu_target();
  // The model's menu target has to be set before the menu is asked for; without one there are no
  // entries.
  if (!target) return {};
  using Items = std::vector<MenuItem>;
  // std::visit needs one return type from all the branches, hence the spelled-out Items. A
  // selection target has no menu of its own and gives an empty list.
  return std::visit(
      db::Overloaded{
          [&](const CellTarget& c) -> Items { return cell_menu_items(host, c.row, c.column); },
          [&](const RowTarget& r) -> Items { return row_menu(host, r.row); },
          [&](const ColumnTarget& k) -> Items { return header_menu_items(host, k.column); },
          [&](const AllTarget&) -> Items { return corner_menu_items(host); },
          [](const SelectionTarget&) -> Items { return {}; },
      },
      *target);
}

ContextMenu* open_grid_menu(GridHost& host, QPoint window_pos) {
  std::vector<MenuItem> items = grid_menu_items(host);
  // No entries means no menu, so the caller must expect a null pointer.
  if (items.empty()) return nullptr;
  QWidget* window = host.grid_widget()->window();
  QPointer<QWidget> guard = host.grid_widget();
  GridHost* h = &host;
  return new ContextMenu(window, window_pos, std::move(items), kGridMenuWidth, [guard, h] {
    // Closing the menu may come after the grid is destroyed, for instance with its tab, and then
    // neither the model nor the focus may be touched.
    if (!guard) return;
    h->grid_model().close_menu();
    // The menu held the keyboard; without this it goes to the next widget of the window and
    // the tab's keys (Ctrl+S) stop reaching it. An entry that opens a popup takes it after.
    guard->setFocus(Qt::PopupFocusReason);
  });
}

}  // namespace tavoln::ui
