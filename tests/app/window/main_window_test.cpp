// The main window: frameless with our title bar, the stacking of its layers, several
// windows, closing and quitting with screens that refuse to be left, window failures,
// resize edges and native decorations; screenshots are saved.
#include "app/window/main_window.h"

#include <algorithm>
#include <memory>

#include <QApplication>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/instance.h"
#include "app/startup.h"
#include "app/window/opened_file.h"
#include "app/window/title_bar.h"
#include "app/window/window_fixture.h"
#include "app/window/window_placement.h"
#include "components/toast/toast_layer.h"
#include "components/ui/file_chooser.h"
#include "components/ui/style.h"
#include "store/connections.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {
using MainWindowShell = test::WindowTest;
using test::StandInScreen;
using test::visible_main_windows;

TEST_F(MainWindowShell, OpensFramelessWithTitleBarAndWindowButtons) {
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Tavoln"));
  EXPECT_TRUE(window_->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(window_->minimumSize(), QSize(900, 560));
  EXPECT_EQ(root()->screen_kind(), UiScreen::Home);
  TitleBar* bar = root()->title_bar();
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

TEST_F(MainWindowShell, LayersStackToastsMenuModalDropdown) {
  window_->show_notice(ToastKind::Notice, "Uma notificação");
  QApplication::processEvents();
  auto* toasts = window_->findChild<ToastLayer*>();
  ASSERT_NE(toasts, nullptr);
  ASSERT_TRUE(toasts->isVisible());
  ContextMenu* menu = open_menu();
  root()->open_settings_dialog();
  ModalFrame* modal = root()->settings_dialog();
  ASSERT_NE(modal, nullptr);
  QApplication::processEvents();
  // Later children of the window are drawn above earlier ones.
  const QObjectList& kids = window_->children();
  auto z = [&](QObject* o) { return kids.indexOf(o); };
  EXPECT_LT(z(root()), z(toasts));
  EXPECT_LT(z(toasts), z(menu));
  EXPECT_LT(z(menu), z(modal));
  // A toast arriving while the dialog is open stays under it.
  window_->show_notice(ToastKind::Error, "Outra notificação");
  QApplication::processEvents();
  EXPECT_LT(z(toasts), z(modal));

  // The dialog layer starts below the title bar: the window buttons stay reachable.
  EXPECT_EQ(modal->geometry(), QRect(0, 36, window_->width(), window_->height() - 36));
  auto* close = window_->findChild<QWidget*>(QStringLiteral("win-close"));
  root()->close_app_menu();
  QApplication::processEvents();
  EXPECT_EQ(window_->childAt(close->mapTo(window_, close->rect().center())), close);
  save_shot(window_, "main_window_settings_layer.png");
  // A press on the dimmed area closes the dialog; one inside the panel does not.
  QWidget* panel = modal->panel();
  QTest::mouseClick(panel, Qt::LeftButton, {}, panel->rect().center());
  EXPECT_NE(root()->settings_dialog(), nullptr);
  QTest::mouseClick(modal, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(root()->settings_dialog(), nullptr);
}

TEST_F(MainWindowShell, NewWindowCascadesAndClosingTheLastQuits) {
  std::vector<MainWindow*> before = visible_main_windows();
  ASSERT_EQ(before.size(), 1u);
  ASSERT_TRUE(globals_->actions.trigger(window_, "app::NewWindow"));
  std::vector<MainWindow*> after = visible_main_windows();
  ASSERT_EQ(after.size(), 2u);
  MainWindow* second = after[0] == window_ ? after[1] : after[0];
  EXPECT_EQ(second->root_view()->screen_kind(), UiScreen::Home);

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

// A second start or the global action gives no reference: the new window still cascades
// from an open one instead of opening exactly on top of it.
TEST_F(MainWindowShell, WindowWithoutReferenceCascadesFromAnOpenOne) {
  window_->showNormal();
  window_->setGeometry(QRect(100, 80, 1000, 700));
  QApplication::processEvents();
  std::optional<QRect> reference = new_window_reference();
  ASSERT_TRUE(reference);
  EXPECT_EQ(*reference, window_->normalGeometry());
  WindowPlacement placed = place_main_window({QRect(0, 0, 1600, 1000)}, 0, reference);
  EXPECT_EQ(placed.bounds.topLeft(), window_->normalGeometry().topLeft() + QPoint(28, 28));
  window_->hide();
  EXPECT_FALSE(new_window_reference()) << "no main window is open";
  window_->show();
}

// A file handed over by a later start opens a window of its own; the notice that the file
// waits for a database shows there, not in the window that was active before.
TEST_F(MainWindowShell, ForwardedImportFileNoticeShowsInTheWindowOpenedForIt) {
  QApplication::setActiveWindow(window_);
  ASSERT_EQ(QApplication::activeWindow(), window_);
  auto channel = std::make_shared<InstanceChannel>();
  new WindowRequestPump(channel, globals_.get());
  ASSERT_TRUE(channel->send({std::string("/tmp/clientes.csv")}));
  TAVOLN_WAIT_UNTIL_MS(visible_main_windows().size() == 2, 3000);
  std::vector<MainWindow*> open = visible_main_windows();
  MainWindow* opened = open[0] == window_ ? open[1] : open[0];
  const std::string notice = "Abra o banco onde importar clientes.csv";
  const auto shows = [&notice](MainWindow* w) {
    return std::ranges::count(w->notice_texts(), notice) == 1;
  };
  EXPECT_TRUE(shows(opened));
  EXPECT_FALSE(shows(window_));
  EXPECT_EQ(opened->pending_path(), std::optional<std::string>("/tmp/clientes.csv"));
  channel->close_sender();
}

// After Testar or Salvar the user's next click is Conectar: no toast lies over the form's
// buttons, in a roomy window with a pile of toasts or a small one with a single toast.
TEST_F(MainWindowShell, ToastsLeaveTheFormsButtonsFree) {
  struct Case {
    QSize window;
    int toasts;
  } cases[] = {{QSize(1100, 700), 4}, {QSize(860, 520), 1}, {QSize(860, 520), 2}};
  QWidget* kind = window_->findChild<QWidget*>(QStringLiteral("kind-sqlite"));
  ASSERT_NE(kind, nullptr);
  QTest::mouseClick(kind, Qt::LeftButton);
  auto* layer = window_->findChild<ToastLayer*>();
  ASSERT_NE(layer, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.window.width()) + "x" + std::to_string(c.window.height()));
    window_->resize(c.window);
    QApplication::processEvents();
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < c.toasts; ++i) {
      ids.push_back(globals_->toasts.push(
          ToastKind::Error,
          "Teste " + std::to_string(i) +
              ": não foi possível conectar ao servidor; confira o endereço e a porta.",
          std::nullopt, window_));
    }
    layer->sync();
    for (const char* id : {"test-connection", "save-connection", "connect"}) {
      QWidget* button = window_->findChild<QWidget*>(QString::fromUtf8(id));
      ASSERT_NE(button, nullptr) << id;
      ASSERT_TRUE(button->isVisible()) << id;
      const QRect at(button->mapTo(window_, QPoint(0, 0)), button->size());
      for (std::uint64_t t : ids) {
        ToastCard* card = layer->card(t);
        ASSERT_NE(card, nullptr);
        EXPECT_FALSE(card->geometry().adjusted(-24, 0, 0, 0).intersects(at))
            << id << " under toast " << t;
      }
    }
    for (std::uint64_t t : ids) globals_->toasts.dismiss(t);
    TAVOLN_WAIT_UNTIL_MS(globals_->toasts.toasts().empty(), 2000);
  }
}

// A frameless window draws a 1 px edge from the palette, over a modal's veil too; a maximized
// one draws none.
TEST_F(MainWindowShell, FramelessWindowHasAnEdgeInBothThemes) {
  window_->showNormal();
  window_->setGeometry(QRect(60, 40, 1000, 700));
  QApplication::processEvents();
  for (bool light : {false, true}) {
    globals_->light_palette = light;
    for (bool modal : {false, true}) {
      if (modal) root()->open_settings_dialog();
      QApplication::processEvents();
      QImage image = window_->grab().toImage();
      const QColor edge = color(ThemeRole::StrongBorder);
      const int w = image.width(), h = image.height();
      for (QPoint at : {QPoint(0, h / 2), QPoint(w - 1, h / 2), QPoint(w / 2, h - 1),
                        QPoint(w / 2, 0), QPoint(0, 0)})
        EXPECT_EQ(image.pixelColor(at), edge)
            << light << modal << " at " << at.x() << "," << at.y();
      EXPECT_NE(image.pixelColor(1, h / 2), edge) << "only 1 px";
      if (modal) root()->close_settings_dialog();
    }
  }
  globals_->light_palette = false;
  // The edge lets presses through to what is below it.
  EXPECT_NE(window_->childAt(0, 300), window_->findChild<QWidget*>(QStringLiteral("window-edge")));
  window_->showMaximized();
  QApplication::processEvents();
  EXPECT_FALSE(window_->findChild<QWidget*>(QStringLiteral("window-edge"))->isVisible());
  window_->showNormal();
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

// Two more windows beside the first, each with a workspace holding unsaved work.
struct UnsavedWindows {
  MainWindow* second = nullptr;
  MainWindow* third = nullptr;
  StandInScreen* ws2 = nullptr;
  StandInScreen* ws3 = nullptr;
};

UnsavedWindows open_unsaved_windows(const QRect& near) {
  UnsavedWindows u;
  u.second = open_main_window(std::nullopt, near);
  u.third = open_main_window(std::nullopt, near);
  u.ws2 = new StandInScreen(UiScreen::Workspace, /*unsaved=*/true);
  u.second->root_view()->set_screen(u.ws2);
  u.ws3 = new StandInScreen(UiScreen::Workspace, /*unsaved=*/true);
  u.third->root_view()->set_screen(u.ws3);
  return u;
}

// Every window with unsaved work is asked before any window closes; all close once every
// one agreed.
TEST_F(MainWindowShell, QuitAsksFirstAndClosesOnceEveryWindowAgreed) {
  auto [second, third, ws2, ws3] = open_unsaved_windows(window_->geometry());
  QPointer<MainWindow> home(window_), w2(second), w3(third);
  ASSERT_TRUE(globals_->actions.trigger(window_, "app::Quit"));
  EXPECT_TRUE(window_->isVisible());  // deferred until the dispatch is over
  QApplication::processEvents();
  QApplication::processEvents();
  // Both unsaved windows ask; nothing closed yet, the clean window included.
  ASSERT_EQ(ws2->asked.size(), 1u);
  ASSERT_EQ(ws3->asked.size(), 1u);
  EXPECT_EQ(ws2->asked[0].kind, ScreenRequest::Kind::Quit);
  EXPECT_TRUE(home && home->isVisible());
  EXPECT_TRUE(w2->isVisible());
  EXPECT_TRUE(w3->isVisible());
  ws2->confirm();
  QApplication::processEvents();
  EXPECT_TRUE(home && home->isVisible()) << "one window still asks";
  EXPECT_TRUE(w2 && w2->isVisible());
  ws3->confirm();
  QApplication::processEvents();
  EXPECT_TRUE(!home || !home->isVisible());
  EXPECT_TRUE(!w2 || !w2->isVisible());
  EXPECT_TRUE(!w3 || !w3->isVisible());
  window_ = nullptr;
}

// Sair from a clean window in front brings the window that asks forward, active and focused,
// so its question is seen.
TEST_F(MainWindowShell, QuitBringsTheAskingWindowForward) {
  MainWindow* dirty = open_main_window(std::nullopt, window_->geometry());
  auto* ws = new StandInScreen(UiScreen::Workspace, /*unsaved=*/true);
  dirty->root_view()->set_screen(ws);
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  ASSERT_TRUE(globals_->actions.trigger(window_, "app::Quit"));
  QApplication::processEvents();
  QApplication::processEvents();
  ASSERT_EQ(ws->asked.size(), 1u);
  EXPECT_TRUE(QTest::qWaitForWindowActive(dirty));
  EXPECT_EQ(QApplication::activeWindow(), dirty);
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->window(), dirty);
  EXPECT_TRUE(window_->isVisible());
}

// Cancelling one window's question closes no window, even when another agrees afterwards.
TEST_F(MainWindowShell, QuitCancelledInOneWindowClosesNone) {
  auto [second, third, ws2, ws3] = open_unsaved_windows(window_->geometry());
  ASSERT_TRUE(globals_->actions.trigger(window_, "app::Quit"));
  QApplication::processEvents();
  QApplication::processEvents();
  ASSERT_EQ(ws2->asked.size(), 1u);
  ws2->cancel();
  ws3->confirm();
  QApplication::processEvents();
  EXPECT_TRUE(window_->isVisible());
  EXPECT_TRUE(second->isVisible());
  EXPECT_TRUE(third->isVisible());
  EXPECT_EQ(ws2->closed + ws3->closed, 0);
}

TEST_F(MainWindowShell, QuitOutsideEveryWindowStillAsksTheScreens) {
  StandInScreen* ws = show_stand_in(UiScreen::Workspace, /*unsaved=*/true);
  ASSERT_TRUE(globals_->actions.trigger(nullptr, "app::Quit"));
  EXPECT_TRUE(window_->isVisible());
  ASSERT_EQ(ws->asked.size(), 1u);
  EXPECT_EQ(ws->asked[0].kind, ScreenRequest::Kind::Quit);
}

// The maximized state is stored in the connection store as it changes, for the next start's
// first window (place_main_window's rule). Offscreen, the small display maximizes every new
// window, so the opening itself is checked by the placement rule's test.
TEST_F(MainWindowShell, MaximizedStateIsStoredAsItChanges) {
  auto stored = [this] {
    platform::wait_for_background();
    const auto flags = load_connection_store(*globals_->connections.path).collapsed;
    return std::ranges::find(flags, std::string(kMaximizedFlag)) != flags.end();
  };
  for (const bool maximized : {true, false, true}) {
    SCOPED_TRACE(maximized ? "maximized" : "normal");
    if (maximized) window_->showMaximized();
    else window_->showNormal();
    QApplication::processEvents();
    ASSERT_EQ(window_->isMaximized(), maximized);
    EXPECT_EQ(stored(), maximized);
  }
  // Minimized from maximized keeps the stored state.
  window_->showMinimized();
  QApplication::processEvents();
  EXPECT_TRUE(stored());
  window_->showNormal();
}

// A toast raised while a file chooser of a window is the active window, and right after it
// closes, belongs to that window; another main window does not show it.
TEST_F(MainWindowShell, ToastsRaisedOverAFileChooserShowInItsWindow) {
  ASSERT_TRUE(globals_->actions.trigger(window_, "app::NewWindow"));
  std::vector<MainWindow*> windows = visible_main_windows();
  ASSERT_EQ(windows.size(), 2u);
  MainWindow* other = windows[0] == window_ ? windows[1] : windows[0];
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_));

  auto* chooser = new FileChooser(window_, FileChooser::Mode::Open);
  chooser->setAttribute(Qt::WA_DeleteOnClose);
  chooser->setModal(true);
  chooser->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser));
  QApplication::setActiveWindow(chooser);
  ASSERT_EQ(QApplication::activeWindow(), chooser);
  globals_->show_toast(ToastKind::Error, "durante a escolha");
  chooser->reject();
  globals_->show_toast(ToastKind::Success, "Criando o backup em /tmp/loja.db");
  QApplication::processEvents();

  const std::vector<std::string> shown = window_->notice_texts();
  EXPECT_NE(std::ranges::find(shown, "durante a escolha"), shown.end());
  EXPECT_NE(std::ranges::find(shown, "Criando o backup em /tmp/loja.db"), shown.end());
  const std::vector<std::string> elsewhere = other->notice_texts();
  EXPECT_EQ(std::ranges::find(elsewhere, "durante a escolha"), elsewhere.end());
  other->close();
}

TEST_F(MainWindowShell, WindowFailureIsAToastWhileAnotherWindowIsOpen) {
  report_window_failure("sem dispositivo gráfico");
  EXPECT_EQ(window_->notice_texts().back(),
            "Não foi possível abrir a janela: sem dispositivo gráfico");
}

TEST_F(MainWindowShell, ScreenshotsInBothThemesAtTwoZoomLevels) {
  for (bool light : {false, true}) {
    for (int zoom : {0, 4}) {
      globals_->light_palette = light;
      globals_->current_font_zoom = zoom;
      root()->refresh();
      std::string name =
          std::string("main_window_") + (light ? "light" : "dark") + "_zoom" + std::to_string(zoom);
      SCOPED_TRACE(name);
      const QColor background =
          palette_color(light ? light_palette() : dark_palette(), ThemeRole::Background).to_qcolor();
      // The title bar is drawn in the chosen theme's background, below its text.
      QImage plain = save_shot(window_, name + ".png");
      EXPECT_EQ(plain.pixelColor(QPoint(window_->width() / 2, 32) * plain.devicePixelRatio()).rgb(),
                background.rgb());
      open_menu()->activate(6);
      QImage menu = save_shot(window_, name + "_menu.png");
      // The font submenu is open beside the menu, both whole inside the window.
      ContextMenu* open = root()->app_menu();
      ASSERT_NE(open, nullptr);
      ASSERT_NE(open->submenu_panel(), nullptr);
      for (MenuPanel* panel : {open->panel(), open->submenu_panel()}) {
        const QRect box(panel->mapTo(window_, panel->box().topLeft()), panel->box().size());
        EXPECT_TRUE(window_->rect().contains(box));
        EXPECT_NE(menu.pixelColor(box.center() * menu.devicePixelRatio()).rgb(), background.rgb());
      }
      // The zoom step shows in the font row's label.
      const auto& font_row = std::get<MenuItem::Submenu>(open->panel()->items()[6].v);
      EXPECT_EQ(font_row.label.find("(100%)") != std::string::npos, zoom == 0) << font_row.label;
      root()->close_app_menu();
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

TEST(MainWindow, HandsItsHomeScreenTheFileItWasOpenedWith) {
  MainWindow window(std::string("/tmp/exemplo.db"));
  EXPECT_EQ(file_given_to(&window), std::optional<std::string>("/tmp/exemplo.db"));
}

}  // namespace
}  // namespace tavoln::ui

namespace tavoln::ui {
namespace {

// A drop keeps each file name's bytes, UTF-8 or not, as the file manager's list has them.
TEST(DroppedItems, FilesKeepTheirBytesAndWebLinksAreKept) {
  QMimeData data;
  data.setData(QStringLiteral("text/uri-list"),
               "# a comment line\r\n"
               "file:///tmp/vendas%20novas.csv\r\n"
               "file:///tmp/relat%F3rio.csv\r\n"
               "file://localhost/tmp/caf%C3%A9.db\r\n"
               "file://outra-maquina/tmp/x.csv\r\n"
               "https://example.invalid/a?b=1\r\n"
               "ftp://example.invalid/y\r\n"
               "\r\n");
  const DroppedItems got = dropped_items(data);
  EXPECT_EQ(got.files, (std::vector<std::string>{"/tmp/vendas novas.csv", "/tmp/relat\xF3rio.csv",
                                                 "/tmp/caf\xC3\xA9.db"}));
  EXPECT_EQ(got.links, (std::vector<std::string>{"https://example.invalid/a?b=1"}));
}

}  // namespace
}  // namespace tavoln::ui
