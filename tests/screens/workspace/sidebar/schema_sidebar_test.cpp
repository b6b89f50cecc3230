// The sidebar widget offscreen on a real SQLite file: loading, filter keystrokes, sections,
// hidden objects, context menus and its picture.
#include "screens/workspace/sidebar/schema_sidebar.h"

#include <gtest/gtest.h>

#include <QPaintDevice>
#include <QPaintEngine>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "components/kit_fixture.h"
#include "components/menu/menu.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/key_scope.h"
#include "db/open.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "support/hostile_texts.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

// Gives each test a new SQLite file with two tables, a view and a trigger, plus one snippet. SetUp
// stops short of creating the sidebar, so a test can still change the database or choose read-only
// before it calls build().
class SchemaSidebarTest : public test::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    path_ = tavoln::test::fresh_temp_dir("schema_sidebar") / "loja.db";
    auto c = db::open_sqlite_file(path_, true, false);
    // Has to be fatal: the next line dereferences the result, which is undefined when opening
    // failed.
    ASSERT_TRUE(c.has_value());
    conn_ = db::Connection(*c);
    ASSERT_TRUE(db::execute_script(*conn_, R"(
      CREATE TABLE clientes (id INTEGER PRIMARY KEY);
      CREATE TABLE pedidos (id INTEGER PRIMARY KEY, cliente INTEGER);
      CREATE VIEW resumo AS SELECT id FROM pedidos;
      CREATE TRIGGER marca AFTER INSERT ON pedidos BEGIN SELECT 1; END;
    )"));
    snippets_.snippets = {{1, "top", "SELECT * FROM pedidos LIMIT 10", 0}};
  }
  void TearDown() override {
    // The window is the sidebar's parent and deletes it, so just the pointer is cleared here.
    sidebar_ = nullptr;
    KitTest::TearDown();
  }
  // Creates the sidebar on the test's file and returns once its schema is listed, so tests can
  // look up rows straight away. The window owns the result.
  SchemaSidebar* build(bool read_only = false) {
    sidebar_ = new SchemaSidebar(*conn_, db::SqliteTarget{path_.string(), read_only}, prefs_,
                                 snippets_, window_.get());
    sidebar_->setGeometry(0, 36, SchemaSidebar::kWidth, 600);
    window_->show();
    // The spy has to exist before the reload starts, or an early signal would be missed.
    QSignalSpy loaded(&sidebar_->model(), &SidebarModel::schema_loaded);
    sidebar_->model().reload_schema();
    // A fatal assertion can't be used in a function that returns a value, so a timeout is recorded
    // here and the test runs on.
    EXPECT_TRUE(loaded.wait(5000));
    return sidebar_;
  }
  // The ids of the rows now listed, top to bottom. Rows inside a folded section or filtered out
  // are absent, which is how the tests see folding and filtering.
  std::vector<std::string> row_ids() const {
    std::vector<std::string> out;
    for (const SidebarRow& r : sidebar_->model().rows().rows())
      out.push_back(sidebar_->model().rows().row_id(r));
    return out;
  }
  // Gives -1 for a row that isn't listed. Indexes shift with each fold, filter or hidden object,
  // so look the row up again after such a change instead of keeping the number.
  int row_index(std::string_view id) const {
    const auto ids = row_ids();
    auto it = std::find(ids.begin(), ids.end(), id);
    return it == ids.end() ? -1 : static_cast<int>(it - ids.begin());
  }
  // Clicks a row by id at a point 40 px left of its centre, away from the buttons at its right
  // end. The assertion leaves just this helper: after a missing row the calling test still
  // continues.
  void click_row(std::string_view id, Qt::MouseButton button = Qt::LeftButton) {
    const int i = row_index(id);
    ASSERT_GE(i, 0) << id;
    const QPoint at = sidebar_->list()->row_rect(i).center() - QPoint(40, 0);
    QTest::mouseClick(sidebar_->list()->viewport(), button, {}, at);
    // mouseClick sends a press and a release, so with this extra press the list gets press,
    // release, press for the right button.
    if (button == Qt::RightButton) QTest::mousePress(sidebar_->list()->viewport(), button, {}, at);
  }
  // Types at the field's current text without clearing it: "PED" followed by "x" leaves "PEDx".
  void type_filter(const char* text) {
    sidebar_->focus_filter();
    QTest::keyClicks(sidebar_->filter_field()->view(), text);
  }

  std::filesystem::path path_;
  std::optional<db::Connection> conn_;
  // The sidebar writes to this store, and tests read the hidden objects back from it.
  DbPrefsStore prefs_;
  SnippetStore snippets_;
  SchemaSidebar* sidebar_ = nullptr;
};

TEST_F(SchemaSidebarTest, BidirectionalControlsInANameAreDrawnVisibly) {
  // U+202E turns the direction of the text after it: drawn raw, this name would look like
  // "usersexe.txt". The table has to be created before build(), which does the load.
  ASSERT_TRUE(db::execute_script(*conn_, "CREATE TABLE \"users\u202etxt.exe\" (id INTEGER);"));
  build();
  QWidget* list = sidebar_->list()->viewport();
  // Stands in for the screen and collects the strings painted on it, so the check covers what the
  // user sees and not what the model holds.
  tavoln::test::TextCapture drawn(list->size());
  list->render(&drawn);
  const QStringList texts(drawn.texts().begin(), drawn.texts().end());
  EXPECT_TRUE(texts.contains(QString::fromUtf8("users<U+202E>txt.exe")))
      << texts.join(QStringLiteral(" | ")).toStdString();
  // No painted string may carry the raw character, in whatever row or part it is drawn.
  for (const QString& t : drawn.texts()) EXPECT_FALSE(t.contains(QChar(0x202E))) << t.toStdString();
  // The name itself is unchanged where the program uses it.
  const auto& tables = sidebar_->model().rows().tables();
  EXPECT_TRUE(std::any_of(tables.begin(), tables.end(), [](const db::TableEntry& e) {
    return e.name.view() == "users\u202etxt.exe";
  }));
}

TEST_F(SchemaSidebarTest, LoadsTheFileAndLeavesOutTheServerRow) {
  build();
  // The triggers' section starts folded, so its header is listed without the trigger, while
  // tables, views and snippets start open.
  EXPECT_EQ(row_ids(), (std::vector<std::string>{
                           "section-Tabelas", "object-clientes", "object-pedidos", "section-Views",
                           "object-resumo", "section-Gatilhos", "section-Snippets", "snippet-1"}));
  EXPECT_EQ(sidebar_->findChild<QWidget*>("database-picker"), nullptr);
  EXPECT_EQ(sidebar_->findChild<QWidget*>("open-users"), nullptr);
  // The number is written out, not taken from kWidth, so that a change of the constant shows up
  // here.
  EXPECT_EQ(sidebar_->width(), 256);
  // rfind from position 0 can match only at the start, which makes this a prefix test: the
  // placeholder may go on after these words.
  EXPECT_EQ(sidebar_->filter_field()->view()->model().placeholder.rfind("Buscar tabelas…", 0), 0u);
}

TEST_F(SchemaSidebarTest, FilterKeystrokesNarrowAndEnterOpensTheFirst) {
  build();
  std::vector<std::string> opened;
  QObject::connect(&sidebar_->model(), &SidebarModel::open_table,
                   [&](db::TableEntry e, bool new_tab) {
                     // A plus sign marks a table opened in a new tab, so the list below also
                     // proves that Enter uses the ordinary way.
                     opened.push_back(e.name.str() + (new_tab ? "+" : ""));
                   });
  type_filter("PED");
  // Case is ignored, and sections without a match lose their header too.
  EXPECT_EQ(row_ids(), (std::vector<std::string>{"section-Tabelas", "object-pedidos"}));
  type_filter("x");
  // With no match anywhere the tables' header stays, with a row that says so beneath it.
  EXPECT_EQ(row_ids(), (std::vector<std::string>{"section-Tabelas", "tables-empty"}));
  // Takes the "x" off again, which leaves "PED" and pedidos as the first object for Enter.
  QTest::keyClick(sidebar_->filter_field()->view(), Qt::Key_Backspace);
  QTest::keyClick(sidebar_->filter_field()->view(), Qt::Key_Return);
  EXPECT_EQ(opened, (std::vector<std::string>{"pedidos"}));
  // Escape empties the field and lists everything again.
  QTest::keyClick(sidebar_->filter_field()->view(), Qt::Key_Escape);
  EXPECT_EQ(sidebar_->filter_field()->text(), "");
  // Index 1 is the row right below the tables' header, its place in the full list.
  EXPECT_EQ(row_index("object-clientes"), 1);
}

TEST_F(SchemaSidebarTest, SectionHeadersCollapseAndTheFilterOpensThem) {
  build();
  // This section starts folded, so the first click opens it; the tables' section starts open, so
  // its first click folds it.
  click_row("section-Gatilhos");
  EXPECT_GE(row_index("other-Trigger-0"), 0);
  click_row("section-Tabelas");
  EXPECT_EQ(row_index("object-clientes"), -1);
  // The filter shows matches in a folded section without changing the fold itself, which is why
  // emptying the field folds it again.
  type_filter("c");
  EXPECT_GE(row_index("object-clientes"), 0);  // open while filtering
  QTest::keyClick(sidebar_->filter_field()->view(), Qt::Key_Escape);
  EXPECT_EQ(row_index("object-clientes"), -1);  // collapsed again
}

TEST_F(SchemaSidebarTest, HidingAnObjectStoresItAndTheToggleRowShowsIt) {
  build();
  std::vector<std::string> toasts;
  QObject::connect(&sidebar_->model(), &SidebarModel::toast_requested,
                   [&](ToastKind, std::string t) { toasts.push_back(t); });
  // Runs the action on the model directly, without going through a menu. The same action hides a
  // shown object and brings back a hidden one.
  sidebar_->model().run_action(SidebarAction::ToggleHidden, ObjectTarget{{"pedidos", false}});
  ASSERT_EQ(prefs_.entries.size(), 1u);
  EXPECT_EQ(prefs_.entries[0].hidden, (std::vector<std::string>{"pedidos"}));
  EXPECT_EQ(row_index("object-pedidos"), -1);
  // The toggle row appears once something is hidden and stands above all the sections.
  ASSERT_EQ(row_index("toggle-hidden"), 0);
  // This just lists hidden objects again; pedidos remains stored as hidden until the action runs a
  // second time. The click adds no toast, as the two expected ones show.
  click_row("toggle-hidden");
  EXPECT_GE(row_index("object-pedidos"), 0);
  sidebar_->model().run_action(SidebarAction::ToggleHidden, ObjectTarget{{"pedidos", false}});
  EXPECT_TRUE(prefs_.entries.empty());  // nothing else was kept for this file
  EXPECT_EQ(toasts, (std::vector<std::string>{"\"pedidos\" oculta da barra lateral",
                                              "\"pedidos\" voltou para a barra lateral"}));
}

TEST_F(SchemaSidebarTest, RightClickOpensTheRowMenuAndSelectsTheRow) {
  // On a read-only file the menu offers nothing that would write to the database. Hiding is still
  // there because it is kept in the preferences, not in the file.
  build(true);
  click_row("object-resumo", Qt::RightButton);
  ASSERT_NE(sidebar_->menu(), nullptr);
  std::vector<std::string> labels;
  for (const MenuItem& item : sidebar_->menu()->panel()->items())
    if (const auto* a = std::get_if<MenuItem::Action>(&item.v)) labels.push_back(a->label);
  EXPECT_EQ(labels, (std::vector<std::string>{
                        "Abrir dados", "Abrir em nova aba", "Nova consulta com esta tabela",
                        "SQL: CREATE", "Comparar com…", "Copiar nome", "Copiar resumo para IA",
                        "Exportar para arquivo…", "Ocultar da barra lateral"}));
  const int row = row_index("object-resumo");
  // The row counts as the menu's target for as long as the menu is open; closing it has to clear
  // the target, or the row would stay marked.
  EXPECT_TRUE(sidebar_->model().rows().row_is_menu_target(sidebar_->model().rows().rows()[row]));
  sidebar_->close_menu();
  EXPECT_FALSE(sidebar_->model().rows().menu_target.has_value());
}

TEST_F(SchemaSidebarTest, MoreButtonOpensTheMenuWithoutOpeningTheTable) {
  build();
  int opened = 0;
  QObject::connect(&sidebar_->model(), &SidebarModel::open_table,
                   [&](db::TableEntry, bool) { ++opened; });
  const int row = row_index("object-clientes");
  const QRect r = sidebar_->list()->row_rect(row);
  const QPoint more(r.right() - 12, r.center().y());
  // Makes sure the point 12 px from the right edge really lies on the button. Without this check,
  // a moved button would turn the test into a click on the plain row.
  ASSERT_EQ(sidebar_->list()->hit(more).part, SidebarHit::Part::More);
  QTest::mouseMove(sidebar_->list()->viewport(), more);
  QTest::mouseClick(sidebar_->list()->viewport(), Qt::LeftButton, {}, more);
  ASSERT_NE(sidebar_->menu(), nullptr);
  EXPECT_EQ(opened, 0);
  sidebar_->close_menu();
  // The counter-check: a click elsewhere on the same row does open the table, so the zero above is
  // due to the button and not to a signal that never arrives.
  click_row("object-clientes");
  EXPECT_EQ(opened, 1);
}

TEST_F(SchemaSidebarTest, ReadOnlyFilesOfferOnlyTheDiagramButton) {
  for (bool read_only : {false, true}) {
    SCOPED_TRACE(read_only ? "read-only" : "writable");
    // The first pass deletes a null pointer, which does nothing. The second removes the previous
    // sidebar, which also takes it out of the window's children.
    delete sidebar_;
    build(read_only);
    std::vector<std::string> buttons;
    for (const auto& [id, icon] : sidebar_->list()->header_buttons(SidebarSection::Tables))
      buttons.push_back(id);
    const std::vector<std::string> expected =
        read_only ? std::vector<std::string>{"open-erd"}
                  : std::vector<std::string>{"open-erd", "import-file", "new-table"};
    EXPECT_EQ(buttons, expected);
    int new_tables = 0;
    QObject::connect(&sidebar_->model(), &SidebarModel::new_table_requested, [&] { ++new_tables; });
    const QRect header = sidebar_->list()->row_rect(row_index("section-Tabelas"));
    // The point lies on the rightmost header button. That is new-table on a writable file but
    // open-erd on a read-only one, so the same click must ask for a new table once or not at all.
    const QPoint last(header.right() - 12, header.bottom() - 15);
    QTest::mouseClick(sidebar_->list()->viewport(), Qt::LeftButton, {}, last);
    EXPECT_EQ(new_tables, read_only ? 0 : 1);
    EXPECT_GE(row_index("object-clientes"), 0);  // a button click does not fold the section
  }
}

// The keys' place after each key, from the list's Tab focus (nothing open: the first row).
TEST_F(SchemaSidebarTest, KeysWalkTheRowsAndTheirParts) {
  build();
  SidebarList* list = sidebar_->list();
  // A widget has keyboard focus only in the active window, so the test waits for activation before
  // it sets the focus.
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  list->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(list->hasFocus());
  using Part = SidebarHit::Part;
  struct Case {
    Qt::Key key;
    const char* row;
    Part part;
    int button;
  };
  // The cases form one walk: each key starts where the previous one ended, so they can't be
  // reordered or removed singly. A writable file has three header buttons, 0 to 2, and the third
  // Right reaches the last. Up and Down return to the row itself, and -1 stands for a part that
  // isn't a header button.
  const Case cases[] = {
      {Qt::Key_Up, "section-Tabelas", Part::Row, -1},  // nothing above the first row
      {Qt::Key_Right, "section-Tabelas", Part::HeaderButton, 0},
      {Qt::Key_Right, "section-Tabelas", Part::HeaderButton, 1},
      {Qt::Key_Right, "section-Tabelas", Part::HeaderButton, 2},
      {Qt::Key_Right, "section-Tabelas", Part::HeaderButton, 2},  // the last part stays
      {Qt::Key_Down, "object-clientes", Part::Row, -1},
      {Qt::Key_Right, "object-clientes", Part::More, -1},
      {Qt::Key_Left, "object-clientes", Part::Row, -1},
      {Qt::Key_Left, "object-clientes", Part::Row, -1},
      {Qt::Key_End, "snippet-1", Part::Row, -1},
      {Qt::Key_Down, "snippet-1", Part::Row, -1},
      {Qt::Key_PageUp, "section-Tabelas", Part::Row, -1},
      {Qt::Key_PageDown, "snippet-1", Part::Row, -1},
      {Qt::Key_Home, "section-Tabelas", Part::Row, -1},
  };
  // Checked before any key is sent: Tab focus alone places the keys on the first row.
  EXPECT_EQ(list->key_focus().row, row_index("section-Tabelas"));
  for (const Case& c : cases) {
    SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
    QTest::keyClick(list, c.key);
    EXPECT_EQ(list->key_focus().row, row_index(c.row));
    EXPECT_EQ(list->key_focus().part, c.part);
    EXPECT_EQ(list->key_focus().button, c.button);
  }
}

TEST_F(SchemaSidebarTest, TheFocusedRowShowsTheRingAndEnterPressesIt) {
  build();
  SidebarList* list = sidebar_->list();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  list->setFocus(Qt::TabFocusReason);
  std::vector<std::string> opened;
  int diagrams = 0;
  QObject::connect(&sidebar_->model(), &SidebarModel::open_table,
                   [&](db::TableEntry e, bool) { opened.push_back(e.name.str()); });
  QObject::connect(&sidebar_->model(), &SidebarModel::open_erd_requested,
                   [&](std::optional<std::string>) { ++diagrams; });
  // From the header at row 0, two steps down pass clientes and stop at pedidos.
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Down);
  // The ring is drawn round the focused row, and only there.
  std::vector<QRectF> rings;
  // The hook reports each ring as it is painted, and grab() paints at once. It is taken off right
  // after, because it refers to the local list and later painting would still call it.
  watch_focus_rings([&](const QWidget*, const QRectF& box) { rings.push_back(box); });
  list->viewport()->grab();
  watch_focus_rings(nullptr);
  ASSERT_EQ(rings.size(), 1u);
  EXPECT_EQ(rings[0].toRect(), list->row_rect(row_index("object-pedidos")));
  // Return opens pedidos, then Up moves to clientes and Space opens that, so both keys act like a
  // click on the row.
  QTest::keyClick(list, Qt::Key_Return);
  QTest::keyClick(list, Qt::Key_Up);
  QTest::keyClick(list, Qt::Key_Space);
  EXPECT_EQ(opened, (std::vector<std::string>{"pedidos", "clientes"}));
  // The row's More button opens its menu, the table stays shut; so does the menu key.
  QTest::keyClick(list, Qt::Key_Right);
  QTest::keyClick(list, Qt::Key_Return);
  ASSERT_NE(sidebar_->menu(), nullptr);
  sidebar_->close_menu();
  // The focus is still on the More button here, and the menu key opens the row's menu from there
  // as well.
  QTest::keyClick(list, Qt::Key_Menu);
  ASSERT_NE(sidebar_->menu(), nullptr);
  sidebar_->close_menu();
  EXPECT_EQ(opened.size(), 2u);
  // A header's Enter folds its section; its first button opens the diagram.
  QTest::keyClick(list, Qt::Key_Home);
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(row_index("object-clientes"), -1);
  // Moves from the folded header to its first button. Return now presses that button: the diagram
  // opens and the section stays folded, where a press on the header would have unfolded it.
  QTest::keyClick(list, Qt::Key_Right);
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(diagrams, 1);
  EXPECT_EQ(row_index("object-clientes"), -1);
}

TEST_F(SchemaSidebarTest, MenuActionsOpenScriptsAndDefinitions) {
  build();
  std::vector<std::pair<std::string, std::string>> queries;
  QObject::connect(&sidebar_->model(), &SidebarModel::open_query,
                   [&](std::string title, std::string sql) { queries.emplace_back(title, sql); });
  sidebar_->model().run_action(SidebarAction::CreateScript, ObjectTarget{{"pedidos", false}});
  sidebar_->model().run_action(
      SidebarAction::OpenDefinition,
      db::RoutineEntry{"marca", "pedidos", "marca", db::RoutineKind::Trigger});
  sidebar_->model().run_action(SidebarAction::NewQueryWithTable, ObjectTarget{{"pedidos", false}});
  // The definitions are read in the background, so the test waits for all three queries.
  TAVOLN_WAIT_UNTIL_MS(queries.size() == 3u, 5000);
  // The answers may come in any order. Sorting by title fixes the positions, with "marca" last.
  std::sort(queries.begin(), queries.end());
  // The script for a table also brings its triggers, each statement closed with a semicolon.
  EXPECT_EQ(queries[0].second,
            "CREATE TABLE pedidos (id INTEGER PRIMARY KEY, cliente INTEGER);\n\n"
            "CREATE TRIGGER marca AFTER INSERT ON pedidos BEGIN SELECT 1; END;\n");
  EXPECT_EQ(queries[1].second, "SELECT *\nFROM \"pedidos\"\nLIMIT 100;");
  EXPECT_EQ(queries[2],
            (std::pair<std::string, std::string>{
                "marca", "CREATE TRIGGER marca AFTER INSERT ON pedidos BEGIN SELECT 1; END;\n"}));
}

TEST_F(SchemaSidebarTest, CopiesTablesAndCreatesViewsThenOpensThem) {
  build();
  std::vector<std::string> opened, toasts;
  QObject::connect(&sidebar_->model(), &SidebarModel::open_table, [&](db::TableEntry e, bool) {
    opened.push_back(e.name.str() + (e.is_view ? "(v)" : ""));
  });
  QObject::connect(&sidebar_->model(), &SidebarModel::toast_requested,
                   [&](ToastKind, std::string t) { toasts.push_back(t); });
  sidebar_->model().duplicate_table("pedidos", "pedidos_copia", true);
  // Each step waits for the one before it, which makes the order of the opened tables and of the
  // toasts predictable.
  TAVOLN_WAIT_UNTIL_MS(opened.size() == 1u, 5000);
  // Unquoted, the semicolon in this name would end the statement early, so the view can only come
  // about if the name is quoted.
  sidebar_->model().create_view("só um; nome", "SELECT id FROM pedidos");
  TAVOLN_WAIT_UNTIL_MS(opened.size() == 2u, 5000);
  // The misspelt keyword makes the statement fail. That gives a third toast but opens nothing, so
  // the opened list stays at two.
  sidebar_->model().create_view("ruim", "SELEC nada");
  TAVOLN_WAIT_UNTIL_MS(toasts.size() == 3u, 5000);
  EXPECT_EQ(opened, (std::vector<std::string>{"pedidos_copia", "só um; nome(v)"}));
  EXPECT_EQ(toasts[1], "View \"só um; nome\" criada");
  EXPECT_TRUE(toasts[2].starts_with("View não criada: ")) << toasts[2];
  // The new view is opened before the reloaded list has to show it, so its row is waited for
  // separately.
  TAVOLN_WAIT_UNTIL_MS(row_index("object-só um; nome") >= 0, 5000);
  EXPECT_GE(row_index("object-pedidos_copia"), 0);
}

TEST_F(SchemaSidebarTest, PictureShowsThePanelAndItsBorder) {
  build();
  sidebar_->model().set_active(std::string("pedidos"), std::nullopt);
  snapshot(sidebar_, "schema-sidebar", [&](const QImage& image) {
    EXPECT_TRUE(
        same_colour(pixel(image, sidebar_, sidebar_, QPoint(100, 5)), role(ThemeRole::Surface)));
    // With a width of 256, x = 255 is the last column, where the border is drawn.
    EXPECT_TRUE(
        same_colour(pixel(image, sidebar_, sidebar_, QPoint(255, 300)), role(ThemeRole::Border)));
    // The active table's row is tinted, the one above is not.
    const QRect active = sidebar_->list()->row_rect(row_index("object-pedidos"));
    const QRect plain = sidebar_->list()->row_rect(row_index("object-clientes"));
    // Row rectangles are in the viewport's coordinates and the picture in the sidebar's, hence
    // mapTo. Both points have the same offset in their rows, so like is compared with like.
    const QPoint a =
        sidebar_->list()->viewport()->mapTo(sidebar_, active.topLeft() + QPoint(150, 4));
    const QPoint b =
        sidebar_->list()->viewport()->mapTo(sidebar_, plain.topLeft() + QPoint(150, 4));
    EXPECT_FALSE(
        same_colour(pixel(image, sidebar_, sidebar_, a), pixel(image, sidebar_, sidebar_, b)));
  });
}

// On a server the database row shows; a schema of the test's own forms a group of its own.
class SchemaSidebarPg : public test::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    TAVOLN_REQUIRE_PG();
    conn_ = tavoln::test::open_pg();
    // Built from the test's name, so tests in this fixture don't share a schema. Postgres cuts
    // identifiers after 63 bytes, and a longer test name would no longer match the row ids.
    schema_ = std::string("sb_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The quotes keep the capital letters, which Postgres would otherwise fold to lower case. Row
    // ids use the plain schema_, SQL uses q_.
    q_ = db::quote_ident(db::DbKind::Postgres, schema_);
    // Dropping first clears what an interrupted run may have left behind.
    ASSERT_TRUE(db::execute_script(*conn_, "DROP SCHEMA IF EXISTS " + q_ +
                                               " CASCADE; CREATE SCHEMA " + q_ + "; CREATE TABLE " +
                                               q_ + ".pedidos (id int)"));
  }
  void TearDown() override {
    // gtest calls TearDown even if SetUp stopped early, and then there may be no connection. The
    // result is ignored so that a failed clean-up doesn't fail the test.
    if (conn_) (void)db::execute_script(*conn_, "DROP SCHEMA IF EXISTS " + q_ + " CASCADE");
    KitTest::TearDown();
  }
  std::optional<db::Connection> conn_;
  std::string schema_, q_;
};

TAVOLN_TEST_LABELS(SchemaSidebarPg, pg);

TEST_F(SchemaSidebarPg, ShowsTheDatabaseRowAndGroupsBySchema) {
  DbPrefsStore prefs;
  SnippetStore snippets;
  auto* sidebar =
      new SchemaSidebar(*conn_, db::connection_identity(*conn_), prefs, snippets, window_.get());
  window_->show();
  QSignalSpy loaded(&sidebar->model(), &SidebarModel::schema_loaded);
  sidebar->model().reload_schema();
  ASSERT_TRUE(loaded.wait(10000));
  EXPECT_NE(sidebar->findChild<QWidget*>("database-picker"), nullptr);
  EXPECT_NE(sidebar->findChild<QWidget*>("open-users"), nullptr);
  std::vector<std::string> ids;
  for (const SidebarRow& r : sidebar->model().rows().rows())
    ids.push_back(sidebar->model().rows().row_id(r));
  // The server may hold other schemas, so the test looks for its own group and doesn't compare the
  // whole list. The table's row must follow directly, with the schema in its id.
  const auto group = std::find(ids.begin(), ids.end(), "schema-tables:" + schema_);
  ASSERT_NE(group, ids.end());
  ASSERT_NE(group + 1, ids.end());
  EXPECT_EQ(*(group + 1), "object-" + schema_ + ".pedidos");
  std::vector<QPoint> opened_at;
  QObject::connect(sidebar, &SchemaSidebar::database_picker_clicked,
                   [&](QPoint below) { opened_at.push_back(below); });
  auto* picker = sidebar->findChild<QWidget*>("database-picker");
  QTest::mouseClick(picker, Qt::LeftButton);
  ASSERT_EQ(opened_at.size(), 1u);
  // The signal carries a point in the window's coordinates, 4 px below the picker's lower left
  // corner, where the list can open.
  EXPECT_EQ(opened_at[0], picker->mapTo(window_.get(), QPoint(0, picker->height() + 4)));
}

}  // namespace
}  // namespace tavoln::ui
