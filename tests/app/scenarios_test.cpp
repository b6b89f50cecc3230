// Whole-window scenarios as a user plays them: the program's own start-up from a command line,
// then mouse and keyboard events on the real main window (keys go to the focused widget, as a
// user's keystrokes do), over real SQLite files and the test servers; each one checks what
// reached the database or the stored files afterwards. Offscreen and on a real display.
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/shell/first_run.h"
#include "app/shell/globals.h"
#include "app/startup.h"
#include "app/window/main_window.h"
#include "app/window/root_view.h"
#include "app/window/title_bar.h"
#include "components/data_grid/data_grid.h"
#include "components/menu/menu.h"
#include "components/text_field/text_field.h"
#include "components/ui/button.h"
#include "components/ui/modal.h"
#include "db/postgres/pg_test_support.h"
#include "platform/background.h"
#include "platform/credentials.h"
#include "screens/home/form_view.h"
#include "screens/home/home_screen.h"
#include "screens/table_view/table_view.h"
#include "screens/workspace/sidebar/schema_sidebar.h"
#include "screens/workspace/tab_strip.h"
#include "screens/workspace/workspace_parts.h"
#include "screens/workspace/workspace_screen.h"
#include "store/connections.h"
#include "store/history.h"
#include "store/prefs.h"
#include "store/settings_values.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/read_file.h"
#include "support/servers.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {
namespace fs = std::filesystem;

// Runs SQL on the file through SQLite's own API; "" or the error.
std::string sqlite_exec(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) out = sqlite3_errmsg(db);
  char* error = nullptr;
  if (out.empty() && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    out = error ? error : "erro";
    sqlite3_free(error);
  }
  sqlite3_close(db);
  return out;
}

// The text of the first column of every row `sql` returns, read by a fresh SQLite session.
std::vector<std::string> sqlite_column(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> out;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(st, 0);
    out.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

std::vector<MainWindow*> main_windows() {
  std::vector<MainWindow*> out;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* m = qobject_cast<MainWindow*>(w); m && m->isVisible()) out.push_back(m);
  }
  return out;
}

// The program as it starts from a command line, in a data folder of the test's own.
class Scenario : public testing::Test {
 protected:
  void SetUp() override {
    const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = test::fresh_temp_dir("scenario-" + name);
    data_ = dir_ / "data";
    fs::create_directories(data_);
    // A user who has used the program before: it opens home, not the first-run walk-through.
    ConnectionStore returning;
    returning.collapsed.push_back(kOnboardingDoneFlag);
    auto text = write_store_json(returning);
    ASSERT_TRUE(text.has_value());
    std::ofstream(data_ / "connections.json", std::ios::binary) << *text;
    shell_data_dir_ = qgetenv("TAVOLN_DATA_DIR");
    qputenv("TAVOLN_DATA_DIR", QByteArray::fromStdString(data_.string()));
    platform::set_credential_store(keyring_);
    globals_ = std::make_unique<AppGlobals>();
    // As the entry does before start-up: keys reach the bindings first.
    globals_->actions.install_on_application();
  }

  void TearDown() override {
    end_run();
    platform::set_credential_store(nullptr);
    qputenv("TAVOLN_DATA_DIR", shell_data_dir_);
  }

  // What the end of the program's run does: its windows go, the background work ends, the
  // globals go. The data folder stays for the next run.
  void end_run() {
    window_ = nullptr;
    if (!globals_) return;
    qApp->removeEventFilter(&globals_->actions);
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<MainWindow*>(w)) delete w;
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    platform::wait_for_background();
    wait_for_history_jobs();
    QApplication::processEvents();
    globals_.reset();
    apply_settings(Settings{});
  }
  // A later run of the program over the same data folder.
  void restart(std::vector<std::string> args) {
    end_run();
    globals_ = std::make_unique<AppGlobals>();
    globals_->actions.install_on_application();
    start(std::move(args));
  }

  // Start-up with these arguments; the first window shown and active.
  void start(std::vector<std::string> args) {
    CommandLine line = parse_command_line(args);
    startup({std::move(line.file), nullptr});
    QApplication::setQuitOnLastWindowClosed(false);
    auto windows = main_windows();
    ASSERT_EQ(windows.size(), 1u);
    window_ = windows.front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  }

  WorkspaceScreen* workspace() const {
    return window_ ? qobject_cast<WorkspaceScreen*>(window_->root_view()->screen()) : nullptr;
  }
  HomeScreen* home() const {
    return window_ ? qobject_cast<HomeScreen*>(window_->root_view()->screen()) : nullptr;
  }
  TableView* shown_table() const {
    WorkspaceScreen* ws = workspace();
    if (!ws || !ws->model().tabs().active()) return nullptr;
    return dynamic_cast<TableView*>(ws->tab_view(*ws->model().tabs().active()));
  }
  static bool settled(TableView* v) {
    return v && !v->model().loading() && !v->model().saving() && v->model().row_count();
  }

  // Where the user's keystrokes go: the focused widget, else the active window.
  static QWidget* key_target() {
    if (QWidget* w = QApplication::focusWidget()) return w;
    return QApplication::activeWindow();
  }
  static void key(Qt::Key k, Qt::KeyboardModifiers mods = {}) {
    QWidget* w = key_target();
    ASSERT_NE(w, nullptr);
    QTest::keyClick(w, k, mods);
    QApplication::processEvents();
  }
  // Types `text` one key at a time, each to whatever has the focus then.
  static void type(const std::string& text) {
    for (char c : text) {
      QWidget* w = key_target();
      ASSERT_NE(w, nullptr);
      QTest::keyClick(w, c);
      QApplication::processEvents();
    }
  }

  // The sidebar row of this id, once the schema lists it.
  int sidebar_row(const std::string& id) const {
    SchemaSidebar* sb = workspace() ? workspace()->schema_sidebar() : nullptr;
    if (!sb) return -1;
    const SidebarRows& rows = sb->model().rows();
    for (std::size_t i = 0; i < rows.rows().size(); ++i)
      if (rows.row_id(rows.rows()[i]) == id) return int(i);
    return -1;
  }
  // Every row id of the sidebar, for a failure's message.
  std::string sidebar_ids() const {
    SchemaSidebar* sb = workspace() ? workspace()->schema_sidebar() : nullptr;
    if (!sb) return "(no sidebar)";
    std::string out;
    for (const SidebarRow& r : sb->model().rows().rows()) out += sb->model().rows().row_id(r) + " ";
    return out;
  }
  // Scrolls the list with the wheel until the row is in view, then clicks it.
  void click_sidebar_row(const std::string& id) {
    TAVOLN_WAIT_UNTIL(sidebar_row(id) >= 0);
    SidebarList* list = workspace()->schema_sidebar()->list();
    QWidget* port = list->viewport();
    for (int i = 0; i < 50; ++i) {
      const QRect r = list->row_rect(sidebar_row(id));
      if (port->rect().contains(r)) break;
      const QPoint at = port->rect().center();
      QWheelEvent wheel(at, port->mapToGlobal(at), QPoint(), QPoint(0, r.top() < 0 ? 120 : -120),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(port, &wheel);
      QApplication::processEvents();
    }
    const QRect r = list->row_rect(sidebar_row(id));
    ASSERT_TRUE(port->rect().contains(r)) << id;
    QTest::mouseClick(port, Qt::LeftButton, {}, r.center());
    QApplication::processEvents();
  }

  // Opens the table from the sidebar and waits for its first page.
  TableView* open_table(const std::string& row_id) {
    click_sidebar_row(row_id);
    if (!QTest::qWaitFor([&] { return settled(shown_table()); }, kTavolnWaitMs)) return nullptr;
    return shown_table();
  }

  static QPoint cell_center(DataGrid& grid, std::size_t row, std::size_t column) {
    auto r = grid.cell_rect(row, column);
    EXPECT_TRUE(r) << row << "," << column;
    return r ? r->center().toPoint() : QPoint();
  }
  // Clicks the cell, types the value over it and commits it with Enter.
  static void edit_cell(DataGrid& grid, std::size_t row, std::size_t column,
                        const std::string& value) {
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell_center(grid, row, column));
    QApplication::processEvents();
    type(value);
    key(Qt::Key_Return);
  }

  static int menu_row(const MenuPanel* panel, const std::string& label) {
    for (std::size_t i = 0; i < panel->items().size(); ++i) {
      if (const auto* a = std::get_if<MenuItem::Action>(&panel->items()[i].v);
          a && a->label == label)
        return int(i);
    }
    return -1;
  }

  // The confirmation on show in the workspace, or nullptr.
  ConfirmPanel* confirm_panel() const {
    WorkspaceScreen* ws = workspace();
    if (!ws || !ws->confirm_frame() || !ws->confirm_frame()->isVisible()) return nullptr;
    return ws->confirm_frame()->findChild<ConfirmPanel*>();
  }

  fs::path dir_, data_;
  QByteArray shell_data_dir_;
  std::shared_ptr<platform::MemoryCredentialStore> keyring_ =
      std::make_shared<platform::MemoryCredentialStore>();
  std::unique_ptr<AppGlobals> globals_;
  MainWindow* window_ = nullptr;
};

// A file of three rows opened from the command line, its table opened from the sidebar.
class ScenarioFile : public Scenario {
 protected:
  void SetUp() override {
    Scenario::SetUp();
    file_ = dir_ / "loja.db";
    ASSERT_EQ(sqlite_exec(file_,
                          "CREATE TABLE produtos (id INTEGER PRIMARY KEY, nome TEXT, preco TEXT);"
                          "INSERT INTO produtos VALUES (1, 'caneta', '2'), (2, 'lapis', '1'),"
                          " (3, 'borracha', '3');"),
              "");
  }
  std::vector<std::string> names() const {
    return sqlite_column(file_, "SELECT nome FROM produtos ORDER BY id");
  }
  fs::path file_;
};

// Two cells typed in the grid, a copy from the grid's own menu, then Ctrl+S: the menu gives
// the keyboard back to the grid, so both edits reach the file.
TEST_F(ScenarioFile, TypedEditsAndAMenuCopyAreSavedByCtrlS) {
  ASSERT_NO_FATAL_FAILURE(start({file_.string()}));
  TAVOLN_WAIT_UNTIL(workspace() != nullptr);
  TableView* table = open_table("object-produtos");
  ASSERT_NE(table, nullptr);
  DataGrid& grid = table->grid();

  edit_cell(grid, 0, 1, "tinteiro");
  edit_cell(grid, 1, 1, "grafite");
  TAVOLN_WAIT_UNTIL(table->model().has_pending_changes());
  EXPECT_EQ(names(), (std::vector<std::string>{"caneta", "lapis", "borracha"}));

  QApplication::clipboard()->clear();
  QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, cell_center(grid, 2, 1));
  TAVOLN_WAIT_UNTIL(grid.context_menu() != nullptr);
  MenuPanel* panel = grid.context_menu()->panel();
  const int copy = menu_row(panel, "Copiar");
  ASSERT_GE(copy, 0);
  QTest::mouseMove(panel, panel->row_rect(copy).center());
  QTest::mouseClick(panel, Qt::LeftButton, {}, panel->row_rect(copy).center());
  TAVOLN_WAIT_UNTIL(grid.context_menu() == nullptr);
  TAVOLN_WAIT_UNTIL(QApplication::clipboard()->text() == QStringLiteral("borracha"));

  key(Qt::Key_S, Qt::ControlModifier);
  TAVOLN_WAIT_UNTIL(!table->model().saving() && !table->model().has_pending_changes());
  EXPECT_EQ(names(), (std::vector<std::string>{"tinteiro", "grafite", "borracha"}));
}

// Quitting with unsaved edits asks first, whether by the application menu's "Sair" or the
// window's own close button. Escape keeps the window and the edits, which Ctrl+S then saves
// and the next quit asks nothing; "Descartar" closes and the file stays as it was.
TEST_F(ScenarioFile, QuitWithPendingEditsAsksFirst) {
  const auto quit_from_menu = [this] {
    // A press just after the menu closed is taken for the one that closed it: the user
    // presses again until it opens.
    RootView* root = window_->root_view();
    QWidget* button = root->title_bar()->menu_button();
    TAVOLN_WAIT_UNTIL(root->menu_open() ||
                      (QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center()),
                       root->menu_open()));
    MenuPanel* panel = root->app_menu()->panel();
    const int quit = menu_row(panel, "Sair");
    ASSERT_GE(quit, 0);
    QTest::mouseMove(panel, panel->row_rect(quit).center());
    QTest::mouseClick(panel, Qt::LeftButton, {}, panel->row_rect(quit).center());
  };
  const auto close_button = [this] {
    QWidget* close = nullptr;
    for (QWidget* w : window_->root_view()->title_bar()->findChildren<QWidget*>())
      if (w->isVisible() && w->toolTip() == QStringLiteral("Fechar")) close = w;
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
  };
  struct Case {
    const char* what;
    std::function<void()> quit;
    QString confirm_label;
    bool keep;  // Escape; else the confirm button
  };
  const std::vector<Case> cases = {
      {"Sair, Escape", quit_from_menu, QStringLiteral("Descartar e sair"), true},
      {"Sair, Descartar", quit_from_menu, QStringLiteral("Descartar e sair"), false},
      {"Fechar, Escape", close_button, QStringLiteral("Descartar e fechar"), true},
      {"Fechar, Descartar", close_button, QStringLiteral("Descartar e fechar"), false},
  };
  const std::vector<std::string> before = names();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(sqlite_exec(file_, "UPDATE produtos SET nome = 'caneta' WHERE id = 1"), "");
    ASSERT_NO_FATAL_FAILURE(restart({file_.string()}));
    TAVOLN_WAIT_UNTIL(workspace() != nullptr);
    // The previous run's session may have shown the table again.
    TableView* table = settled(shown_table()) ? shown_table() : open_table("object-produtos");
    ASSERT_NE(table, nullptr);
    QPointer<MainWindow> window(window_);
    edit_cell(table->grid(), 0, 1, "tinteiro");
    TAVOLN_WAIT_UNTIL(table->model().has_pending_changes());

    ASSERT_NO_FATAL_FAILURE(c.quit());
    TAVOLN_WAIT_UNTIL(confirm_panel() != nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(confirm_panel()->ok()->label(), c.confirm_label);
    if (c.keep) {
      key(Qt::Key_Escape);
      TAVOLN_WAIT_UNTIL(confirm_panel() == nullptr);
      ASSERT_TRUE(window && window->isVisible());
      EXPECT_TRUE(table->model().has_pending_changes());
      EXPECT_EQ(names(), before);
      // Back in the grid, the edits are saved; then nothing is asked.
      QTest::mouseClick(table->grid().viewport(), Qt::LeftButton, {},
                        cell_center(table->grid(), 2, 1));
      key(Qt::Key_S, Qt::ControlModifier);
      TAVOLN_WAIT_UNTIL(!table->model().saving() && !table->model().has_pending_changes());
      EXPECT_EQ(names(), (std::vector<std::string>{"tinteiro", "lapis", "borracha"}));
      ASSERT_NO_FATAL_FAILURE(c.quit());
      TAVOLN_WAIT_UNTIL(!window || !window->isVisible());
    } else {
      Button* discard = confirm_panel()->ok();
      QTest::mouseClick(discard, Qt::LeftButton, {}, discard->rect().center());
      TAVOLN_WAIT_UNTIL(!window || !window->isVisible());
      EXPECT_EQ(names(), before);
    }
  }
}

// Twelve tables with long names open from the sidebar: the strip scrolls, and the last tab,
// out of view once the first is shown, is reached with the strip's arrow and clicked.
TEST_F(ScenarioFile, TheLastOfTwelveTabsIsReachedByTheMouse) {
  std::string sql;
  std::vector<std::string> tables;
  for (int i = 1; i <= 12; ++i) {
    tables.push_back(fmt::format("pedidos_do_cliente_com_nome_bem_comprido_{:02}", i));
    sql += "CREATE TABLE " + tables.back() + " (id INTEGER PRIMARY KEY);";
  }
  ASSERT_EQ(sqlite_exec(file_, sql), "");
  ASSERT_NO_FATAL_FAILURE(start({file_.string()}));
  TAVOLN_WAIT_UNTIL(workspace() != nullptr);
  WorkspaceScreen* ws = workspace();
  for (const std::string& t : tables) {
    ASSERT_NO_FATAL_FAILURE(click_sidebar_row("object-" + t));
    TAVOLN_WAIT_UNTIL(ws->model().tabs().active() &&
                      ws->tab_view(*ws->model().tabs().active())->tab_title() == t);
  }
  ASSERT_EQ(ws->tab_count(), 12u);
  TabStrip* strip = ws->findChild<TabStrip*>();
  ASSERT_NE(strip, nullptr);
  const auto in_view = [&](std::size_t i) {
    return strip->tabs_area().contains(strip->tab_rect(i)) &&
           strip->rect().contains(strip->tab_rect(i));
  };

  // Back to the first tab (its arrow is the way there too), then over to the last.
  Button* left = strip->scroll_left_button();
  Button* right = strip->scroll_right_button();
  ASSERT_TRUE(left->isVisible() && right->isVisible()) << "twelve long tabs overflow the strip";
  for (int i = 0; i < 100 && !in_view(0); ++i)
    QTest::mouseClick(left, Qt::LeftButton, {}, left->rect().center());
  ASSERT_TRUE(in_view(0));
  QTest::mouseClick(strip, Qt::LeftButton, {}, strip->tab_rect(0).center());
  TAVOLN_WAIT_UNTIL(ws->model().tabs().active() == std::optional<std::size_t>(0));
  ASSERT_FALSE(in_view(11));
  for (int i = 0; i < 100 && !in_view(11); ++i)
    QTest::mouseClick(right, Qt::LeftButton, {}, right->rect().center());
  ASSERT_TRUE(in_view(11));
  // The strip lies inside the window, so the tab is on screen.
  EXPECT_TRUE(window_->rect().contains(
      QRect(strip->mapTo(window_, strip->tab_rect(11).topLeft()), strip->tab_rect(11).size())));
  QTest::mouseClick(strip, Qt::LeftButton, {}, strip->tab_rect(11).center());
  TAVOLN_WAIT_UNTIL(ws->model().tabs().active() == std::optional<std::size_t>(11));
  EXPECT_EQ(ws->tab_view(11)->tab_title(), tables.back());
  EXPECT_TRUE(ws->tab_view(11)->isVisible());

  // The stored session names the last tab as the shown one.
  const auto stored = [&]() -> std::optional<Session> {
    auto entries = read_prefs_file(test::read_file(data_ / "databases.json"));
    if (!entries) return std::nullopt;
    for (const DbPrefs& e : *entries)
      if (e.session && e.session->tabs.size() == 12) return e.session;
    return std::nullopt;
  };
  TAVOLN_WAIT_UNTIL(stored() && stored()->active == 11u);
  const std::optional<Session> session = stored();
  ASSERT_TRUE(session);
  const auto* last = std::get_if<TableTab>(&session->tabs.at(11));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->name, tables.back());
}

// The connection form filled and sent by keyboard alone against the test PostgreSQL, into a
// database of the test's own: the workspace lists its table, and the named connection is saved.
class ScenarioPg : public Scenario {
 protected:
  void SetUp() override {
    Scenario::SetUp();
    TAVOLN_REQUIRE_PG();
    admin_ = test::open_pg();
    database_ = "scenario_keyboard_form";
    ASSERT_TRUE(
        db::execute_script(*admin_, "DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)"));
    ASSERT_TRUE(db::execute_script(*admin_, "CREATE DATABASE " + database_));
    auto settings = test::pg_test_settings();
    settings.config.dbname = database_;
    auto own = test::open_pg(settings);
    ASSERT_TRUE(
        db::execute_script(own,
                           "CREATE TABLE clientes_do_teclado (id int PRIMARY KEY, nome text);"
                           "INSERT INTO clientes_do_teclado VALUES (1, 'Ana')"));
  }
  void TearDown() override {
    Scenario::TearDown();
    if (admin_)
      (void)db::execute_script(*admin_, "DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
  }
  // The id of the focused control; a field's editor answers with its field's id.
  static std::string focus_id() {
    QWidget* w = QApplication::focusWidget();
    if (!w) return "(none)";
    if (auto* field = qobject_cast<TextField*>(w->parentWidget())) w = field;
    return w->objectName().toStdString();
  }
  static std::string field_id(FormField f) {
    return "form-field-" + std::to_string(static_cast<int>(f));
  }
  // Tab until the control has the focus, as a user walks the form.
  static void tab_to(const std::string& id) {
    for (int i = 0; i < 80 && focus_id() != id; ++i) key(Qt::Key_Tab);
    ASSERT_EQ(focus_id(), id);
  }

  std::optional<db::Connection> admin_;
  std::string database_;
};

TAVOLN_TEST_LABELS(ScenarioPg, pg);

TEST_F(ScenarioPg, TheConnectionFormByKeyboardAloneOpensAWorkspace) {
  const test::PgServer pg = test::pg_server();
  ASSERT_NO_FATAL_FAILURE(start({}));
  TAVOLN_WAIT_UNTIL(home() != nullptr);
  ASSERT_NO_FATAL_FAILURE(tab_to("kind-postgres"));
  key(Qt::Key_Return);
  TAVOLN_WAIT_UNTIL(focus_id() == field_id(FormField::Host));
  type(pg.host);
  key(Qt::Key_Tab);
  ASSERT_EQ(focus_id(), field_id(FormField::Port));
  type(std::to_string(pg.port));
  key(Qt::Key_Tab);
  ASSERT_EQ(focus_id(), field_id(FormField::User));
  type(pg.user);
  key(Qt::Key_Tab);
  ASSERT_EQ(focus_id(), field_id(FormField::Password));
  type(pg.password);
  key(Qt::Key_Tab);
  ASSERT_EQ(focus_id(), field_id(FormField::Database));
  type(database_);
  ASSERT_NO_FATAL_FAILURE(tab_to(field_id(FormField::Name)));
  type("Teclado");
  key(Qt::Key_Return);

  TAVOLN_WAIT_UNTIL(workspace() != nullptr);
  TAVOLN_WAIT_UNTIL(sidebar_row("object-clientes_do_teclado") >= 0) << sidebar_ids();
  TableView* table = open_table("object-clientes_do_teclado");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->grid().model().loaded_cell(0, 1), db::CellValue::text("Ana"));

  // The store is written in the background.
  const auto stored_file = [&]() -> std::optional<ConnectionStore> {
    auto read = read_store_json(test::read_file(data_ / "connections.json"));
    if (!read || read->saved.empty()) return std::nullopt;
    return *read;
  };
  TAVOLN_WAIT_UNTIL(stored_file());
  const ConnectionStore stored = *stored_file();
  ASSERT_EQ(stored.saved.size(), 1u);
  EXPECT_EQ(stored.saved[0].name, "Teclado");
  const auto* config = std::get_if<db::PgConfig>(&stored.saved[0].target);
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->host, pg.host);
  EXPECT_EQ(config->port, pg.port);
  EXPECT_EQ(config->user, pg.user);
  EXPECT_EQ(config->database, database_);
  // The password went to the keyring, never into the file.
  EXPECT_EQ(test::read_file(data_ / "connections.json").find(pg.password), std::string::npos);
}

}  // namespace
}  // namespace tavoln::ui
