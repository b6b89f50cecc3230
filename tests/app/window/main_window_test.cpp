// The main window and its root view: placement, the title bar, the application menu and its
// commands, the stacking of the window's layers, font zoom and theme reaching every layer,
// several windows, screens that refuse to be left, dropped files; screenshots are saved.
#include "app/window/main_window.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#include "components/toast/toast_layer.h"
#include "platform/background.h"
#include "store/settings_values.h"
#include "support/output.h"
#include "app/window/title_bar.h"

namespace tavoln::ui {
namespace {
namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// --- pure rules ----------------------------------------------------------------------

TEST(MainWindowPlacement, FollowsTheDisplayAndTheReferenceWindow) {
  const QRect hd(0, 0, 1920, 1080);
  struct Case {
    const char* name;
    std::vector<QRect> displays;
    std::optional<QRect> reference;
    QRect bounds;
    bool maximized;
  } cases[] = {
      {"centred on 1920x1080", {hd}, std::nullopt, QRect(320, 116, 1280, 800), false},
      {"1366x768 keeps the margin height", {QRect(0, 0, 1366, 768)}, std::nullopt, QRect(43, 24, 1280, 672), false},
      {"small display opens maximized", {QRect(0, 0, 1024, 640)}, std::nullopt, QRect(62, 16, 900, 560), true},
      {"cascade from the reference", {hd}, QRect(100, 80, 900, 600), QRect(128, 108, 1280, 800), false},
      {"cascade that does not fit", {hd}, QRect(700, 300, 900, 600), QRect(24, 24, 1280, 800), false},
      {"second display holds the centre", {hd, QRect(1920, 0, 1920, 1080)}, QRect(2000, 100, 1000, 700),
       QRect(2028, 128, 1280, 800), false},
      {"centre on no display: primary, still cascading", {hd}, QRect(100, -900, 400, 400), QRect(24, 24, 1280, 800),
       false},
      {"no display at all", {}, std::nullopt, QRect(0, 0, 1280, 800), false},
  };
  for (const Case& c : cases) {
    WindowPlacement p = place_main_window(c.displays, 0, c.reference);
    EXPECT_EQ(p.bounds, c.bounds) << c.name;
    EXPECT_EQ(p.maximized, c.maximized) << c.name;
  }
  // A second display's origin offsets the centred window.
  EXPECT_EQ(place_main_window({hd, QRect(1920, 0, 1920, 1080)}, 1, std::nullopt).bounds, QRect(2240, 116, 1280, 800));
}

TEST(ToolAvailability, ReadOnlyAndSqliteRules) {
  using K = ToolKind;
  const WorkspaceConnectionFacts sqlite_ro{db::DbKind::Sqlite, true};
  const WorkspaceConnectionFacts pg_ro{db::DbKind::Postgres, true};
  const WorkspaceConnectionFacts mysql{db::DbKind::Mysql, false};
  struct Case {
    WorkspaceConnectionFacts facts;
    K tool;
    bool available;
  } cases[] = {
      {sqlite_ro, K::Backup, true},  {sqlite_ro, K::Restore, false}, {sqlite_ro, K::Import, false},
      {sqlite_ro, K::Users, false},  {sqlite_ro, K::ActivityMonitor, false},
      {pg_ro, K::Backup, true},      {pg_ro, K::Restore, false},     {pg_ro, K::Import, false},
      {pg_ro, K::Users, true},       {pg_ro, K::ActivityMonitor, true},
      {mysql, K::Restore, true},     {mysql, K::Import, true},       {mysql, K::Users, true},
  };
  for (const Case& c : cases) EXPECT_EQ(tool_available(UiScreen::Workspace, c.facts, c.tool), c.available);
  for (UiScreen s : {UiScreen::Onboarding, UiScreen::Home, UiScreen::Redis})
    EXPECT_FALSE(tool_available(s, mysql, K::Backup));
}

TEST(SshPromptLayer, StaysWhereShownAndMovesWhenItsWindowCloses) {
  int a_, b_, gone_;
  WindowId a = &a_, b = &b_, gone = &gone_;
  const std::vector<WindowId> open = {a, b};
  using L = SshLayer;
  struct Case {
    const char* name;
    bool request;
    WindowId assigned, self, active;
    L expected;
  } cases[] = {
      {"no request", false, nullptr, a, a, L::Hidden},
      {"assigned here", true, a, a, b, L::Shown},
      {"assigned to another open window", true, b, a, a, L::Hidden},
      {"unassigned, another window active", true, nullptr, a, b, L::Hidden},
      {"unassigned, this window active", true, nullptr, a, a, L::TakeAndShow},
      {"unassigned, no window active", true, nullptr, a, nullptr, L::TakeAndShow},
      {"its window closed, other active", true, gone, a, b, L::Hidden},
      {"its window closed, none active", true, gone, a, nullptr, L::TakeAndShow},
      {"active window is not ours", true, nullptr, a, gone, L::TakeAndShow},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ssh_prompt_layer_here(c.request, c.assigned, c.self, open, c.active), c.expected) << c.name;
}

TEST(AppMenuToggle, ReopensOnlyAfter150Ms) {
  auto t = steady_clock::now();
  EXPECT_TRUE(DatabaseApp::may_reopen(std::nullopt, t));
  EXPECT_FALSE(DatabaseApp::may_reopen(t, t + milliseconds(149)));
  EXPECT_TRUE(DatabaseApp::may_reopen(t, t + milliseconds(150)));
  EXPECT_TRUE(DatabaseApp::may_reopen(t, t + milliseconds(2500)));
  EXPECT_FALSE(DatabaseApp::may_reopen(t + milliseconds(10), t));  // a close in the future
}

TEST(UpdateNotice, TextsAndPercent) {
  EXPECT_EQ(download_percent(0, 0), 0);
  EXPECT_EQ(download_percent(5, 0), 0);
  EXPECT_EQ(download_percent(0, 1000), 0);
  EXPECT_EQ(download_percent(999, 1000), 99);
  EXPECT_EQ(download_percent(2000, 1000), 100);
  EXPECT_EQ(download_percent(UINT64_MAX, UINT64_MAX), 100);
  using K = UpdateNotice::Kind;
  EXPECT_EQ(update_notice_text({K::Idle, "0.2.0", 0, 0}), "");
  EXPECT_EQ(update_notice_text({K::Available, "0.2.0", 0, 0}), "Versão 0.2.0 disponível ·");
  EXPECT_EQ(update_notice_text({K::Downloading, "0.2.0", 50, 200}), "Baixando a versão 0.2.0… 25%");
  EXPECT_EQ(update_notice_text({K::Ready, "0.2.0", 0, 0}), "Versão 0.2.0 pronta ·");
}

// --- the window ----------------------------------------------------------------------

// A connection screen standing in for the workspace and Redis screens: it may hold unsaved
// work, in which case it refuses to be left and keeps the request.
class StandInScreen : public RootScreen {
 public:
  explicit StandInScreen(UiScreen kind, bool unsaved = false) : kind_(kind), unsaved(unsaved) {}
  UiScreen kind() const override { return kind_; }
  std::string title() const override { return title_text; }
  bool confirm_leave(const ScreenRequest& request) override {
    asked.push_back(request);
    return !unsaved;
  }
  void close_workspace() override { ++closed; }
  std::optional<WorkspaceConnectionFacts> connection_facts() const override { return facts; }
  void open_quick_search() override { ++quick_searches; }
  void run_tool_command(ToolCommand c) override { tools.push_back(c); }
  void open_import_dialog(const std::string& path) override { imports.push_back(path); }
  // The user agreed to the kept request.
  void confirm() { emit leave_confirmed(asked.back()); }

  UiScreen kind_;
  bool unsaved;
  std::string title_text = "loja @ localhost";
  std::optional<WorkspaceConnectionFacts> facts = WorkspaceConnectionFacts{db::DbKind::Postgres, false};
  std::vector<ScreenRequest> asked;
  std::vector<ToolCommand> tools;
  std::vector<std::string> imports;
  int closed = 0;
  int quick_searches = 0;
};

std::vector<MainWindow*> visible_main_windows() {
  std::vector<MainWindow*> out;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* m = qobject_cast<MainWindow*>(w); m && m->isVisible()) out.push_back(m);
  }
  return out;
}

class MainWindowShell : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::fresh_temp_dir(std::string("mw-") + testing::UnitTest::GetInstance()->current_test_info()->name());
    qputenv("TAVOLN_DATA_DIR", QByteArray::fromStdString(dir_.string()));
    globals_ = std::make_unique<AppGlobals>();
    globals_->connections.path = dir_ / "connections.json";
    register_app_actions();
    window_ = open_main_window(std::nullopt);
    ASSERT_NE(window_, nullptr);
    window_->showNormal();
    window_->setGeometry(100, 80, 1100, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
  }
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<MainWindow*>(w)) delete w;
    }
    platform::wait_for_background();
    globals_.reset();
    apply_settings(Settings{});
    qunsetenv("TAVOLN_DATA_DIR");
  }

  DatabaseApp* app() { return window_->app(); }
  StandInScreen* show_stand_in(UiScreen kind, bool unsaved = false) {
    auto* s = new StandInScreen(kind, unsaved);
    app()->set_screen(s);
    return s;
  }
  // Opens the menu as a press on its button well after the last close would.
  ContextMenu* open_menu() {
    app()->toggle_app_menu_at(steady_clock::now() + std::chrono::seconds(1));
    return app()->app_menu();
  }
  static int row_of(const MenuPanel* panel, const std::string& label) {
    for (size_t i = 0; i < panel->items().size(); ++i) {
      const auto& v = panel->items()[i].v;
      if (auto* a = std::get_if<MenuItem::Action>(&v); a && a->label == label) return int(i);
      if (auto* s = std::get_if<MenuItem::Submenu>(&v); s && s->label == label) return int(i);
    }
    return -1;
  }
  static bool row_enabled(const MenuPanel* panel, const std::string& label) {
    int i = row_of(panel, label);
    return i >= 0 && panel->items()[size_t(i)].enabled();
  }
  void click_row(MenuPanel* panel, int row) {
    ASSERT_GE(row, 0);
    QTest::mouseClick(panel, Qt::LeftButton, {}, panel->row_rect(row).center());
  }
  // Spies on an action answered by this window (replacing its handler) or globally.
  void spy_on(const std::string& action, std::vector<std::string>& log, bool global = false) {
    auto handler = [&log, action] { log.push_back(action); };
    if (global) globals_->actions.register_global(action, handler);
    else globals_->actions.register_on(window_, action, handler);
  }
  void save_shot(QWidget* w, const std::string& name) {
    // Keep an earlier test's pointer from hovering the title bar's buttons.
    QTest::mouseMove(w, QPoint(w->width() / 2, w->height() - 20));
    QApplication::processEvents();
    QPixmap shot = w->grab();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QString::fromStdString((test::output_dir() / name).string())));
  }

  fs::path dir_;
  std::unique_ptr<AppGlobals> globals_;
  MainWindow* window_ = nullptr;
};

TEST_F(MainWindowShell, OpensFramelessWithTitleBarAndWindowButtons) {
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Tavoln"));
  EXPECT_TRUE(window_->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(window_->minimumSize(), QSize(900, 560));
  EXPECT_EQ(app()->screen_kind(), UiScreen::Home);
  TitleBar* bar = app()->title_bar();
  EXPECT_EQ(bar->geometry(), QRect(0, 0, window_->width(), 36));
  for (const char* id : {"app-menu", "titlebar-drag", "win-min", "win-max", "win-close"}) {
    auto* w = window_->findChild<QWidget*>(QString::fromLatin1(id));
    ASSERT_NE(w, nullptr) << id;
    EXPECT_TRUE(w->isVisible()) << id;
  }
  // No update notice and no second drag area while idle; the buttons end at the right edge.
  EXPECT_FALSE(bar->update_area()->isVisible());
  EXPECT_FALSE(bar->drag_area_right()->isVisible());
  auto* close = window_->findChild<QWidget*>(QStringLiteral("win-close"));
  EXPECT_EQ(close->mapTo(window_, QPoint(close->width(), 0)).x(), window_->width());
  EXPECT_EQ(close->width(), 46);
  // The home screen has no title.
  EXPECT_EQ(bar->title(), "");
}

TEST_F(MainWindowShell, DragAreaMovesAndDoubleClickMaximizes) {
  QWidget* drag = app()->title_bar()->drag_area();
  QPoint origin = window_->pos();
  QTest::mousePress(drag, Qt::LeftButton, {}, QPoint(40, 10));
  QTest::mouseMove(drag, QPoint(90, 30));
  QTest::mouseRelease(drag, Qt::LeftButton, {}, QPoint(90, 30));
  QApplication::processEvents();
  EXPECT_EQ(window_->pos(), origin + QPoint(50, 20));
  QTest::mouseDClick(drag, Qt::LeftButton, {}, QPoint(40, 10));
  EXPECT_TRUE(window_->isMaximized());
  QTest::mouseDClick(drag, Qt::LeftButton, {}, QPoint(40, 10));
  EXPECT_FALSE(window_->isMaximized());
  // The buttons act on the window directly.
  QTest::mouseClick(window_->findChild<QWidget*>(QStringLiteral("win-max")), Qt::LeftButton);
  EXPECT_TRUE(window_->isMaximized());
}

TEST_F(MainWindowShell, LongTitleLeavesTheWindowButtonsVisible) {
  StandInScreen* s = new StandInScreen(UiScreen::Workspace);
  s->title_text = std::string(600, 'x');
  app()->set_screen(s);
  QApplication::processEvents();
  EXPECT_EQ(app()->title_bar()->title(), s->title_text);
  auto* close = window_->findChild<QWidget*>(QStringLiteral("win-close"));
  EXPECT_EQ(close->mapTo(window_, QPoint(close->width(), 0)).x(), window_->width());
  EXPECT_GE(app()->title_bar()->drag_area()->width(), 0);
  s->title_text = "Banco de produção com um nome bem comprido demais para a barra de título da janela principal";
  app()->refresh();
  app()->title_bar()->set_update_notice({UpdateNotice::Kind::Ready, "0.2.0", 0, 0});
  window_->resize(900, 560);
  save_shot(window_, "main_window_long_title.png");
  EXPECT_EQ(close->mapTo(window_, QPoint(close->width(), 0)).x(), window_->width());
}

TEST_F(MainWindowShell, UpdateNoticeSitsBetweenTwoDragAreas) {
  TitleBar* bar = app()->title_bar();
  int starts = 0;
  bar->on_update_start = [&] { ++starts; };
  bar->set_update_notice({UpdateNotice::Kind::Available, "0.2.0", 0, 0});
  QApplication::processEvents();
  EXPECT_TRUE(bar->update_area()->isVisible());
  EXPECT_TRUE(bar->drag_area_right()->isVisible());
  auto* start = bar->findChild<QWidget*>(QStringLiteral("update-start"));
  ASSERT_NE(start, nullptr);
  QTest::mouseClick(start, Qt::LeftButton);
  EXPECT_EQ(starts, 1);
  bar->set_update_notice({UpdateNotice::Kind::Ready, "0.2.0", 0, 0});
  EXPECT_EQ(bar->findChild<QWidget*>(QStringLiteral("update-start")), nullptr);
  ASSERT_NE(bar->findChild<QWidget*>(QStringLiteral("update-restart")), nullptr);
  bar->set_update_notice({UpdateNotice::Kind::Downloading, "0.2.0", 0, 100});
  EXPECT_NE(bar->findChild<QWidget*>(QStringLiteral("update-spinner")), nullptr);
  save_shot(window_, "main_window_update_downloading.png");
  bar->set_update_notice({});
  EXPECT_FALSE(bar->update_area()->isVisible());
}

TEST_F(MainWindowShell, MenuOnHomeListsItsEntriesWithHomeStates) {
  ContextMenu* menu = open_menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(app()->title_bar()->menu_open());
  MenuPanel* panel = menu->panel();
  ASSERT_EQ(panel->items().size(), 10u);
  EXPECT_TRUE(panel->items()[2].is_separator());
  EXPECT_TRUE(panel->items()[7].is_separator());
  // Just below the button; the kit keeps every menu 8 px inside the window, so x is 8, not 6.
  EXPECT_EQ(panel->mapTo(window_, panel->box().topLeft()), QPoint(8, 34));
  for (const char* on : {"Nova janela", "Configurações…", "Tema", "Fonte do editor e da grade (100%)", "Sair"})
    EXPECT_TRUE(row_enabled(panel, on)) << on;
  for (const char* off : {"Busca rápida", "Ferramentas", "Desconectar"}) EXPECT_FALSE(row_enabled(panel, off)) << off;
  const auto& first = std::get<MenuItem::Action>(panel->items()[0].v);
  EXPECT_EQ(first.shortcut, std::optional<std::string>("Ctrl+Shift+N"));
  EXPECT_FALSE(std::get<MenuItem::Action>(panel->items()[9].v).shortcut.has_value());
  save_shot(window_, "main_window_menu_dark.png");
}

TEST_F(MainWindowShell, EveryMenuCommandReachesItsAction) {
  StandInScreen* ws = show_stand_in(UiScreen::Workspace);
  std::vector<std::string> log;
  for (const char* a : {"app::NewWindow", "app::QuickSearch", "app::OpenSettings", "app::Disconnect", "app::Quit"})
    spy_on(a, log);
  for (const char* a : {"app::FontBigger", "app::FontSmaller", "app::FontReset"}) spy_on(a, log, true);

  std::vector<std::string> expected;
  for (auto [label, action] : std::initializer_list<std::pair<const char*, const char*>>{
           {"Nova janela", "app::NewWindow"}, {"Busca rápida", "app::QuickSearch"},
           {"Configurações…", "app::OpenSettings"}, {"Desconectar", "app::Disconnect"}, {"Sair", "app::Quit"}}) {
    ContextMenu* menu = open_menu();
    ASSERT_NE(menu, nullptr) << label;
    click_row(menu->panel(), row_of(menu->panel(), label));
    expected.push_back(action);
    EXPECT_EQ(log, expected) << label;
    EXPECT_FALSE(app()->menu_open()) << label;
    QApplication::processEvents();
  }
  for (auto [label, action] : std::initializer_list<std::pair<const char*, const char*>>{
           {"Aumentar", "app::FontBigger"}, {"Diminuir", "app::FontSmaller"}, {"Tamanho padrão", "app::FontReset"}}) {
    ContextMenu* menu = open_menu();
    menu->activate(row_of(menu->panel(), "Fonte do editor e da grade (100%)"));
    ASSERT_NE(menu->submenu_panel(), nullptr);
    EXPECT_EQ(app()->open_submenu(), 6);
    click_row(menu->submenu_panel(), row_of(menu->submenu_panel(), label));
    expected.push_back(action);
    EXPECT_EQ(log, expected) << label;
    QApplication::processEvents();
  }
  // Tools go to the workspace.
  const std::pair<const char*, ToolCommand> tools[] = {
      {"Criar backup do banco de dados…", ToolCommand::Backup},
      {"Restaurar backup do banco de dados…", ToolCommand::Restore},
      {"Exportar dados…", ToolCommand::Export},
      {"Importar dados…", ToolCommand::Import},
      {"Diagrama ER do banco", ToolCommand::Diagram},
      {"Monitor de atividade (sessões e locks)", ToolCommand::ActivityMonitor},
      {"Comparar estrutura ou dados…", ToolCommand::Compare},
      {"Gerenciar usuários e permissões…", ToolCommand::Users},
  };
  std::vector<ToolCommand> expected_tools;
  for (auto [label, command] : tools) {
    ContextMenu* menu = open_menu();
    menu->activate(row_of(menu->panel(), "Ferramentas"));
    ASSERT_NE(menu->submenu_panel(), nullptr) << label;
    click_row(menu->submenu_panel(), row_of(menu->submenu_panel(), label));
    expected_tools.push_back(command);
    EXPECT_EQ(ws->tools, expected_tools) << label;
    QApplication::processEvents();
  }
  // Theme entries set the mode; reopened, the check mark and the icon follow.
  ContextMenu* menu = open_menu();
  menu->activate(row_of(menu->panel(), "Tema"));
  click_row(menu->submenu_panel(), row_of(menu->submenu_panel(), "Claro"));
  EXPECT_EQ(globals_->theme_mode, ThemeMode::Light);
  EXPECT_FALSE(app()->menu_open());
  QApplication::processEvents();
  menu = open_menu();
  EXPECT_EQ(std::get<MenuItem::Submenu>(menu->panel()->items()[5].v).leading_icon, Icon::Sun);
  const auto& themes = std::get<MenuItem::Submenu>(menu->panel()->items()[5].v).items;
  EXPECT_EQ(std::get<MenuItem::Action>(themes[2].v).leading_icon, Icon::Check);
  EXPECT_FALSE(std::get<MenuItem::Action>(themes[0].v).leading_icon.has_value());
}

TEST_F(MainWindowShell, ToolsFollowTheConnectionAndDoNothingOffAWorkspace) {
  StandInScreen* ws = show_stand_in(UiScreen::Workspace);
  ws->facts = WorkspaceConnectionFacts{db::DbKind::Sqlite, true};
  ContextMenu* menu = open_menu();
  menu->activate(row_of(menu->panel(), "Ferramentas"));
  MenuPanel* sub = menu->submenu_panel();
  ASSERT_NE(sub, nullptr);
  for (const char* on : {"Criar backup do banco de dados…", "Exportar dados…", "Diagrama ER do banco",
                         "Comparar estrutura ou dados…"})
    EXPECT_TRUE(row_enabled(sub, on)) << on;
  for (const char* off : {"Restaurar backup do banco de dados…", "Importar dados…",
                          "Monitor de atividade (sessões e locks)", "Gerenciar usuários e permissões…"})
    EXPECT_FALSE(row_enabled(sub, off)) << off;
  // A tool entry run after the screen changed finds no workspace and does nothing.
  const auto handler = std::get<MenuItem::Action>(sub->items()[0].v).handler;
  app()->close_app_menu();
  StandInScreen* redis = show_stand_in(UiScreen::Redis);
  handler();
  EXPECT_TRUE(redis->tools.empty());
  // On a Redis screen: quick search and disconnect work, tools do not.
  menu = open_menu();
  EXPECT_TRUE(row_enabled(menu->panel(), "Busca rápida"));
  EXPECT_TRUE(row_enabled(menu->panel(), "Desconectar"));
  EXPECT_FALSE(row_enabled(menu->panel(), "Ferramentas"));
}

TEST_F(MainWindowShell, MenuButtonPressWhileOpenClosesWithoutReopening) {
  auto* button = window_->findChild<QWidget*>(QStringLiteral("app-menu"));
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(app()->menu_open());
  // The press lands on the menu's layer over the button: a press outside the panels.
  QPoint at = button->mapTo(window_, button->rect().center());
  QWidget* under = window_->childAt(at);
  ASSERT_NE(under, nullptr);
  QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(window_, at));
  EXPECT_FALSE(app()->menu_open());
  // An immediate second press is inside the 150 ms: it stays closed.
  app()->toggle_app_menu();
  EXPECT_FALSE(app()->menu_open());
  app()->toggle_app_menu_at(steady_clock::now() + milliseconds(200));
  EXPECT_TRUE(app()->menu_open());
  // The button itself closes an open menu.
  app()->toggle_app_menu();
  EXPECT_FALSE(app()->menu_open());
}

TEST_F(MainWindowShell, LayersStackToastsMenuModalDropdown) {
  window_->show_notice(ToastKind::Notice, "Uma notificação");
  QApplication::processEvents();
  auto* toasts = window_->findChild<ToastLayer*>();
  ASSERT_NE(toasts, nullptr);
  ASSERT_TRUE(toasts->isVisible());
  ContextMenu* menu = open_menu();
  app()->open_settings_dialog();
  ModalFrame* modal = app()->settings_dialog();
  ASSERT_NE(modal, nullptr);
  QApplication::processEvents();
  // Later children of the window are drawn above earlier ones.
  const QObjectList& kids = window_->children();
  auto z = [&](QObject* o) { return kids.indexOf(o); };
  EXPECT_LT(z(app()), z(toasts));
  EXPECT_LT(z(toasts), z(menu));
  EXPECT_LT(z(menu), z(modal));
  // A toast arriving while the dialog is open stays under it.
  window_->show_notice(ToastKind::Error, "Outra notificação");
  QApplication::processEvents();
  EXPECT_LT(z(toasts), z(modal));

  // The dialog layer starts below the title bar: the window buttons stay reachable.
  EXPECT_EQ(modal->geometry(), QRect(0, 36, window_->width(), window_->height() - 36));
  auto* close = window_->findChild<QWidget*>(QStringLiteral("win-close"));
  app()->close_app_menu();
  QApplication::processEvents();
  EXPECT_EQ(window_->childAt(close->mapTo(window_, close->rect().center())), close);
  save_shot(window_, "main_window_settings_layer.png");
  // A press on the dimmed area closes the dialog; one inside the panel does not.
  QWidget* panel = modal->panel();
  QTest::mouseClick(panel, Qt::LeftButton, {}, panel->rect().center());
  EXPECT_NE(app()->settings_dialog(), nullptr);
  QTest::mouseClick(modal, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(app()->settings_dialog(), nullptr);
}

TEST_F(MainWindowShell, FontZoomAndThemeReachEveryLayer) {
  window_->show_notice(ToastKind::Notice, "Uma notificação");
  open_menu();
  app()->open_settings_dialog();
  QApplication::processEvents();
  QTest::qWait(50);

  // Counts paints of each layer.
  struct Painted : QObject {
    std::map<QObject*, int> count;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++count[o];
      return false;
    }
  } painted;
  QWidget* toasts = window_->findChild<ToastLayer*>();
  QWidget* title = app()->title_bar();
  QWidget* modal = app()->settings_dialog();
  for (QWidget* w : {toasts, title, modal}) w->installEventFilter(&painted);

  globals_->actions.trigger(window_, "app::FontBigger");
  ContextMenu* menu = app()->app_menu();
  ASSERT_NE(menu, nullptr);
  menu->installEventFilter(&painted);
  EXPECT_EQ(row_of(menu->panel(), "Fonte do editor e da grade (110%)"), 6);
  QTest::qWait(50);
  for (QWidget* w : {toasts, title, modal, static_cast<QWidget*>(menu)})
    EXPECT_GT(painted.count[w], 0) << w->metaObject()->className();

  painted.count.clear();
  set_theme_mode(ThemeMode::Light);
  QTest::qWait(50);
  menu = app()->app_menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(std::get<MenuItem::Submenu>(menu->panel()->items()[5].v).leading_icon, Icon::Sun);
  for (QWidget* w : {toasts, title, modal}) EXPECT_GT(painted.count[w], 0);
}

TEST_F(MainWindowShell, NewWindowCascadesAndClosingTheLastQuits) {
  std::vector<MainWindow*> before = visible_main_windows();
  ASSERT_EQ(before.size(), 1u);
  ASSERT_TRUE(globals_->actions.trigger(window_, "app::NewWindow"));
  std::vector<MainWindow*> after = visible_main_windows();
  ASSERT_EQ(after.size(), 2u);
  MainWindow* second = after[0] == window_ ? after[1] : after[0];
  EXPECT_EQ(second->app()->screen_kind(), UiScreen::Home);

  second->close();
  QApplication::processEvents();
  EXPECT_EQ(visible_main_windows().size(), 1u);
  // app::CloseWindow on the home screen closes at once, and the run loop ends with the last
  // window (the guard ends it with 1 otherwise).
  QApplication::setQuitOnLastWindowClosed(true);
  QTimer::singleShot(0, [this] { globals_->actions.trigger(window_, "app::CloseWindow"); });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(1); });
  guard.start(5000);
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_TRUE(visible_main_windows().empty());
  window_ = nullptr;
}

TEST_F(MainWindowShell, ScreenWithUnsavedWorkKeepsItsWindow) {
  StandInScreen* ws = show_stand_in(UiScreen::Workspace, /*unsaved=*/true);
  EXPECT_FALSE(window_->close());
  EXPECT_TRUE(window_->isVisible());
  ASSERT_EQ(ws->asked.size(), 1u);
  EXPECT_EQ(ws->asked[0].kind, ScreenRequest::Kind::CloseWindow);
  EXPECT_EQ(ws->closed, 0);
  // The user confirms in the workspace: the window goes, the workspace closed first.
  QPointer<MainWindow> w(window_);
  ws->confirm();
  QApplication::processEvents();
  EXPECT_TRUE(!w || !w->isVisible());
  window_ = nullptr;
}

TEST_F(MainWindowShell, QuitAsksEveryWindowAndKeepsTheUnsavedOne) {
  MainWindow* other = open_main_window(std::nullopt, window_->geometry());
  ASSERT_NE(other, nullptr);
  auto* ws = new StandInScreen(UiScreen::Workspace, /*unsaved=*/true);
  other->app()->set_screen(ws);
  QPointer<MainWindow> home(window_);
  ASSERT_TRUE(globals_->actions.trigger(window_, "app::Quit"));
  // Deferred until the dispatch is over.
  EXPECT_TRUE(window_->isVisible());
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_TRUE(!home || !home->isVisible());
  EXPECT_TRUE(other->isVisible());
  ASSERT_EQ(ws->asked.size(), 1u);
  EXPECT_EQ(ws->asked[0].kind, ScreenRequest::Kind::CloseWindow);
  window_ = other;
}

TEST_F(MainWindowShell, QuitOutsideEveryWindowStillAsksTheScreens) {
  StandInScreen* ws = show_stand_in(UiScreen::Workspace, /*unsaved=*/true);
  ASSERT_TRUE(globals_->actions.trigger(nullptr, "app::Quit"));
  EXPECT_TRUE(window_->isVisible());
  ASSERT_EQ(ws->asked.size(), 1u);
  EXPECT_EQ(ws->asked[0].kind, ScreenRequest::Kind::CloseWindow);
}

TEST_F(MainWindowShell, DisconnectAndQuickSearchFollowTheScreen) {
  StandInScreen* ws = show_stand_in(UiScreen::Workspace, /*unsaved=*/true);
  globals_->actions.trigger(window_, "app::QuickSearch");
  EXPECT_EQ(ws->quick_searches, 1);
  globals_->actions.trigger(window_, "app::Disconnect");
  EXPECT_EQ(app()->screen(), ws);  // kept until the user confirms
  ws->confirm();
  EXPECT_EQ(app()->screen_kind(), UiScreen::Home);
  // On the home screen both do nothing.
  globals_->actions.trigger(window_, "app::Disconnect");
  EXPECT_EQ(app()->screen_kind(), UiScreen::Home);
  // A Redis screen is left at once.
  show_stand_in(UiScreen::Redis);
  globals_->actions.trigger(window_, "app::Disconnect");
  EXPECT_EQ(app()->screen_kind(), UiScreen::Home);
}

TEST_F(MainWindowShell, DroppedFilesFollowTheScreen) {
  app()->on_files_dropped({});
  EXPECT_FALSE(app()->pending_path().has_value());
  StandInScreen* ws = show_stand_in(UiScreen::Workspace, /*unsaved=*/true);
  app()->on_files_dropped({"/tmp/VENDAS.CSV", "/tmp/outro.db"});
  EXPECT_EQ(ws->imports, std::vector<std::string>{"/tmp/VENDAS.CSV"});
  EXPECT_TRUE(ws->asked.empty());
  app()->on_files_dropped({"/tmp/outro.db"});
  ASSERT_EQ(ws->asked.size(), 1u);
  EXPECT_EQ(ws->asked[0].kind, ScreenRequest::Kind::OpenPath);
  EXPECT_EQ(ws->asked[0].path, "/tmp/outro.db");
  EXPECT_EQ(app()->screen(), ws);
  ws->confirm();
  EXPECT_EQ(app()->screen_kind(), UiScreen::Home);
  EXPECT_EQ(app()->pending_path(), std::optional<std::string>("/tmp/outro.db"));
  show_stand_in(UiScreen::Onboarding);
  app()->on_files_dropped({"/tmp/terceiro.db"});
  EXPECT_EQ(app()->pending_path(), std::optional<std::string>("/tmp/outro.db"));
}

TEST_F(MainWindowShell, WindowFailureIsAToastWhileAnotherWindowIsOpen) {
  report_window_failure("sem dispositivo gráfico");
  EXPECT_EQ(window_->notice_texts().back(), "Não foi possível abrir a janela: sem dispositivo gráfico");
}

TEST_F(MainWindowShell, ScreenshotsInBothThemesAtTwoZoomLevels) {
  for (bool light : {false, true}) {
    for (int zoom : {0, 4}) {
      globals_->light_palette = light;
      globals_->font_zoom = zoom;
      app()->refresh();
      std::string name = std::string("main_window_") + (light ? "light" : "dark") + "_zoom" + std::to_string(zoom);
      save_shot(window_, name + ".png");
      open_menu()->activate(6);
      save_shot(window_, name + "_menu.png");
      app()->close_app_menu();
    }
  }
}

TEST(MainWindow, NativeDecorationsKeepOurBarWithoutWindowButtons) {
  qputenv("TAVOLN_NATIVE_DECORATIONS", "1");
  MainWindow window;
  qunsetenv("TAVOLN_NATIVE_DECORATIONS");
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_FALSE(window.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(window.findChild<QWidget*>(QStringLiteral("app-menu"))->isVisible());
  EXPECT_FALSE(window.findChild<QWidget*>(QStringLiteral("win-close"))->isVisible());
}

TEST(MainWindow, ResizeEdgesOnlyInTheBand) {
  MainWindow window;
  window.resize(1000, 700);
  EXPECT_EQ(window.resize_edges_at(QPoint(500, 300)), Qt::Edges());
  EXPECT_EQ(window.resize_edges_at(QPoint(2, 300)), Qt::LeftEdge);
  EXPECT_EQ(window.resize_edges_at(QPoint(998, 698)), Qt::RightEdge | Qt::BottomEdge);
  EXPECT_EQ(window.resize_edges_at(QPoint(500, 0)), Qt::TopEdge);
}

TEST(MainWindow, KeepsTheFileItWasOpenedWith) {
  MainWindow window(std::string("/tmp/exemplo.db"));
  EXPECT_EQ(window.pending_path(), std::optional<std::string>("/tmp/exemplo.db"));
}

}  // namespace
}  // namespace tavoln::ui
