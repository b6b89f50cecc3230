// The root view of a main window: the application menu and
// its commands, font zoom and theme reaching every layer, screens that refuse to be left,
// dropped files.
#include "app/window/root_view.h"

#include <map>

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "app/window/opened_file.h"
#include "app/window/title_bar.h"
#include "app/window/window_fixture.h"
#include "components/toast/toast_layer.h"

namespace tavoln::ui {
namespace {
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using RootViewShell = test::WindowTest;
using test::StandInScreen;

TEST(AppMenuToggle, ReopensOnlyAfter150Ms) {
  auto t = steady_clock::now();
  EXPECT_TRUE(menu_may_reopen(std::nullopt, t));
  EXPECT_FALSE(menu_may_reopen(t, t + milliseconds(149)));
  EXPECT_TRUE(menu_may_reopen(t, t + milliseconds(150)));
  EXPECT_TRUE(menu_may_reopen(t, t + milliseconds(2500)));
  EXPECT_FALSE(menu_may_reopen(t + milliseconds(10), t));  // a close in the future
}

TEST_F(RootViewShell, MenuOnHomeListsItsEntriesWithHomeStates) {
  ContextMenu* menu = open_menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(root()->title_bar()->menu_open());
  MenuPanel* panel = menu->panel();
  ASSERT_EQ(panel->items().size(), 10u);
  EXPECT_TRUE(panel->items()[2].is_separator());
  EXPECT_TRUE(panel->items()[7].is_separator());
  // Just below the button; the kit keeps every menu 8 px inside the window, so x is 8, not 6.
  EXPECT_EQ(panel->mapTo(window_, panel->box().topLeft()), QPoint(8, 34));
  for (const char* on :
       {"Nova janela", "Configurações…", "Tema", "Fonte do editor e da grade (100%)", "Sair"})
    EXPECT_TRUE(row_enabled(panel, on)) << on;
  for (const char* off : {"Busca rápida", "Ferramentas", "Desconectar"})
    EXPECT_FALSE(row_enabled(panel, off)) << off;
  const auto& first = std::get<MenuItem::Action>(panel->items()[0].v);
  EXPECT_EQ(first.shortcut, std::optional<std::string>("Ctrl+Shift+N"));
  EXPECT_FALSE(std::get<MenuItem::Action>(panel->items()[9].v).shortcut.has_value());
  save_shot(window_, "main_window_menu_dark.png");
}

TEST_F(RootViewShell, EveryMenuCommandReachesItsAction) {
  StandInScreen* ws = show_stand_in(UiScreen::Workspace);
  std::vector<std::string> log;
  for (const char* a :
       {"app::NewWindow", "app::QuickSearch", "app::OpenSettings", "app::Disconnect", "app::Quit"})
    spy_on(a, log);
  for (const char* a : {"app::FontBigger", "app::FontSmaller", "app::FontReset"})
    spy_on(a, log, true);

  std::vector<std::string> expected;
  for (auto [label, action] : std::initializer_list<std::pair<const char*, const char*>>{
           {"Nova janela", "app::NewWindow"},
           {"Busca rápida", "app::QuickSearch"},
           {"Configurações…", "app::OpenSettings"},
           {"Desconectar", "app::Disconnect"},
           {"Sair", "app::Quit"}}) {
    ContextMenu* menu = open_menu();
    ASSERT_NE(menu, nullptr) << label;
    click_row(menu->panel(), row_of(menu->panel(), label));
    expected.push_back(action);
    EXPECT_EQ(log, expected) << label;
    EXPECT_FALSE(root()->menu_open()) << label;
    QApplication::processEvents();
  }
  for (auto [label, action] : std::initializer_list<std::pair<const char*, const char*>>{
           {"Aumentar", "app::FontBigger"},
           {"Diminuir", "app::FontSmaller"},
           {"Tamanho padrão", "app::FontReset"}}) {
    ContextMenu* menu = open_menu();
    menu->activate(row_of(menu->panel(), "Fonte do editor e da grade (100%)"));
    ASSERT_NE(menu->submenu_panel(), nullptr);
    EXPECT_EQ(root()->open_submenu(), 6);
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
  EXPECT_EQ(globals_->current_theme_mode, ThemeMode::Light);
  EXPECT_FALSE(root()->menu_open());
  QApplication::processEvents();
  menu = open_menu();
  EXPECT_EQ(std::get<MenuItem::Submenu>(menu->panel()->items()[5].v).leading_icon, Icon::Sun);
  const auto& themes = std::get<MenuItem::Submenu>(menu->panel()->items()[5].v).items;
  EXPECT_EQ(std::get<MenuItem::Action>(themes[2].v).leading_icon, Icon::Check);
  EXPECT_FALSE(std::get<MenuItem::Action>(themes[0].v).leading_icon.has_value());
}

TEST_F(RootViewShell, ToolsFollowTheConnectionAndDoNothingOffAWorkspace) {
  StandInScreen* ws = show_stand_in(UiScreen::Workspace);
  ws->facts = WorkspaceConnectionFacts{db::DbKind::Sqlite, true};
  ContextMenu* menu = open_menu();
  menu->activate(row_of(menu->panel(), "Ferramentas"));
  MenuPanel* sub = menu->submenu_panel();
  ASSERT_NE(sub, nullptr);
  for (const char* on : {"Criar backup do banco de dados…", "Exportar dados…",
                         "Diagrama ER do banco", "Comparar estrutura ou dados…"})
    EXPECT_TRUE(row_enabled(sub, on)) << on;
  for (const char* off :
       {"Restaurar backup do banco de dados…", "Importar dados…",
        "Monitor de atividade (sessões e locks)", "Gerenciar usuários e permissões…"})
    EXPECT_FALSE(row_enabled(sub, off)) << off;
  // A tool entry run after the screen changed finds no workspace and does nothing.
  const auto handler = std::get<MenuItem::Action>(sub->items()[0].v).handler;
  root()->close_app_menu();
  StandInScreen* redis = show_stand_in(UiScreen::Redis);
  handler();
  EXPECT_TRUE(redis->tools.empty());
  // On a Redis screen: quick search and disconnect work, tools do not.
  menu = open_menu();
  EXPECT_TRUE(row_enabled(menu->panel(), "Busca rápida"));
  EXPECT_TRUE(row_enabled(menu->panel(), "Desconectar"));
  EXPECT_FALSE(row_enabled(menu->panel(), "Ferramentas"));
}

TEST_F(RootViewShell, MenuButtonPressWhileOpenClosesWithoutReopening) {
  auto* button = window_->findChild<QWidget*>(QStringLiteral("app-menu"));
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(root()->menu_open());
  // The press lands on the menu's layer over the button: a press outside the panels.
  QPoint at = button->mapTo(window_, button->rect().center());
  QWidget* under = window_->childAt(at);
  ASSERT_NE(under, nullptr);
  QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(window_, at));
  EXPECT_FALSE(root()->menu_open());
  // An immediate second press is inside the 150 ms: it stays closed.
  root()->toggle_app_menu();
  EXPECT_FALSE(root()->menu_open());
  root()->toggle_app_menu_at(steady_clock::now() + milliseconds(200));
  EXPECT_TRUE(root()->menu_open());
  // The button itself closes an open menu.
  root()->toggle_app_menu();
  EXPECT_FALSE(root()->menu_open());
}

// Under an open dialog the menu button opens nothing: the menu would show dimmed under the
// backdrop and reach the screen behind the dialog.
TEST_F(RootViewShell, MenuStaysClosedUnderAnOpenDialog) {
  root()->open_settings_dialog();
  QApplication::processEvents();
  ASSERT_NE(root()->settings_dialog(), nullptr);
  root()->toggle_app_menu_at(steady_clock::now() + milliseconds(200));
  EXPECT_FALSE(root()->menu_open());
  root()->close_settings_dialog();
  QApplication::processEvents();
  root()->toggle_app_menu_at(steady_clock::now() + milliseconds(400));
  EXPECT_TRUE(root()->menu_open());
}

// The settings dialog closes with Escape and with its close button.
TEST_F(RootViewShell, SettingsDialogClosesWithEscapeAndItsCloseButton) {
  root()->open_settings_dialog();
  QApplication::processEvents();
  ASSERT_NE(root()->settings_dialog(), nullptr);
  auto* close = root()->settings_dialog()->findChild<QWidget*>(QStringLiteral("settings-close"));
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->toolTip(), "Fechar (Esc)");
  EXPECT_TRUE(close->isVisible());
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  EXPECT_TRUE(root()->settings_dialog()->isAncestorOf(focus));
  QTest::keyClick(focus, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_EQ(root()->settings_dialog(), nullptr);
  root()->open_settings_dialog();
  QApplication::processEvents();
  QTest::mouseClick(
      root()->settings_dialog()->findChild<QWidget*>(QStringLiteral("settings-close")),
      Qt::LeftButton);
  EXPECT_EQ(root()->settings_dialog(), nullptr);
}

TEST_F(RootViewShell, FontZoomAndThemeReachEveryLayer) {
  window_->show_notice(ToastKind::Notice, "Uma notificação");
  open_menu();
  root()->open_settings_dialog();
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
  QWidget* title = root()->title_bar();
  QWidget* modal = root()->settings_dialog();
  for (QWidget* w : {toasts, title, modal}) w->installEventFilter(&painted);

  globals_->actions.trigger(window_, "app::FontBigger");
  ContextMenu* menu = root()->app_menu();
  ASSERT_NE(menu, nullptr);
  menu->installEventFilter(&painted);
  EXPECT_EQ(row_of(menu->panel(), "Fonte do editor e da grade (110%)"), 6);
  QTest::qWait(50);
  for (QWidget* w : {toasts, title, modal, static_cast<QWidget*>(menu)})
    EXPECT_GT(painted.count[w], 0) << w->metaObject()->className();

  painted.count.clear();
  set_theme_mode(ThemeMode::Light);
  QTest::qWait(50);
  menu = root()->app_menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(std::get<MenuItem::Submenu>(menu->panel()->items()[5].v).leading_icon, Icon::Sun);
  for (QWidget* w : {toasts, title, modal}) EXPECT_GT(painted.count[w], 0);
}

TEST_F(RootViewShell, DisconnectAndQuickSearchFollowTheScreen) {
  StandInScreen* ws = show_stand_in(UiScreen::Workspace, /*unsaved=*/true);
  globals_->actions.trigger(window_, "app::QuickSearch");
  EXPECT_EQ(ws->quick_searches, 1);
  globals_->actions.trigger(window_, "app::Disconnect");
  EXPECT_EQ(root()->screen(), ws);  // kept until the user confirms
  ws->confirm();
  EXPECT_EQ(root()->screen_kind(), UiScreen::Home);
  // On the home screen both do nothing.
  globals_->actions.trigger(window_, "app::Disconnect");
  EXPECT_EQ(root()->screen_kind(), UiScreen::Home);
  // A Redis screen is left at once.
  show_stand_in(UiScreen::Redis);
  globals_->actions.trigger(window_, "app::Disconnect");
  EXPECT_EQ(root()->screen_kind(), UiScreen::Home);
}

TEST_F(RootViewShell, DroppedFilesFollowTheScreen) {
  root()->on_files_dropped({});
  EXPECT_FALSE(root()->pending_path().has_value());
  StandInScreen* ws = show_stand_in(UiScreen::Workspace, /*unsaved=*/true);
  root()->on_files_dropped({"/tmp/VENDAS.CSV", "/tmp/outro.db"});
  EXPECT_EQ(ws->imports, std::vector<std::string>{"/tmp/VENDAS.CSV"});
  EXPECT_TRUE(ws->asked.empty());
  root()->on_files_dropped({"/tmp/outro.db"});
  ASSERT_EQ(ws->asked.size(), 1u);
  EXPECT_EQ(ws->asked[0].kind, ScreenRequest::Kind::OpenPath);
  EXPECT_EQ(ws->asked[0].path, "/tmp/outro.db");
  EXPECT_EQ(root()->screen(), ws);
  ws->confirm();
  // The database is opened from a new home screen at once; nothing is kept.
  EXPECT_EQ(root()->screen_kind(), UiScreen::Home);
  EXPECT_FALSE(root()->pending_path().has_value());
  EXPECT_EQ(file_given_to(window_), std::optional<std::string>("/tmp/outro.db"));
  // An import file without a workspace waits for the next one, with a toast.
  root()->open_path("/tmp/clientes.csv");
  EXPECT_EQ(root()->pending_path(), std::optional<std::string>("/tmp/clientes.csv"));
  EXPECT_EQ(globals_->toasts.toasts().back().message, "Abra o banco onde importar clientes.csv");
  // During the onboarding drops are ignored, and an opened file waits for its end.
  show_stand_in(UiScreen::Onboarding);
  root()->on_files_dropped({"/tmp/terceiro.db"});
  EXPECT_EQ(root()->pending_path(), std::optional<std::string>("/tmp/clientes.csv"));
  root()->open_path("/tmp/terceiro.db");
  EXPECT_EQ(root()->pending_path(), std::optional<std::string>("/tmp/terceiro.db"));
}

}  // namespace
}  // namespace tavoln::ui
