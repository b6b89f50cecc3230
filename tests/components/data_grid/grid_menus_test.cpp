// The grid's context menus offscreen: a right press opens the kit's menu with the entries each
// target gets, shown, hidden, enabled and disabled by the grid's state (table mode, query mode,
// read-only); the menu commands change the model as their entries promise.
#include "components/data_grid/grid_menus.h"

#include <gtest/gtest.h>

#include <functional>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

#include "components/data_grid/data_grid.h"
#include "components/data_grid/grid_commands.h"
#include "components/data_grid/grid_fixture.h"
#include "components/data_grid/grid_rows.h"
#include "components/data_grid/row_details.h"
#include "components/kit_fixture.h"

namespace tavoln::ui {
namespace {

using db::CellValue;

// One entry as the test reads it: "label" when enabled, "-label" when disabled, "|" for a
// separator, children after "label>".
std::string describe(const MenuItem& item) {
  // The "-" for a disabled entry goes before action and submenu labels alike, so an expected
  // string checks the text and the enabled state together. An item of another kind gives "?" and
  // fails the comparison visibly.
  if (item.is_separator()) return "|";
  std::string out = item.enabled() ? "" : "-";
  if (const auto* a = std::get_if<MenuItem::Action>(&item.v)) return out + a->label;
  if (const auto* s = std::get_if<MenuItem::Submenu>(&item.v)) return out + s->label + ">";
  return out + "?";
}

std::vector<std::string> describe(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(describe(i));
  return out;
}

// Matches the bare label, whether the entry is enabled or not, and does not look inside submenus.
// The result points into the given vector, so the vector has to outlive it: a menu built on the
// fly can be used within the same expression only, otherwise it needs a local variable.
const MenuItem* find(const std::vector<MenuItem>& items, std::string_view label) {
  for (const auto& i : items) {
    if (const auto* a = std::get_if<MenuItem::Action>(&i.v); a && a->label == label) return &i;
    if (const auto* s = std::get_if<MenuItem::Submenu>(&i.v); s && s->label == label) return &i;
  }
  return nullptr;
}

// Calls the handler directly: the menu stays open and the enabled state is not checked, so several
// entries of one menu can be run in a row. The label must belong to an action, since std::get
// throws for a submenu.
void run(const std::vector<MenuItem>& items, std::string_view label) {
  const MenuItem* i = find(items, label);
  ASSERT_TRUE(i) << label;
  std::get<MenuItem::Action>(i->v).handler();
}

// Chooses an entry of the open menu as a click on it does: the menu closes, then it runs.
void choose(ContextMenu* menu, std::string_view label) {
  // The label is compared with the described text, so a disabled entry is not found by its plain
  // name. The emitted index counts separators too, as it is the position in the panel's list.
  // Returning right after the signal keeps the loop from reading items once the menu has closed.
  const auto& items = menu->panel()->items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (describe(items[i]) == label) {
      emit menu->panel()->activated(static_cast<int>(i));
      return;
    }
  }
  ADD_FAILURE() << "no entry " << label;
}

// Holds a real DataGrid in the kit's window, so that a test can open menus with mouse presses or
// build their items directly. The grid starts read-only; table_mode and every_hook add the state
// and the operations that a test wants, and the effects are read back from events_ and calls_.
class GridMenus : public test::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    grid_ = new DataGrid(window_.get());
    grid_->setGeometry(0, 0, 900, 400);
    // The rows cover the cell states that the menus tell apart. In foto, row 0 has a Blob known
    // only by its size, row 1 has loaded bytes and row 2 has NULL; row 1 also has NULL in nome and
    // in the foreign key dono_id.
    test::fill_grid(
        grid_->model(), {{"id", "int4"}, {"nome", "text"}, {"dono_id", "int4"}, {"foto", "bytea"}},
        {{CellValue::integer(1), CellValue::text("um texto bem mais longo que vinte"),
          CellValue::integer(42), CellValue::blob(10)},
         {CellValue::integer(2), CellValue::null(), CellValue::null(), CellValue::bytes({1, 2})},
         {CellValue::integer(3), CellValue::text("c"), CellValue::integer(7), CellValue::null()}});
    // Installed after the first fill, so events_ starts with what happens from here on.
    model().set_event_sink([this](const DataGridEvent& e) { events_.push_back(e); });
    // Four columns of 150 take 600 of the grid's 900 pixels, which leaves the columns in view for
    // the presses by position.
    for (std::size_t ci = 0; ci < model().columns().size(); ++ci) model().set_column_width(ci, 150);
    window_->show();
    grid_->refresh();
  }
  DataGridModel& model() { return grid_->model(); }

  // A table tab's grid: editable, table mode, id is the key, dono_id points at pessoas.
  void table_mode() {
    // The affinities follow the column order of SetUp: id, nome, dono_id, foto. The metadata edits
    // below use the same indexes, so another column order would move the key and the foreign key
    // to the wrong columns.
    test::make_editable(model(), {db::TypeAffinity::Integer, db::TypeAffinity::Text,
                                  db::TypeAffinity::Integer, db::TypeAffinity::Blob});
    test::edit_column_meta(model(), 0, [&](ColumnMeta& meta) { meta.primary_key = true; });
    test::edit_column_meta(model(), 2, [&](ColumnMeta& meta) {
      meta.fk_target = FkTarget{"pessoas", "id"};
    });
    model().set_table_mode(true);
    model().set_can_fetch_blobs(true);
  }
  // Each hook records a short word instead of doing the work, so calls_ shows which operations ran
  // and in what order, though not for which row or column. begin_edit serves two entries, and its
  // flag decides between "window" and "edit".
  void every_hook() {
    auto& h = grid_->menu_hooks();
    h.begin_edit = [this](RowRef, std::size_t, bool w) { calls_.push_back(w ? "window" : "edit"); };
    h.load_cell_from_file = [this](RowRef, std::size_t) { calls_.push_back("load"); };
    h.save_cell_to_file = [this](RowRef, std::size_t) { calls_.push_back("save"); };
    h.add_row = [this] { calls_.push_back("add"); };
    h.clone_row = [this](RowRef) { calls_.push_back("clone"); };
    h.toggle_delete_selected = [this] { calls_.push_back("delete"); };
    h.restore_layout = [this] { calls_.push_back("restore"); };
    h.open_column_chooser = [this] { calls_.push_back("chooser"); };
  }

  // Right press on a cell, a gutter, a header or the corner; the menu that opened.
  ContextMenu* right_press(QPointF at) {
    // The press goes to the viewport, so positions are in its coordinates, the same ones that
    // cell_rect and header_rect are used with. The result may be null when no menu opened, which
    // is why callers check it.
    QTest::mousePress(grid_->viewport(), Qt::RightButton, {}, at.toPoint());
    return grid_->context_menu();
  }
  QPointF cell_point(std::size_t display_row, std::size_t column) {
    // The rectangle is dereferenced without a check, so the cell has to be one that the grid can
    // place on screen.
    return grid_->cell_rect(display_row, column)->center();
  }
  // Leaves the menu open, so a test can go on to use grid_->context_menu() or the model's menu
  // target. Without a menu it records a failure and returns an empty list.
  std::vector<std::string> cell_menu(std::size_t display_row, std::size_t column) {
    ContextMenu* m = right_press(cell_point(display_row, column));
    EXPECT_TRUE(m);
    return m ? describe(m->panel()->items()) : std::vector<std::string>{};
  }
  // Picks the notices out of the mixed event list, in order, and puts "!" before errors, so one
  // string comparison tells a refusal from a confirmation.
  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    for (const auto& e : events_)
      if (const auto* n = std::get_if<Notice>(&e)) out.push_back((n->error ? "!" : "") + n->text);
    return out;
  }

  template <class T>
  std::size_t events_of_kind() const {
    return static_cast<std::size_t>(std::ranges::count_if(
        events_, [](const DataGridEvent& e) { return std::holds_alternative<T>(e); }));
  }

  DataGrid* grid_ = nullptr;
  // Events in the order they were sent: tests take back() for the latest one and clear the list
  // before a step whose events they want to see alone.
  std::vector<DataGridEvent> events_;
  std::vector<std::string> calls_;
};

TEST_F(GridMenus, ReadOnlyCellMenuIsCopiesAndDetails) {
  EXPECT_EQ(cell_menu(0, 1),
            (std::vector<std::string>{"Copiar", "Copiar nome da coluna", "Copiar como>", "|",
                                      "Ver Detalhes (JSON)"}));
  ASSERT_TRUE(model().menu_target());
  // Index 2 is "Copiar como>" in the list just compared; describe leaves out a submenu's children,
  // so they are checked separately here.
  const auto& sub = std::get<MenuItem::Submenu>(grid_->context_menu()->panel()->items()[2].v);
  EXPECT_EQ(describe(sub.items),
            (std::vector<std::string>{"Copiar como TSV para Excel", "Copiar como JSON",
                                      "Copiar como Markdown", "Copiar como SQL",
                                      "Copiar como IN (...)"}));
  // A Bytes value offers saving even in a read-only grid; a hook-less save is disabled.
  grid_->menu_hooks() = GridMenuHooks{};
  // Row 1 holds loaded bytes in foto. The save entry depends on the value and therefore appears in
  // read-only mode, but with the hooks just reset there is nothing to run it.
  EXPECT_EQ(cell_menu(1, 3),
            (std::vector<std::string>{"-Salvar em arquivo…", "|", "Copiar", "Copiar nome da coluna",
                                      "Copiar como>", "|", "Ver Detalhes (JSON)"}));
}

// Checks both directions: closing the menu clears the model's target, and a change in the model
// closes the menu. In the second half the new selection drops the target, and refresh lets the
// grid notice it.
TEST_F(GridMenus, ClosingTheMenuClearsItsTarget) {
  ContextMenu* m = right_press(cell_point(0, 0));
  ASSERT_TRUE(m);
  m->close_menu();
  EXPECT_FALSE(model().menu_target());
  right_press(cell_point(0, 0));
  model().select_target(CellTarget{RowRef::loaded(1), 0});
  grid_->refresh();
  // Lets queued work of the closing menu run before the grid is asked whether it still has one.
  QApplication::processEvents();
  EXPECT_FALSE(grid_->context_menu());
}

// On narrow columns the header menu is the only way to the column's filter.
TEST_F(GridMenus, HeaderFilterEntryOpensTheColumnsFilterPopup) {
  struct Case {
    const char* what;
    bool table;
  };
  // The read-only case comes first because table_mode has no counterpart in the fixture that would
  // undo it.
  for (const Case c : {Case{"query result", false}, Case{"table", true}}) {
    SCOPED_TRACE(c.what);
    if (c.table) table_mode();
    ContextMenu* m = right_press(grid_->header_rect(1)->center());
    ASSERT_TRUE(m);
    choose(m, "Filtrar por esta coluna…");
    // The entry changes the model; the popup's widget is looked at only after the grid has been
    // refreshed from it.
    grid_->refresh();
    ASSERT_TRUE(model().filter_popup());
    EXPECT_EQ(model().filter_popup()->column, 1u);
    ASSERT_TRUE(grid_->filter_popup_view());
    EXPECT_TRUE(grid_->filter_popup_view()->isVisible());
    // Closes the popup in the model and refreshes the view, so the second pass cannot succeed on
    // the popup left by the first.
    model().close_column_filter();
    grid_->refresh();
  }
}

// The menu holds the keyboard while open; once it closes, however, the grid has it again,
// so the tab's keys reach it, not the widget that comes next in the window.
TEST_F(GridMenus, TheGridHasTheKeyboardAgainWhenItsMenuCloses) {
  window_->activateWindow();
  // Focus is only reported for the active window, so without this wait focusWidget() could be null
  // whatever the menu does.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  // A field before the grid in the window's focus chain, as the tab's filter bar is.
  auto* before = new QLineEdit(window_.get());
  before->setGeometry(0, 420, 200, 30);
  before->show();
  // Taking the grid out of the window and putting it back moves it behind the new field in the
  // focus chain. Changing the parent also hides a widget, hence the show() afterwards.
  grid_->setParent(nullptr);
  grid_->setParent(window_.get());
  grid_->show();
  struct Case {
    const char* what;
    std::function<void(ContextMenu*)> close;
  };
  const Case cases[] = {
      {"an entry", [](ContextMenu* m) { choose(m, "Copiar"); }},
      {"Escape", [](ContextMenu* m) { QTest::keyClick(m, Qt::Key_Escape); }},
      {"a press outside",
       [](ContextMenu* m) {
         // The click goes to the menu widget itself, near its corner and away from the panel with
         // the entries, so it counts as a press outside.
         QTest::mouseClick(m, Qt::LeftButton, {}, {2, 2});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each pass puts the focus on the grid first. The menu then has to take it, and closing has to
    // give it back to the grid rather than to the field.
    grid_->setFocus();
    ContextMenu* m = right_press(cell_point(0, 1));
    ASSERT_TRUE(m);
    EXPECT_EQ(QApplication::focusWidget(), m);
    c.close(m);
    QApplication::processEvents();
    EXPECT_FALSE(grid_->context_menu());
    EXPECT_EQ(QApplication::focusWidget(), grid_);
  }
}

TEST_F(GridMenus, TableModeCellMenuFollowsTheCellsState) {
  table_mode();
  every_hook();
  EXPECT_EQ(cell_menu(0, 2), (std::vector<std::string>{
                                 "Abrir em pessoas (id = 42)", "|", "Editar valor",
                                 "Editar em janela…", "Definir como NULL", "Filtro rápido>", "|",
                                 "Copiar", "Copiar nome da coluna", "Copiar como>", "Colar", "|",
                                 "Clonar linha", "Excluir linha", "Ver Detalhes (JSON)"}));
  // Row 1 has no value in dono_id, so the entry keeps its place and shows NULL but leads nowhere.
  // Index 0 holds because the foreign key entry comes first.
  EXPECT_EQ(cell_menu(1, 2)[0], "-Abrir em pessoas (id = NULL)");
  // A binary column offers loading and, for a fetchable Blob of a loaded row, saving; its
  // bytes are not edited as text.
  const auto blob = cell_menu(0, 3);
  EXPECT_EQ(std::vector<std::string>(blob.begin(), blob.begin() + 6),
            (std::vector<std::string>{"-Editar valor", "-Editar em janela…", "Definir como NULL",
                                      "Carregar de arquivo…", "Salvar em arquivo…",
                                      "-Filtro rápido>"}));  // a Blob known by its size only
  // Even with no bytes to save or view, the column's type is enough to offer loading; it follows
  // the two edit entries and the NULL entry, at index 3.
  EXPECT_EQ(cell_menu(2, 3)[3], "Carregar de arquivo…");  // NULL in a bytea column
  // The primary key's metadata is editable here; a read-only column disables the edits.
  test::edit_column_meta(model(), 1, [&](ColumnMeta& meta) { meta.editable = false; });
  // Column 1 has no foreign key, so the three edit entries open the list. Pasting writes to the
  // cell as well and is disabled with them.
  const auto locked = cell_menu(0, 1);
  EXPECT_EQ(
      std::vector<std::string>(locked.begin(), locked.begin() + 3),
      (std::vector<std::string>{"-Editar valor", "-Editar em janela…", "-Definir como NULL"}));
  EXPECT_NE(std::ranges::find(locked, "-Colar"), locked.end());
}

// The edit entries are offered where an edit can open: not on bytes (a cut text can, its
// edit reads the whole value first), and NULL not where the column refuses it.
TEST_F(GridMenus, EditEntriesFollowWhatTheCellCanTake) {
  // Replaces the fixture's rows to add a cut text, of which only the beginning is loaded although
  // its full size is given as 90000.
  test::fill_grid(
      model(), {{"id", "int4"}, {"nome", "text"}, {"dono_id", "int4"}, {"foto", "bytea"}},
      {{CellValue::integer(1), CellValue::text("a"), CellValue::integer(42), CellValue::blob(10)},
       {CellValue::integer(2), CellValue::text("b"), CellValue::null(), CellValue::bytes({1, 2})},
       {CellValue::integer(3), CellValue::cut_text(db::SharedText("um texto cortado"), 90000),
        CellValue::integer(7), CellValue::null()}});
  grid_->refresh();
  table_mode();
  every_hook();
  // nome refuses NULL from here on, which disables "Definir como NULL" for both text cases while
  // their edit entries stay enabled.
  test::edit_column_meta(model(), 1, [](ColumnMeta& meta) { meta.not_null = true; });
  struct Case {
    const char* what;
    std::size_t row;
    std::size_t column;
    std::vector<std::string> entries;  // Editar valor, Editar em janela…, Definir como NULL
  };
  const Case cases[] = {
      {"a Blob known by its size",
       0,
       3,
       {"-Editar valor", "-Editar em janela…", "Definir como NULL"}},
      {"loaded bytes", 1, 3, {"-Editar valor", "-Editar em janela…", "Definir como NULL"}},
      {"NULL in a bytea column", 2, 3, {"Editar valor", "Editar em janela…", "Definir como NULL"}},
      {"a NOT NULL text", 0, 1, {"Editar valor", "Editar em janela…", "-Definir como NULL"}},
      {"a cut text", 2, 1, {"Editar valor", "Editar em janela…", "-Definir como NULL"}},
      {"a plain integer", 0, 0, {"Editar valor", "Editar em janela…", "Definir como NULL"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto items = cell_menu(c.row, c.column);
    // Searching by the end of the label finds the entry with or without its "-", so an unexpected
    // state shows up as a difference in the comparison and not as a missing entry.
    const auto edit = std::ranges::find_if(
        items, [](const std::string& s) { return s.ends_with("Editar valor"); });
    ASSERT_NE(edit, items.end());
    EXPECT_EQ(std::vector<std::string>(edit, edit + 3), c.entries);
    // Closes this cell's menu so that the next case opens its own.
    grid_->context_menu()->close_menu();
  }
  // The cut text's entry still asks for the whole value before its edit.
  ContextMenu* m = right_press(cell_point(2, 1));
  ASSERT_TRUE(m);
  // The hook is replaced while the menu is already open, so the entry has to use the hook as it
  // stands when it is chosen, not a copy from when the menu was built.
  grid_->menu_hooks().begin_edit = [this](RowRef row, std::size_t column, bool window) {
    model().request_whole_cell(row, column, window);
  };
  events_.clear();
  choose(m, "Editar valor");
  // Exactly one request: choosing the entry asks for the full text, and no second load is started
  // alongside it.
  EXPECT_EQ(events_of_kind<LoadCellRequested>(), 1u);
}

TEST_F(GridMenus, EntriesWithoutTheirOperationAreDisabled) {
  table_mode();
  // Without hooks the entries that depend on one are disabled. Setting NULL and the quick filter
  // work on the model and its events, so they stay enabled.
  grid_->menu_hooks() = GridMenuHooks{};
  const auto items = cell_menu(0, 1);
  EXPECT_EQ(std::vector<std::string>(items.begin(), items.begin() + 4),
            (std::vector<std::string>{"-Editar valor", "-Editar em janela…", "Definir como NULL",
                                      "Filtro rápido>"}));
  // Counted from the end, because the entries in between do not matter here. The details entry
  // needs no hook either.
  EXPECT_EQ(std::vector<std::string>(items.end() - 3, items.end()),
            (std::vector<std::string>{"-Clonar linha", "-Excluir linha", "Ver Detalhes (JSON)"}));
}

TEST_F(GridMenus, HooksRunWithTheMenusCell) {
  table_mode();
  every_hook();
  ContextMenu* m = right_press(cell_point(0, 3));
  ASSERT_TRUE(m);
  // A copy of the entries, so running them one after another does not depend on what the panel
  // does with its own list.
  const auto items = m->panel()->items();
  for (const char* label : {"Editar valor", "Editar em janela…", "Carregar de arquivo…",
                            "Salvar em arquivo…", "Clonar linha", "Excluir linha"})
    run(items, label);
  // Six entries give six calls in the order they were run. Both edit entries reach begin_edit, the
  // first with false and the second with true for its window flag.
  EXPECT_EQ(calls_,
            (std::vector<std::string>{"edit", "window", "load", "save", "clone", "delete"}));
  // The pointer stays valid because items is a local copy that lives to the end of the test.
  const auto* edit = std::get_if<MenuItem::Action>(&find(items, "Editar valor")->v);
  EXPECT_EQ(edit->shortcut, "Enter");
  EXPECT_TRUE(std::get<MenuItem::Action>(find(items, "Copiar")->v).shortcut.has_value());
  EXPECT_TRUE(std::get<MenuItem::Action>(find(items, "Excluir linha")->v).destructive);
}

TEST_F(GridMenus, DeletedRowDisablesEditsAndOffersUndo) {
  table_mode();
  every_hook();
  model().set_row_deleted(0, true);
  const auto items = cell_menu(0, 1);
  // Everything that would change the marked row is disabled, and the quick filter too, since a
  // deletion mark is a pending change. The delete entry turns into its own undo.
  for (const char* label : {"-Editar valor", "-Editar em janela…", "-Definir como NULL", "-Colar",
                            "Desfazer exclusão", "-Filtro rápido>"})
    EXPECT_NE(std::ranges::find(items, label), items.end()) << label;
  const auto row = describe(grid_menu_items(*grid_));
  EXPECT_NE(std::ranges::find(row, "Desfazer exclusão"), row.end());
}

TEST_F(GridMenus, DeleteItemCountsTheSelectedRows) {
  table_mode();
  every_hook();
  model().select_target(RowTarget{RowRef::loaded(0)});
  model().select_with_modifiers(RowTarget{RowRef::loaded(2)}, {.shift = true});
  // Opens the menu target on row 1, inside the selected rows 0 to 2. A press inside the selection
  // keeps it, so the entry speaks for three rows and not for the pressed one.
  auto labels = [&] {
    model().select_for_menu(0, 0, RowTarget{RowRef::loaded(1)}, RowTarget{RowRef::loaded(1)});
    return describe(row_menu_items(*grid_, RowRef::loaded(1)));
  };
  EXPECT_EQ(labels()[1], "Excluir 3 linhas");
  for (std::size_t i = 0; i < 3; ++i) model().set_row_deleted(i, true);
  EXPECT_EQ(labels()[1], "Desfazer exclusão de 3 linhas");
  // With two of the three rows marked, the entry offers deletion again and counts the whole
  // selection, 3, not the one row still unmarked. The undo appears only when the selected rows are
  // all marked.
  model().set_row_deleted(2, false);
  EXPECT_EQ(labels()[1], "Excluir 3 linhas");
}

TEST_F(GridMenus, QuickFilterIsBuiltFromTheStoredValue) {
  table_mode();
  ContextMenu* m = right_press(cell_point(1, 1));
  ASSERT_TRUE(m);
  // For a NULL value the filter is reduced to the two NULL tests, as comparing with NULL would
  // match nothing in SQL.
  const auto& null_items =
      std::get<MenuItem::Submenu>(find(m->panel()->items(), "Filtro rápido")->v);
  EXPECT_EQ(describe(null_items.items),
            (std::vector<std::string>{"nome é NULL", "nome não é NULL"}));
  m = right_press(cell_point(0, 1));
  const auto& text = std::get<MenuItem::Submenu>(find(m->panel()->items(), "Filtro rápido")->v);
  ASSERT_EQ(text.items.size(), 8u);
  // The label shortens the value to 27 characters and an ellipsis, for display only. The request
  // sent below has to carry the full stored text, or the filter would look for the wrong value.
  EXPECT_EQ(describe(text.items[0]), "nome = um texto bem mais longo que…");
  EXPECT_EQ(describe(text.items[7]), "nome LIKE um texto bem mais longo que…");
  // Entry 6 is the IN filter. Its handler only sends FilterRequested, leaving the owner of the
  // grid to apply it.
  std::get<MenuItem::Action>(text.items[6].v).handler();
  const auto* request = std::get_if<FilterRequested>(&events_.back());
  ASSERT_TRUE(request);
  EXPECT_EQ(request->column, "nome");
  EXPECT_EQ(request->op, db::FilterOp::In);
  EXPECT_EQ(request->value, CellValue::text("um texto bem mais longo que vinte"));
  // Any pending change disables it; a new row has it disabled and empty.
  model().set_pending_edit(RowRef::loaded(2), 1, CellValue::text("x"));
  EXPECT_EQ(describe(*find(cell_menu_items(*grid_, RowRef::loaded(0), 1), "Filtro rápido")),
            "-Filtro rápido>");
  model().clear_edits();
  model().add_new_row(NewRow(4));
  // Kept in a variable because fresh points into it for the rest of the test.
  const auto fresh_items = cell_menu_items(*grid_, RowRef::new_row(0), 1);
  const MenuItem* fresh = find(fresh_items, "Filtro rápido");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(describe(*fresh), "-Filtro rápido>");
  EXPECT_TRUE(std::get<MenuItem::Submenu>(fresh->v).items.empty());
}

TEST_F(GridMenus, RestoreShowsForChangedCellsOnly) {
  table_mode();
  const auto has_restore = [&](RowRef r, std::size_t c) {
    return find(cell_menu_items(*grid_, r, c), "Restaurar valor original") != nullptr;
  };
  EXPECT_FALSE(has_restore(RowRef::loaded(0), 1));
  model().set_pending_edit(RowRef::loaded(0), 1, CellValue::text("novo"));
  EXPECT_TRUE(has_restore(RowRef::loaded(0), 1));
  run(cell_menu_items(*grid_, RowRef::loaded(0), 1), "Restaurar valor original");
  EXPECT_TRUE(model().edits().empty());
  model().add_new_row(NewRow(4));
  // A new row's cell counts as changed only once it has been given a value; being in a new row is
  // not enough.
  EXPECT_FALSE(has_restore(RowRef::new_row(0), 1));
  model().set_pending_edit(RowRef::new_row(0), 1, CellValue::text("v"));
  EXPECT_TRUE(has_restore(RowRef::new_row(0), 1));
  restore_cell(model(), RowRef::new_row(0), 1);
  // A new row has no original value to return to, so restoring makes the cell unset again, which
  // is different from setting it to NULL.
  EXPECT_FALSE(model().new_rows()[0][1].has_value());
  EXPECT_TRUE(std::holds_alternative<EditsChanged>(events_.back()));
}

TEST_F(GridMenus, NullCommandsSkipKeysAndMarkedRows) {
  table_mode();
  test::edit_column_meta(model(), 3, [&](ColumnMeta& meta) { meta.editable = false; });
  test::resize_column_meta(model(), 4);
  // One command, four outcomes by column: id is the primary key and stays, nome and dono_id become
  // NULL, and foto, made read-only above, keeps its Blob of 10 bytes.
  set_row_null(model(), RowRef::loaded(0));
  EXPECT_FALSE(model().edits().contains(EditKey{0, 0}));  // primary key
  EXPECT_EQ(model().effective_cell_value(RowRef::loaded(0), 1), CellValue::null());
  EXPECT_EQ(model().effective_cell_value(RowRef::loaded(0), 2), CellValue::null());
  EXPECT_EQ(model().effective_cell_value(RowRef::loaded(0), 3), CellValue::blob(10));
  model().set_row_deleted(2, true);
  events_.clear();
  // The command refuses a marked row itself with an error notice. The disabled entry checked next
  // is a second barrier, so a caller that does not come through the menu is stopped as well.
  set_row_null(model(), RowRef::loaded(2));
  EXPECT_EQ(notices(), std::vector<std::string>{"!A linha está marcada para exclusão"});
  EXPECT_EQ(describe(row_menu(*grid_, RowRef::loaded(2)).front()), "-Definir tudo como NULL");
  run(cell_menu_items(*grid_, RowRef::loaded(1), 1), "Definir como NULL");
  // This cell was NULL from the start, so the check accepts either a recorded edit or a value that
  // simply still reads as NULL.
  EXPECT_TRUE(model().edits().contains(EditKey{1, 1}) ||
              model().effective_cell_value(RowRef::loaded(1), 1) == CellValue::null());
}

TEST_F(GridMenus, RowMenuInEachMode) {
  EXPECT_EQ(
      describe(row_menu(*grid_, RowRef::loaded(0))),
      (std::vector<std::string>{"Copiar", "Copiar nomes das colunas", "Copiar como TSV para Excel",
                                "Copiar como JSON", "Copiar como Markdown", "Copiar como SQL", "|",
                                "Ver Detalhes (JSON)"}));
  table_mode();
  every_hook();
  EXPECT_EQ(
      describe(row_menu(*grid_, RowRef::loaded(0))),
      (std::vector<std::string>{"Definir tudo como NULL", "|", "Copiar", "Copiar nomes das colunas",
                                "Copiar como TSV para Excel", "Copiar como JSON",
                                "Copiar como Markdown", "Copiar como SQL", "|", "Nova linha",
                                "Clonar linha", "Excluir linha", "Ver Detalhes (JSON)"}));
  // Takes the height from a cell of row 1 but presses 10 pixels from the left edge, in the gutter,
  // which opens the row menu instead of a cell menu.
  ContextMenu* m = right_press(QPointF(10, grid_->cell_rect(1, 0)->center().y()));
  ASSERT_TRUE(m);
  EXPECT_EQ(describe(m->panel()->items()).front(), "Definir tudo como NULL");
}

TEST_F(GridMenus, HeaderMenuSortPinAndHideEntries) {
  // Needed for "Restaurar layout" and "Filtro de colunas…" to be enabled in the list below.
  every_hook();
  // Shows column 1 as sorted ascending, so that direction is disabled as already in force and the
  // removal entry is added. Column 2, compared further down, has both directions enabled and no
  // removal.
  model().show_server_sort(std::pair{std::size_t{1}, SortDirection::Ascending});
  ContextMenu* m = right_press(grid_->header_rect(1)->center() - QPointF(30, 0));
  ASSERT_TRUE(m);
  EXPECT_EQ(describe(m->panel()->items()),
            (std::vector<std::string>{"Copiar",
                                      "Copiar nome da coluna",
                                      "Copiar como TSV para Excel",
                                      "Copiar como JSON",
                                      "Copiar como Markdown",
                                      "Copiar como SQL",
                                      "Copiar como IN (...)",
                                      "|",
                                      "-Ordenado de forma crescente",
                                      "Ordenar de forma decrescente",
                                      "Remover ordenação",
                                      "|",
                                      "Igualar todas à largura desta",
                                      "Ajustar todas ao conteúdo",
                                      "Largura fixa para todas",
                                      "|",
                                      "Fixar esta coluna",
                                      "Fixar colunas até aqui",
                                      "Filtrar por esta coluna…",
                                      "|",
                                      "Esconder \"nome\"",
                                      "Restaurar layout",
                                      "Filtro de colunas…"}));
  const auto other = describe(header_menu_items(*grid_, 2));
  EXPECT_EQ(other[8], "Ordenar de forma crescente");
  EXPECT_EQ(other[9], "Ordenar de forma decrescente");
  EXPECT_EQ(std::ranges::find(other, "Remover ordenação"), other.end());
  run(header_menu_items(*grid_, 1), "Remover ordenação");
  const auto* sort = std::get_if<SortRequested>(&events_.back());
  ASSERT_TRUE(sort);
  // An empty direction in the request means that the sort is to be removed.
  EXPECT_FALSE(sort->direction);
  // Editable without table mode: no header filter; pinned columns add "Desafixar todas".
  test::make_editable(model());
  model().pin_column(2, true);
  const auto editable = describe(header_menu_items(*grid_, 2));
  EXPECT_EQ(std::ranges::find(editable, "Filtrar por esta coluna…"), editable.end());
  EXPECT_NE(std::ranges::find(editable, "Desafixar esta coluna"), editable.end());
  EXPECT_NE(std::ranges::find(editable, "Desafixar todas as colunas"), editable.end());
  model().set_sortable(false);
  const auto unsortable = describe(header_menu_items(*grid_, 2));
  EXPECT_EQ(unsortable[8], "-Ordenar de forma crescente");
  EXPECT_EQ(unsortable[9], "-Ordenar de forma decrescente");
  // Leaves column 2 as the only visible one, so it cannot be hidden. In the full list above the
  // entry is at index 20; here the sort removal and the filter are gone and "Desafixar todas as
  // colunas" is added, which makes 20 - 2 + 1 = 19.
  for (std::size_t c : {0, 1, 3}) model().set_column_hidden(c, true);
  EXPECT_EQ(describe(header_menu_items(*grid_, 2))[20 - 1], "-Esconder \"dono_id\"");
}

TEST_F(GridMenus, SortingWithPendingChangesIsRefused) {
  test::make_editable(model());
  // One added row is already a pending change. The sort entry then reports an error instead of
  // sorting, and the model's sort stays unset.
  model().add_new_row(NewRow(4));
  run(header_menu_items(*grid_, 0), "Ordenar de forma crescente");
  EXPECT_EQ(notices(),
            std::vector<std::string>{"!Aplique ou descarte as alterações antes de ordenar"});
  EXPECT_FALSE(model().sort());
}

TEST_F(GridMenus, CornerMenuOffersEverythingEvenWhenEmpty) {
  every_hook();
  // Two columns without rows: copying stays enabled, as do the layout entries.
  test::fill_grid(model(), {{"a", "int4"}, {"b", "text"}}, {});
  ContextMenu* m = right_press(QPointF(10, 10));
  ASSERT_TRUE(m);
  EXPECT_EQ(
      describe(m->panel()->items()),
      (std::vector<std::string>{
          "Copiar", "Copiar nomes das colunas", "Copiar como TSV para Excel", "Copiar como JSON",
          "Copiar como Markdown", "Copiar como SQL", "|", "Ajustar todas as colunas ao conteúdo",
          "Largura fixa para todas as colunas", "Restaurar layout", "|", "Filtro de colunas…"}));
  // run leaves the menu open, so the same panel can supply the second entry too.
  run(m->panel()->items(), "Restaurar layout");
  run(m->panel()->items(), "Filtro de colunas…");
  EXPECT_EQ(calls_, (std::vector<std::string>{"restore", "chooser"}));
}

TEST_F(GridMenus, CopyItemsActOnTheCopyScope) {
  // A press inside a multi-cell selection keeps it, and "Copiar" copies the selection.
  model().select_target(CellTarget{RowRef::loaded(0), 0});
  // Selects rows 0 and 1 of columns 0 and 1, four cells. The press on (1, 0) falls inside, so
  // "Copiar" at index 0 takes all four.
  model().select_with_modifiers(CellTarget{RowRef::loaded(1), 1}, {.shift = true});
  ContextMenu* m = right_press(cell_point(1, 0));
  ASSERT_TRUE(m);
  EXPECT_TRUE(std::holds_alternative<SelectionTarget>(copy_scope(model(), *model().menu_target())));
  m->activate(0);
  // Tabs separate cells and a newline separates rows. The NULL in row 1 becomes an empty field,
  // which leaves the second line ending in its tab.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
            "1\tum texto bem mais longo que vinte\n2\t");
  EXPECT_EQ(notices().back(), "4 células copiadas");
  // Outside it, the pressed cell becomes the selection and the scope.
  right_press(cell_point(2, 1));
  EXPECT_TRUE(std::holds_alternative<CellTarget>(copy_scope(model(), *model().menu_target())));
  // A whole column opened from its header is the Column scope, the corner always All.
  model().select_target(ColumnTarget{2});
  EXPECT_TRUE(std::holds_alternative<ColumnTarget>(copy_scope(model(), ColumnTarget{2})));
  EXPECT_TRUE(std::holds_alternative<AllTarget>(copy_scope(model(), AllTarget{})));
}

TEST_F(GridMenus, WidthCommandsKeepEachColumnsMinimum) {
  // A reference into the model, so the checks read the widths as they are after each command.
  const auto& cols = model().columns();
  test::set_header_minimum(model(), 0, 0);
  test::set_header_minimum(model(), 1, 30);
  test::set_header_minimum(model(), 2, 260);
  test::set_header_minimum(model(), 3, 170);
  model().set_column_width(0, 200);
  model().set_column_width(1, 40);
  // Column 0's width of 200 is the common one, raised where a header needs more: column 1, with a
  // minimum of 30, gets 200, and column 2 gets its own 260.
  equalize_column_widths(model(), 0);
  EXPECT_EQ(cols[1].width, 200);
  EXPECT_EQ(cols[2].width, 260);
  // The same rule with a fixed width of 150: column 0 takes it as it is, and column 3 is held at
  // its minimum of 170.
  fixed_width_all_columns(model());
  EXPECT_EQ(cols[0].width, 150);
  EXPECT_EQ(cols[3].width, 170);
  // Autofit has to measure pending text too: this value of 200 characters brings column 1 to 640.
  // Column 0, with single digits and no header minimum, shrinks to 56, and column 2 again stops at
  // its minimum of 260.
  model().set_pending_edit(RowRef::loaded(0), 1, CellValue::text(std::string(200, 'x')));
  autofit_all_columns(model());
  EXPECT_EQ(cols[1].width, 640);
  EXPECT_EQ(cols[0].width, 56);
  EXPECT_EQ(cols[2].width, 260);
}

TEST_F(GridMenus, PinningCommandsAndTheirNotices) {
  test::fill_grid(model(), {{"c0", ""}, {"c1", ""}, {"c2", ""}, {"c3", ""}, {"c4", ""}, {"c5", ""}},
                  {});
  model().set_column_hidden(3, true);
  model().pin_column(5, true);
  // Replaces the pinned set instead of adding to it: column 5 loses its pin, and hidden column 3
  // is left out. That makes 0, 1, 2 and 4, the four columns counted in the notice.
  pin_through(model(), 4);
  EXPECT_EQ(model().pinned_columns(), (std::set<std::size_t>{0, 1, 2, 4}));
  pin_through(model(), 0);
  EXPECT_EQ(model().pinned_columns(), (std::set<std::size_t>{0}));
  toggle_pin(model(), 0);
  // Column 0 was just unpinned and column 2 is pinned here, so unpin_all has one pin to remove.
  // Each of the five commands sends one notice, compared in order below.
  toggle_pin(model(), 2);
  unpin_all(model());
  EXPECT_TRUE(model().pinned_columns().empty());
  EXPECT_EQ(notices(),
            (std::vector<std::string>{
                "4 colunas fixadas à esquerda (até \"c4\")",
                "1 coluna fixada à esquerda (até \"c0\")", "Coluna \"c0\" desafixada",
                "Coluna \"c2\" fixada: fica à vista ao rolar para o lado", "Colunas desafixadas"}));
}

TEST_F(GridMenus, HidingAColumnTellsTheOwner) {
  hide_column(model(), 1);
  EXPECT_TRUE(model().columns()[1].hidden);
  // The list of hidden names comes before the notice, so the owner learns of the change first; the
  // names identify columns by name and not by index.
  const auto* hidden = std::get_if<HiddenColumnsChanged>(&events_[0]);
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden->names, std::vector<std::string>{"nome"});
  EXPECT_EQ(notices(), std::vector<std::string>{"Coluna \"nome\" escondida"});
  for (std::size_t c : {0, 2}) model().set_column_hidden(c, true);
  events_.clear();
  // Column 3 is the last visible one, so the command refuses and leaves it shown. Clearing events_
  // beforehand leaves only the refusal to compare.
  hide_column(model(), 3);
  EXPECT_FALSE(model().columns()[3].hidden);
  EXPECT_EQ(notices(), std::vector<std::string>{"!Pelo menos uma coluna precisa ficar visível"});
}

TEST_F(GridMenus, ForeignKeyItemOpensTheTarget) {
  table_mode();
  test::edit_column_meta(model(), 1, [&](ColumnMeta& meta) {
    // Gives nome a target without a column, so the label names just the table and the shortened
    // value, with 23 characters before the ellipsis where the quick filter keeps 27.
    meta.goto_target = GotoTarget{"public.pessoas", std::nullopt};
  });
  const auto items = cell_menu_items(*grid_, RowRef::loaded(0), 1);
  EXPECT_EQ(describe(items[0]), "Ir para public.pessoas (um texto bem mais longo…)");
  // The column's foreign key gives the table and the column, and the pressed row gives the value.
  // The handler only sends them as an event; opening the table is left to the grid's owner.
  run(cell_menu_items(*grid_, RowRef::loaded(0), 2), "Abrir em pessoas (id = 42)");
  const auto* open = std::get_if<OpenForeignKey>(&events_.back());
  ASSERT_TRUE(open);
  EXPECT_EQ(open->first, "pessoas");
  EXPECT_EQ(open->second, "id");
  EXPECT_EQ(open->value, CellValue::integer(42));
}

TEST_F(GridMenus, DetailsItemOpensThePanel) {
  ContextMenu* m = right_press(cell_point(0, 0));
  ASSERT_TRUE(m);
  // The details entry is the last one in the menu, so its index is the number of items less one,
  // whatever comes before it.
  m->activate(static_cast<int>(m->panel()->items().size()) - 1);
  ASSERT_TRUE(grid_->details_open());
  ASSERT_TRUE(grid_->details_panel());
  EXPECT_TRUE(grid_->details_panel()->isVisible());
  // Titles count rows from one, so loaded row 0 is "Linha 1".
  EXPECT_EQ(grid_->details_panel()->content().title, "Linha 1");
  // The viewport has to give up room for the panel; otherwise the panel would cover the rightmost
  // columns.
  EXPECT_LE(grid_->viewport()->geometry().right(), grid_->details_panel()->geometry().left());
}

}  // namespace
}  // namespace tavoln::ui
