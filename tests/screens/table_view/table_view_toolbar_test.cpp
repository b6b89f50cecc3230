// The table tab's toolbar and structure mode on real SQLite files: the buttons each state
// offers, the SELECT handed to the workspace, hidden columns stored in "databases.json", the
// structure read once and again on refresh, the panel's copy, "Copiar SQL", the tab's saved
// state and pictures of both modes in both themes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "components/data_grid/column_chooser.h"
#include "components/data_grid/data_grid.h"
#include "components/filter_bar/filter_bar.h"
#include "components/kit_fixture.h"
#include "components/ui/button.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "screens/table_view/table_view.h"
#include "support/output.h"
#include "support/read_file.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

using db::CellValue;

// One tab per test on a small SQLite file, with every event it sends to the workspace kept in
// order. Tests click the real buttons by id and then look at the widgets, at the recorded events
// or at the file.
class TableToolbarTest : public test::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = tavoln::test::fresh_temp_dir("table-toolbar-" + name);
    path_ = dir_ / "t.db";
    auto c = db::open_sqlite_file(path_, true, false);
    ASSERT_TRUE(c) << c.error();
    conn_ = db::Connection{std::move(*c)};
    ASSERT_TRUE(db::execute_script(conn_,
                                   "CREATE TABLE Clientes (id INTEGER PRIMARY KEY, nome TEXT NOT "
                                   "NULL, email TEXT UNIQUE);"
                                   "INSERT INTO Clientes VALUES (1, 'Ana', 'a@x'), (2, 'Bia', "
                                   "'b@x'), (3, 'Caio', NULL);"
                                   "CREATE TABLE pedidos (id INTEGER PRIMARY KEY, cliente_id "
                                   "INTEGER REFERENCES Clientes(id))"));
  }
  void TearDown() override {
    // Deleted before the base class takes down what the view stands on. It is null, and the delete
    // harmless, if the test stopped before opening a tab.
    delete view_;
    KitTest::TearDown();
  }
  // Opens the table and returns once its first page is in. For a read-only tab the file is opened
  // again in that mode, while `conn_` stays writable. A test that wants the preferences on disk
  // sets `store_.path` before calling this.
  TableView& open(const std::string& table, bool read_only = false) {
    db::Connection c = conn_;
    if (read_only) {
      auto ro = db::open_sqlite_file(path_, false, true);
      EXPECT_TRUE(ro) << ro.error();
      c = db::Connection{std::move(*ro)};
    }
    view_ = new TableView(std::move(c), {"", table}, false, {}, window_.get());
    view_->set_prefs_store(&store_);
    view_->resize(1000, 700);
    QObject::connect(view_, &TabView::view_event,
                     [this](const ViewEvent& e) { events_.push_back(e); });
    window_->show();
    settle();
    return *view_;
  }
  // Also called by tests after each change that reads the rows again. A failed `ASSERT_` returns
  // from this function only, so it marks the test as failed but does not stop it.
  void settle() {
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          const TableViewModel& m = view_->model();
          return !m.loading() && !m.saving() && (m.row_count() || m.error());
        },
        60000));
  }
  // `isVisibleTo` asks whether the button would show if the view did, so the answer does not
  // depend on the window's own state. A button that does not exist counts as not shown.
  bool shown(const char* id) const {
    Button* b = view_->button(id);
    return b && b->isVisibleTo(view_);
  }
  std::vector<std::string> toasts() const {
    std::vector<std::string> out;
    for (const auto& e : events_)
      if (const auto* t = std::get_if<view_event::Toast>(&e)) out.push_back(t->text);
    return out;
  }
  // The recorded events of one type, oldest first, copied out of the variant.
  template <typename T>
  std::vector<T> sent() const {
    std::vector<T> out;
    for (const auto& e : events_)
      if (const auto* t = std::get_if<T>(&e)) out.push_back(*t);
    return out;
  }
  // Needs `store_.path`, so only a test that has set it can call this.
  std::string prefs_text() const { return tavoln::test::read_file(*store_.path); }

  std::filesystem::path dir_, path_;
  db::Connection conn_;
  // Starts without a path; a test that checks the file gives it one.
  DbPrefsStore store_{{}, std::nullopt, {}};
  TableView* view_ = nullptr;
  std::vector<ViewEvent> events_;
};

TEST_F(TableToolbarTest, ButtonsFollowTheSubsetAndHiddenColumnsAreStored) {
  store_.path = dir_ / "databases.json";
  TableView& v = open("Clientes");
  // The two buttons that hand over a SELECT appear only when the tab shows less than the whole
  // table; the structure button belongs to the other mode.
  EXPECT_FALSE(shown("save-as-query"));
  EXPECT_FALSE(shown("create-view"));
  EXPECT_FALSE(shown("edit-structure"));
  EXPECT_TRUE(shown("add-row") && shown("delete-row") && shown("refresh-data"));
  EXPECT_EQ(v.button("columns-filter")->label(), "Colunas");
  EXPECT_EQ(v.button("refresh-data")->toolTip(), "Recarregar (F5)");
  EXPECT_TRUE(v.button("mode-data")->selected());
  // A new tab's filter bar holds one empty condition.
  EXPECT_EQ(v.filter_bar().snapshot().rows.size(), 1u);

  // The grid's own chooser: uncheck "email" and apply.
  QTest::mouseClick(v.button("columns-filter"), Qt::LeftButton);
  ColumnChooserView* chooser = v.grid().chooser_view();
  ASSERT_TRUE(chooser);
  // Rows follow the table's columns, so index 2 is `email`, after `id` and `nome`.
  QTest::mouseClick(chooser->rows().at(2), Qt::LeftButton);
  QTest::mouseClick(chooser->apply_button(), Qt::LeftButton);
  EXPECT_EQ(v.button("columns-filter")->label(), "Colunas · 1 oculta");
  EXPECT_EQ(v.button("columns-filter")->text_color(), role(ThemeRole::Accent));
  EXPECT_TRUE(shown("save-as-query") && shown("create-view"));
  EXPECT_EQ(v.button("save-as-query")->toolTip(), "Salvar estas colunas como consulta…");
  EXPECT_EQ(v.button("create-view")->toolTip(), "Criar uma view com estas colunas…");
  EXPECT_NE(v.status_left().indexOf("· 1 coluna oculta"), -1) << v.status_left().toStdString();
  // The file is polled because the label changes at once while the writing may come later.
  TAVOLN_WAIT_UNTIL_MS(prefs_text().find("email") != std::string::npos, 10000);
  auto read = read_prefs_file(prefs_text());
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->size(), 1u);
  // The hidden columns are stored by table name, so one database entry can serve several tables.
  EXPECT_EQ(read->front().hidden_columns.at("Clientes"), (std::vector<std::string>{"email"}));

  // Showing every column again leaves nothing for the table, and the record goes with it.
  v.grid().open_column_chooser();
  // The same click again, which now checks `email`.
  QTest::mouseClick(v.grid().chooser_view()->rows().at(2), Qt::LeftButton);
  QTest::mouseClick(v.grid().chooser_view()->apply_button(), Qt::LeftButton);
  EXPECT_EQ(v.button("columns-filter")->label(), "Colunas");
  EXPECT_FALSE(shown("save-as-query"));
  TAVOLN_WAIT_UNTIL_MS(prefs_text().find("email") == std::string::npos, 10000);
  // An entry with nothing left to remember is removed from memory too, not kept empty.
  EXPECT_TRUE(store_.entries.empty());
}

TEST_F(TableToolbarTest, SelectGoesToTheWorkspaceAsQueryAndAsView) {
  TableView& v = open("Clientes");
  // Set on the model directly, so the filter bar plays no part; the text reaches the SELECT below
  // as it was written.
  v.model().apply_where("id >= 2");
  settle();
  EXPECT_EQ(v.button("save-as-query")->toolTip(), "Salvar esta tabela filtrada como consulta…");
  EXPECT_EQ(v.button("create-view")->toolTip(), "Criar uma view com este filtro…");
  QTest::mouseClick(v.button("save-as-query"), Qt::LeftButton);
  QTest::mouseClick(v.button("create-view"), Qt::LeftButton);
  const auto queries = sent<view_event::SaveAsQuery>();
  const auto views = sent<view_event::CreateView>();
  ASSERT_EQ(queries.size(), 1u);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(queries[0].name, "Clientes filtrada");
  // The query ends in a semicolon and the view's text does not: the same SELECT is handed over in
  // two forms. The view's name is also put in lower case, with underscores for spaces.
  EXPECT_EQ(queries[0].sql, "SELECT *\nFROM \"Clientes\"\nWHERE id >= 2;");
  EXPECT_EQ(views[0].name, "v_clientes_filtrada");
  EXPECT_EQ(views[0].sql, "SELECT *\nFROM \"Clientes\"\nWHERE id >= 2");

  // Without a filter the name is the table's; the tab menu takes the same road.
  v.model().apply_where(std::nullopt);
  settle();
  v.request_save_as_query();
  EXPECT_EQ(sent<view_event::SaveAsQuery>().back().name, "Clientes");
}

TEST_F(TableToolbarTest, ReadOnlyConnectionOffersNoChangeButtons) {
  TableView& v = open("Clientes", true);
  v.model().apply_where("id = 1");
  settle();
  // Saving a query changes nothing in the database and so stays on offer, while creating a view
  // would write to it.
  EXPECT_TRUE(shown("save-as-query"));
  EXPECT_FALSE(shown("create-view"));
  // False only if both are hidden: either button showing would fail the check.
  EXPECT_FALSE(shown("add-row") || shown("delete-row"));
  EXPECT_NE(v.status_left().indexOf("· conexão somente leitura"), -1);
  QTest::mouseClick(v.button("mode-structure"), Qt::LeftButton);
  EXPECT_FALSE(shown("edit-structure"));
  EXPECT_FALSE(shown("columns-filter"));
}

TEST_F(TableToolbarTest, RowButtonsAddAndMarkRows) {
  TableView& v = open("Clientes");
  QTest::mouseClick(v.button("add-row"), Qt::LeftButton);
  EXPECT_EQ(v.grid().model().new_row_count(), 1u);
  EXPECT_EQ(v.pending_text(), "1 alteração pendente");
  // Each part starts from no pending changes, so the counts and the copied SQL below are of one
  // change only.
  v.model().discard_changes();
  // The delete button works on the selection, so a row has to be selected before the click.
  v.grid().model().select_target(RowTarget{RowRef::loaded(0)});
  QTest::mouseClick(v.button("delete-row"), Qt::LeftButton);
  EXPECT_EQ(v.grid().model().pending_edit_counts(), 1u);
  v.model().discard_changes();

  // Copiar SQL writes literals: an update by key, and a row of defaults.
  v.grid().model().set_pending_edit(RowRef::loaded(1), 1, CellValue::text("Bea"));
  v.grid().model().post_event(EditsChanged{});
  QTest::mouseClick(v.button("copy-sql"), Qt::LeftButton);
  const QString update = QApplication::clipboard()->text();
  // Row 1 is id 2, hence the ending. The way the key is written in the WHERE is left open; what is
  // fixed is one statement on one line, with the value as a literal and not a placeholder.
  EXPECT_TRUE(update.startsWith("UPDATE \"Clientes\" SET \"nome\" = 'Bea' WHERE ") &&
              update.endsWith(" = 2;") && !update.contains('\n'))
      << update.toStdString();
  EXPECT_EQ(toasts().back(), "SQL das alterações copiado");
  v.model().discard_changes();
  v.grid().add_row();
  v.model().copy_changes_sql();
  // None of the new row's cells was filled in, so there is no column to list.
  EXPECT_EQ(QApplication::clipboard()->text(), "INSERT INTO \"Clientes\" DEFAULT VALUES;");
}

TEST_F(TableToolbarTest, StructureIsReadOnceAndAgainOnRefresh) {
  TableView& v = open("Clientes");
  EXPECT_FALSE(v.model().structure_requested());
  QTest::mouseClick(v.button("mode-structure"), Qt::LeftButton);
  EXPECT_TRUE(v.model().structure_requested());
  EXPECT_TRUE(v.filter_bar().isHidden());
  // One row for each column of the table: `id`, `nome` and `email`.
  TAVOLN_WAIT_UNTIL_MS(v.structure_grid().model().loaded_row_count() == 3, 60000);
  EXPECT_EQ(v.status_size(), "3 colunas");
  EXPECT_TRUE(shown("edit-structure"));
  EXPECT_TRUE(v.ddl_shown().startsWith("CREATE TABLE Clientes")) << v.ddl_shown().toStdString();
  EXPECT_EQ(db::value_to_string(*v.structure_grid().model().loaded_cell(2, 3)), "sim");

  QTest::mouseClick(v.button("view-llm"), Qt::LeftButton);
  // The other form of the panel is a summary with the row count, three here.
  EXPECT_NE(v.ddl_shown().indexOf("TABLE Clientes (~3 rows)"), -1);
  QTest::mouseClick(v.button("copy-ddl"), Qt::LeftButton);
  EXPECT_EQ(QApplication::clipboard()->text(), v.ddl_shown());
  EXPECT_EQ(toasts().back(), "Resumo para IA copiado");

  QTest::mouseClick(v.button("edit-structure"), Qt::LeftButton);
  ASSERT_EQ(sent<view_event::EditStructure>().size(), 1u);
  EXPECT_EQ(sent<view_event::EditStructure>()[0].table, "Clientes");

  // Back and forth reads nothing: a table renamed meanwhile goes unnoticed until refreshed.
  QTest::mouseClick(v.button("mode-data"), Qt::LeftButton);
  EXPECT_FALSE(v.filter_bar().isHidden());
  // Renamed through the fixture's own connection, so the tab is not told and only a new read can
  // find out.
  ASSERT_TRUE(db::execute_script(conn_, "ALTER TABLE Clientes RENAME TO Clientes2"));
  QTest::mouseClick(v.button("mode-structure"), Qt::LeftButton);
  EXPECT_TRUE(v.button("view-llm")->selected());
  // Time enough for an unwanted read to fail and show its error; without the wait the check would
  // pass before one could.
  QTest::qWait(200);
  EXPECT_TRUE(v.error_text().isEmpty());
  EXPECT_TRUE(env_.registry.trigger(&v, "table_view::RefreshData"));
  TAVOLN_WAIT_UNTIL_MS(!v.error_text().isEmpty(), 60000);
  EXPECT_EQ(v.error_text(), "\"Clientes\" não existe mais no banco");
  // The failed read leaves the last good structure on screen next to the error.
  EXPECT_EQ(v.structure_grid().model().loaded_row_count(), 3u);
}

// Most tabs never show their structure: its grid and panel are built at the first switch, in
// their place right under the toolbar.
TEST_F(TableToolbarTest, TheStructurePanelIsBuiltWhenFirstShown) {
  TableView& v = open("Clientes");
  // Searched by object name among the children, which shows that the widgets do not exist yet and
  // are not merely hidden.
  EXPECT_EQ(v.findChild<QWidget*>("structure-grid"), nullptr);
  EXPECT_EQ(v.findChild<QWidget*>("ddl-panel"), nullptr);
  QTest::mouseClick(v.button("mode-structure"), Qt::LeftButton);
  auto* grid = v.findChild<QWidget*>("structure-grid");
  ASSERT_TRUE(grid);
  TAVOLN_WAIT_UNTIL_MS(v.structure_grid().model().loaded_row_count() == 3, 60000);
  // Lets the layout run, as the positions compared below are not settled until it has.
  QApplication::processEvents();
  EXPECT_TRUE(grid->isVisible());
  // `QRect::bottom()` is the last row inside the rectangle: a toolbar 46 high at the top ends at
  // 45, and the panel starts at 46 with no gap.
  EXPECT_EQ(v.structure_panel().geometry().top(), v.toolbar().geometry().bottom() + 1);
  EXPECT_TRUE(v.ddl_shown().startsWith("CREATE TABLE Clientes")) << v.ddl_shown().toStdString();
}

TEST_F(TableToolbarTest, SavedStateComesBackInANewTab) {
  TableView& v = open("Clientes");
  // The conditions shown in the bar and the filter applied to the rows are two parts of the state,
  // so each is set on its own and checked on its own below.
  v.filter_bar().restore(FilterSnapshot{
      {FilterRow{"id", db::FilterOp::Greater, "1"}}, false, false, "", "\"id\" > 1"});
  v.model().apply_where("\"id\" > 1");
  settle();
  v.grid().model().post_event(SortRequested{1, SortDirection::Descending});
  settle();
  // Each change of the saved state tells the workspace, which saves its session.
  int told = 0;
  QObject::connect(&v, &TableView::text_changed, [&] { ++told; });
  v.model().set_structure_mode(true);
  EXPECT_EQ(told, 1);
  v.model().set_ddl_panel_mode(1);
  // Still 1: switching what the panel shows is not announced, unlike the change of mode.
  EXPECT_EQ(told, 1);
  const auto tab = v.session_tab();
  ASSERT_TRUE(tab);
  const auto* table = std::get_if<TableTab>(&*tab);
  ASSERT_TRUE(table && table->state);
  EXPECT_EQ(table->name, "Clientes");
  EXPECT_EQ(table->state->applied_filter, "\"id\" > 1");
  EXPECT_EQ(table->state->sort, (std::pair<std::string, SortDir>{"nome", SortDir::Desc}));
  EXPECT_TRUE(table->state->structure);
  ASSERT_EQ(table->state->filter.rows.size(), 1u);

  // Built on the same window but never shown, so the state has to come back without the help of a
  // first drawing. It is not kept in `view_`, hence the delete at the end.
  auto* copy = new TableView(conn_, {"", "Clientes"}, false, {}, window_.get());
  copy->restore_table_state(*table->state);
  EXPECT_TRUE(copy->model().structure_requested());
  // Two separate reads have to finish, the rows and the structure, and either may come first.
  TAVOLN_WAIT_UNTIL_MS(!copy->model().loading() && copy->model().row_count() &&
                           copy->structure_grid().model().loaded_row_count() == 3,
                       60000);
  EXPECT_EQ(copy->table_state(), table->state);
  EXPECT_EQ(copy->model().row_count(), 2u);
  // "id" > 1 leaves Bia and Caio, and descending by name puts Caio first; both the filter and the
  // sort have to be back for this to hold.
  EXPECT_EQ(db::value_to_string(*copy->grid().model().loaded_cell(0, 1)), "Caio");
  delete copy;
}

// Every button under `root` shows its whole label at its natural height.
void expect_buttons_whole(const QWidget* root) {
  for (const Button* b : root->findChildren<Button*>()) {
    // A hidden button may never have been laid out, so its size would mean nothing.
    if (!b->isVisibleTo(root)) continue;
    // Wider than its natural size is fine, as a layout may stretch a button; narrower would cut
    // the label. The height has to match exactly.
    EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString();
    EXPECT_EQ(b->height(), b->sizeHint().height()) << b->objectName().toStdString();
  }
}

// The buttons of the tab's own bars and panel (the filter bar sizes its own).
void expect_tab_buttons_whole(TableView& v) {
  expect_buttons_whole(&v.toolbar());
  expect_buttons_whole(&v.pending_bar());
  if (v.structure_panel().isVisible()) expect_buttons_whole(&v.structure_panel());
}

TEST_F(TableToolbarTest, PicturesOfBothModes) {
  TableView& v = open("Clientes");
  // True for every row: it hides nothing, yet it makes the tab a filtered one, so the toolbar is
  // drawn with its extra buttons.
  v.model().apply_where("id >= 1");
  settle();
  // One pending change, so that the pending bar is in the picture too.
  v.grid().model().set_pending_edit(RowRef::loaded(0), 1, CellValue::text("Ana Maria"));
  v.grid().model().post_event(EditsChanged{});
  QApplication::processEvents();
  EXPECT_EQ(v.toolbar().height(), 46);
  EXPECT_EQ(v.pending_bar().height(), 44);
  EXPECT_EQ(v.button("mode-data")->height(), 30);
  EXPECT_EQ(v.button("add-row")->height(), 24);
  snapshot(&v, "table-view-data", [&](const QImage& image) {
    expect_labels_whole(&v);
    expect_children_inside(&v);
    expect_tab_buttons_whole(v);
    // The expected colour is looked up inside the callback, so it is the one of the theme in force
    // when the picture is checked.
    EXPECT_TRUE(same_colour(pixel(image, &v, &v.toolbar(), {300, 20}), role(ThemeRole::Surface)));
    // The toolbar's bottom line.
    EXPECT_TRUE(same_colour(pixel(image, &v, &v.toolbar(), {300, 45}), role(ThemeRole::Border)));
  });

  // Without this the pending bar would have a reason to stay, and the structure picture is meant
  // to be without it.
  v.model().discard_changes();
  QTest::mouseClick(v.button("mode-structure"), Qt::LeftButton);
  TAVOLN_WAIT_UNTIL_MS(v.structure_grid().model().loaded_row_count() == 3, 60000);
  QApplication::processEvents();
  QWidget* panel = v.findChild<QWidget*>("ddl-panel");
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->height(), 260);
  EXPECT_TRUE(v.pending_bar().isHidden());
  EXPECT_TRUE(v.filter_bar().isHidden());
  // The panel has a fixed height, so the grid above it has to be left with a usable share of the
  // tab.
  EXPECT_GT(v.structure_grid().height(), 100);
  snapshot(&v, "table-view-structure", [&](const QImage& image) {
    expect_labels_whole(&v);
    expect_children_inside(&v);
    expect_tab_buttons_whole(v);
    EXPECT_TRUE(same_colour(pixel(image, &v, panel, {500, 100}), role(ThemeRole::Surface)));
  });
}

}  // namespace
}  // namespace tavoln::ui
