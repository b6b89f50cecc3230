// The main window and its root view: placement, the screen slot, the application menu,
// the settings layer, the window commands, dropped files, close requests and quitting.
#include "main_window.h"

#include <algorithm>
#include <cstdio>

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include "components/ui/actions.h"
#include "components/toast/toast_layer.h"
#include "components/ui/builders.h"
#include "components/ui/style.h"
#include "components/ui/tooltip.h"
#include "app/notices.h"
#include "title_bar.h"

namespace tavoln::ui {
namespace {

constexpr int kTaskbar = 48;
constexpr int kMinWidth = 900;
constexpr int kMinHeight = 560;
constexpr int kMaxWidth = 1280;
constexpr int kMaxHeight = 800;

// Layers of the window drawn in place of the kit's defaults: toasts under every deferred
// layer, the application menu under the dialogs.
constexpr int kToastsBelowEverything = 0;
constexpr int kAppMenuLayer = 1;

QString qs(const std::string& s) { return QString::fromStdString(s); }

bool is_import_file(const std::string& path) {
  auto dot = path.find_last_of('.');
  auto slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ext = path.substr(dot + 1);
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return c < 0x80 ? std::tolower(c) : c; });
  return ext == "csv" || ext == "json" || ext == "jsonl" || ext == "sql";
}

std::vector<MainWindow*> open_main_windows() {
  std::vector<MainWindow*> out;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* m = qobject_cast<MainWindow*>(w); m && m->isVisible()) out.push_back(m);
  }
  return out;
}

// The settings dialog's place until the dialog of its own module exists.
QWidget* settings_placeholder() {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("settings-dialog"));
  auto* col = new QVBoxLayout(content);
  col->setContentsMargins(20, 18, 20, 18);
  col->addWidget(new ThemedLabel(QStringLiteral("Configurações"), slot::text_primary, 15, QFont::DemiBold));
  col->addSpacing(200);
  return content;
}

}  // namespace

bool tool_available(UiScreen screen, const std::optional<WorkspaceConnectionFacts>& facts, ToolKind tool) {
  if (screen != UiScreen::Workspace || !facts) return false;
  if (facts->read_only && (tool == ToolKind::Restore || tool == ToolKind::Import)) return false;
  if (facts->engine == db::DbKind::Sqlite && (tool == ToolKind::Users || tool == ToolKind::ActivityMonitor))
    return false;
  return true;
}

SshLayer ssh_prompt_layer_here(bool has_request, WindowId assigned, WindowId self,
                               const std::vector<WindowId>& open_windows, WindowId active) {
  if (!has_request) return SshLayer::Hidden;
  if (assigned == self) return SshLayer::Shown;
  auto is_open = [&](WindowId w) { return w && std::ranges::find(open_windows, w) != open_windows.end(); };
  if (is_open(assigned)) return SshLayer::Hidden;
  if (active != self && is_open(active)) return SshLayer::Hidden;
  return SshLayer::TakeAndShow;
}

// --- placement ---------------------------------------------------------------------

WindowPlacement place_main_window(const std::vector<QRect>& displays, int primary,
                                  const std::optional<QRect>& reference) {
  if (displays.empty()) return {QRect(0, 0, kMaxWidth, kMaxHeight), false};
  const QRect* display = nullptr;
  if (reference) {
    int cx = reference->x() + reference->width() / 2;
    int cy = reference->y() + reference->height() / 2;
    for (const QRect& d : displays) {
      // Edges included on both sides.
      if (cx >= d.x() && cx <= d.x() + d.width() && cy >= d.y() && cy <= d.y() + d.height()) {
        display = &d;
        break;
      }
    }
  }
  if (!display) display = &displays[static_cast<size_t>(std::clamp(primary, 0, int(displays.size()) - 1))];
  const int ox = display->x(), oy = display->y(), w = display->width(), h = display->height();
  const int usable_h = h - kTaskbar;
  const int margin_w = w - 48, margin_h = h - 96;
  if (margin_w < kMinWidth || margin_h < kMinHeight) {
    return {QRect(ox + w / 2 - kMinWidth / 2, oy + usable_h / 2 - kMinHeight / 2, kMinWidth, kMinHeight), true};
  }
  const int width = std::min(margin_w, kMaxWidth), height = std::min(margin_h, kMaxHeight);
  if (reference) {
    int x = reference->x() + 28, y = reference->y() + 28;
    if (x >= ox && y >= oy && x + width <= ox + w && y + height <= oy + usable_h) return {QRect(x, y, width, height), false};
    return {QRect(ox + 24, oy + 24, width, height), false};
  }
  return {QRect(ox + w / 2 - width / 2, oy + usable_h / 2 - height / 2, width, height), false};
}

// --- root view ---------------------------------------------------------------------

DatabaseApp::DatabaseApp(QWidget* window) : QWidget(window), window_(window) {
  setObjectName(QStringLiteral("database-app"));
  setFont(ui_font(13));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  title_bar_ = new TitleBar(window, this);
  col->addWidget(title_bar_);
  container_ = new QWidget(this);
  container_->setObjectName(QStringLiteral("screen-container"));
  auto* slot_layout = new QVBoxLayout(container_);
  slot_layout->setContentsMargins(0, 0, 0, 0);
  col->addWidget(container_, 1);
  connect(title_bar_, &TitleBar::menu_pressed, this, [this] { toggle_app_menu(); });
  // Until the onboarding records a completed first run, every window opens on the home screen.
  set_screen(new EmptyScreen(UiScreen::Home));
  register_window_actions();
  if (has_app_globals()) {
    connect(&app_globals(), &AppGlobals::connections_changed, this, [this] { refresh(); });
    connect(&app_globals(), &AppGlobals::theme_changed, this, [this] { refresh(); });
  }
}

void DatabaseApp::set_screen(RootScreen* screen) {
  RootScreen* old = screen_;
  screen_ = screen;
  container_->layout()->addWidget(screen);
  screen->show();
  connect(screen, &RootScreen::leave_confirmed, this, [this](const ScreenRequest& request) {
    switch (request.kind) {
      case ScreenRequest::Kind::Disconnect:
        go_home();
        break;
      case ScreenRequest::Kind::CloseWindow:
        close_window_now();
        break;
      case ScreenRequest::Kind::OpenPath:
        close_workspace();
        go_home();
        open_path(request.path);
        break;
    }
  });
  if (old) {
    old->disconnect(this);
    old->hide();
    old->deleteLater();
  }
  title_bar_->set_title(screen->kind() >= UiScreen::Workspace ? screen->title() : std::string());
  // Room kept free under the toasts belongs to the old screen's views; the new ones ask again.
  if (has_app_globals()) app_globals().toasts.clear_inset(window_);
  if (menu_open()) show_menu(open_submenu());
}

void DatabaseApp::open_path(const std::string& path) { pending_path_ = path; }

bool DatabaseApp::confirm_leave_workspace(const ScreenRequest& request) {
  if (screen_kind() < UiScreen::Workspace) return true;
  return screen_->confirm_leave(request);
}

void DatabaseApp::close_workspace() {
  if (screen_kind() >= UiScreen::Workspace) screen_->close_workspace();
}

void DatabaseApp::go_home() { set_screen(new EmptyScreen(UiScreen::Home)); }

bool DatabaseApp::tool_available(ToolKind tool) const {
  return ui::tool_available(screen_kind(), screen_->connection_facts(), tool);
}

void DatabaseApp::close_window_now() {
  close_workspace();
  if (auto* main = qobject_cast<MainWindow*>(window_)) main->remove_window();
  else window_->close();
}

void DatabaseApp::dispatch(const std::string& action) {
  if (!has_app_globals()) return;
  QWidget* focus = QApplication::focusWidget();
  if (!focus || focus->window() != window_) focus = window_;
  app_globals().actions.trigger(focus, action);
}

void DatabaseApp::register_window_actions() {
  if (!has_app_globals()) return;
  ActionRegistry& actions = app_globals().actions;
  // On the window itself, so that overlays (its other children) reach them too.
  actions.register_on(window_, "app::Disconnect", [this] {
    if (screen_kind() < UiScreen::Workspace) return;
    if (confirm_leave_workspace({ScreenRequest::Kind::Disconnect, {}})) go_home();
  });
  actions.register_on(window_, "app::CloseWindow", [this] {
    if (confirm_leave_workspace({ScreenRequest::Kind::CloseWindow, {}})) close_window_now();
  });
  actions.register_on(window_, "app::QuickSearch", [this] {
    if (screen_kind() >= UiScreen::Workspace) screen_->open_quick_search();
  });
  actions.register_on(window_, "app::OpenSettings", [this] { open_settings_dialog(); });
  // Windows are closed after the dispatch, never while this window is being handled.
  actions.register_on(window_, "app::Quit", [] { QTimer::singleShot(0, qApp, [] { close_windows_for_quit(); }); });
  actions.register_on(window_, "app::NewWindow", [this] { open_main_window(std::nullopt, window_->geometry()); });
}

// --- application menu ---------------------------------------------------------------

bool DatabaseApp::may_reopen(std::optional<std::chrono::steady_clock::time_point> closed_at,
                             std::chrono::steady_clock::time_point now) {
  if (!closed_at) return true;
  if (*closed_at > now) return false;
  return now - *closed_at >= std::chrono::milliseconds(kMenuReopenMs);
}

std::optional<int> DatabaseApp::open_submenu() const {
  if (!menu_) return std::nullopt;
  return menu_->panel()->open_submenu();
}

void DatabaseApp::toggle_app_menu() { toggle_app_menu_at(std::chrono::steady_clock::now()); }

void DatabaseApp::toggle_app_menu_at(std::chrono::steady_clock::time_point now) {
  if (menu_open()) {
    // The button itself closes without stamping the close time.
    rebuilding_menu_ = true;
    menu_->close_menu();
    rebuilding_menu_ = false;
    menu_ = nullptr;
    title_bar_->set_menu_open(false);
    return;
  }
  if (may_reopen(menu_closed_at_, now)) show_menu(std::nullopt);
}

void DatabaseApp::close_app_menu() {
  if (menu_) {
    rebuilding_menu_ = true;
    menu_->close_menu();
    rebuilding_menu_ = false;
  }
  menu_ = nullptr;
  menu_closed_at_ = std::chrono::steady_clock::now();
  title_bar_->set_menu_open(false);
}

void DatabaseApp::show_menu(std::optional<int> submenu) {
  if (menu_) {
    rebuilding_menu_ = true;
    menu_->close_menu();
    rebuilding_menu_ = false;
  }
  auto* menu = new ContextMenu(window_, QPoint(6, 34), build_menu_items(), 210, [this] {
    if (rebuilding_menu_) return;
    menu_ = nullptr;
    menu_closed_at_ = std::chrono::steady_clock::now();
    title_bar_->set_menu_open(false);
  });
  menu->setProperty("tavoln-overlay", kAppMenuLayer);
  restack_overlays(window_);
  menu_ = menu;
  title_bar_->set_menu_open(true);
  if (submenu) menu->activate(*submenu);
}

std::vector<MenuItem> DatabaseApp::build_menu_items() {
  QPointer<DatabaseApp> self(this);
  auto send = [self](const char* action) {
    return [self, action] {
      if (self) self->dispatch(action);
    };
  };
  const bool connected = screen_kind() >= UiScreen::Workspace;
  const bool workspace = screen_kind() == UiScreen::Workspace;

  auto action = [](std::string label, std::function<void()> handler, std::optional<Icon> icon, bool disabled,
                   const char* command) {
    MenuItem item = MenuItem::action(std::move(label), std::move(handler), icon);
    std::get<MenuItem::Action>(item.v).disabled = disabled;
    return command ? menu_item_shortcut(std::move(item), command) : item;
  };
  auto tool = [self](std::string label, Icon icon, ToolCommand command, std::optional<ToolKind> needs) {
    bool disabled = needs && !(self && self->tool_available(*needs));
    MenuItem item = MenuItem::action(std::move(label), [self, command] {
      if (self && self->screen_kind() == UiScreen::Workspace) self->screen()->run_tool_command(command);
    }, icon);
    std::get<MenuItem::Action>(item.v).disabled = disabled;
    return item;
  };
  std::vector<MenuItem> tools = {
      tool("Criar backup do banco de dados…", Icon::Archive, ToolCommand::Backup, ToolKind::Backup),
      tool("Restaurar backup do banco de dados…", Icon::ArchiveRestore, ToolCommand::Restore, ToolKind::Restore),
      MenuItem::separator(),
      tool("Exportar dados…", Icon::Download, ToolCommand::Export, std::nullopt),
      tool("Importar dados…", Icon::Upload, ToolCommand::Import, ToolKind::Import),
      MenuItem::separator(),
      tool("Diagrama ER do banco", Icon::Diagram, ToolCommand::Diagram, std::nullopt),
      tool("Monitor de atividade (sessões e locks)", Icon::Zap, ToolCommand::ActivityMonitor,
           ToolKind::ActivityMonitor),
      tool("Comparar estrutura ou dados…", Icon::Columns, ToolCommand::Compare, std::nullopt),
      tool("Gerenciar usuários e permissões…", Icon::Users, ToolCommand::Users, ToolKind::Users),
  };

  ThemeMode mode = has_app_globals() ? app_globals().theme_mode : ThemeMode::System;
  auto theme = [mode](std::string label, ThemeMode entry) {
    return MenuItem::action(std::move(label), [entry] { set_theme_mode(entry); },
                            mode == entry ? std::optional<Icon>(Icon::Check) : std::nullopt);
  };
  std::vector<MenuItem> themes = {theme("Seguir o sistema", ThemeMode::System), theme("Escuro", ThemeMode::Dark),
                                  theme("Claro", ThemeMode::Light)};

  std::vector<MenuItem> font = {
      action("Aumentar", send("app::FontBigger"), std::nullopt, false, "font-bigger"),
      action("Diminuir", send("app::FontSmaller"), std::nullopt, false, "font-smaller"),
      action("Tamanho padrão", send("app::FontReset"), std::nullopt, false, "font-reset"),
  };
  int percent = has_app_globals() ? font_zoom_percent() : 100;

  MenuItem tools_entry = MenuItem::submenu("Ferramentas", std::move(tools), Icon::Wrench);
  std::get<MenuItem::Submenu>(tools_entry.v).disabled = !workspace;
  std::vector<MenuItem> items;
  items.push_back(action("Nova janela", send("app::NewWindow"), Icon::Window, false, "new-window"));
  items.push_back(action("Busca rápida", send("app::QuickSearch"), Icon::Search, !connected, "quick-search"));
  items.push_back(MenuItem::separator());
  items.push_back(std::move(tools_entry));
  items.push_back(action("Configurações…", send("app::OpenSettings"), Icon::Settings, false, "open-settings"));
  items.push_back(MenuItem::submenu("Tema", std::move(themes), light_theme() ? Icon::Sun : Icon::Moon));
  items.push_back(MenuItem::submenu("Fonte do editor e da grade (" + std::to_string(percent) + "%)", std::move(font),
                                    Icon::Code));
  items.push_back(MenuItem::separator());
  items.push_back(action("Desconectar", send("app::Disconnect"), Icon::LogOut, !connected, nullptr));
  items.push_back(action("Sair", send("app::Quit"), Icon::Power, false, nullptr));
  return items;
}

// --- settings layer -----------------------------------------------------------------

void DatabaseApp::open_settings_dialog() {
  if (settings_) return;
  QPointer<DatabaseApp> self(this);
  settings_ = new ModalFrame(window_, kSettingsPanelWidth, settings_placeholder(), [self] {
    if (self) self->close_settings_dialog();
  });
  settings_->open();
}

void DatabaseApp::close_settings_dialog() {
  if (!settings_) return;
  settings_->hide();
  settings_->deleteLater();
  settings_ = nullptr;
}

// --- dropped files ------------------------------------------------------------------

void DatabaseApp::on_files_dropped(const std::vector<std::string>& paths) {
  if (paths.empty() || screen_kind() == UiScreen::Onboarding) return;
  const std::string& path = paths.front();
  if (screen_kind() == UiScreen::Workspace && is_import_file(path)) {
    screen_->open_import_dialog(path);
    return;
  }
  if (!confirm_leave_workspace({ScreenRequest::Kind::OpenPath, path})) return;
  if (screen_kind() >= UiScreen::Workspace) {
    close_workspace();
    go_home();
  }
  open_path(path);
}

void DatabaseApp::refresh() {
  title_bar_->set_title(screen_kind() >= UiScreen::Workspace ? screen_->title() : std::string());
  if (menu_open()) show_menu(open_submenu());
  window_->update();
  for (QWidget* w : window_->findChildren<QWidget*>()) w->update();
}

void DatabaseApp::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), color(ThemeRole::Background));
}

// --- the window ---------------------------------------------------------------------

bool use_native_decorations() {
  if (!qEnvironmentVariableIsEmpty("TAVOLN_NATIVE_DECORATIONS")) return true;
  return false;
}

MainWindow::MainWindow(std::optional<std::string> path, QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Tavoln"));
  setMinimumSize(kMinWidth, kMinHeight);
  resize(kMaxWidth, kMaxHeight);
  if (!use_native_decorations()) setWindowFlag(Qt::FramelessWindowHint);
  setAcceptDrops(true);
  set_key_context(this, "DatabaseApp");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  app_ = new DatabaseApp(this);
  app_->title_bar()->set_window_buttons_visible(!use_native_decorations());
  layout->addWidget(app_);
  if (path) app_->open_path(*path);
  if (has_app_globals()) {
    auto* toasts = new ToastLayer(this, &app_globals().toasts);
    toasts->setProperty("tavoln-overlay", kToastsBelowEverything);
    toasts_ = toasts;
    restack_overlays(this);
  }
  install_tooltips();
  qApp->installEventFilter(this);
}

MainWindow::~MainWindow() {
  if (qApp) qApp->removeEventFilter(this);
}

void MainWindow::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (first_paint_) {
    auto hook = std::move(first_paint_);
    first_paint_ = nullptr;
    QTimer::singleShot(0, this, std::move(hook));
  }
}

void MainWindow::show_notice(ToastKind kind, const std::string& text) {
  app_globals().toasts.push(kind, text, std::nullopt, this);
}

std::vector<std::string> MainWindow::notice_texts() const {
  std::vector<std::string> out;
  if (!has_app_globals()) return out;
  for (const Toast* t : app_globals().toasts.visible_in(this)) out.push_back(t->message);
  return out;
}

void MainWindow::remove_window() {
  removing_ = true;
  close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (removing_ || window_close_requested(this)) {
    removing_ = true;
    event->accept();
  } else {
    event->ignore();
  }
}

void MainWindow::changeEvent(QEvent* event) {
  // The maximize button swaps its icon.
  if (event->type() == QEvent::WindowStateChange) app_->title_bar()->update();
  QWidget::changeEvent(event);
}

Qt::Edges MainWindow::resize_edges_at(QPoint pos) const {
  Qt::Edges edges;
  if (use_native_decorations() || isMaximized() || isFullScreen()) return edges;
  if (pos.x() < kResizeBand) edges |= Qt::LeftEdge;
  if (pos.x() >= width() - kResizeBand) edges |= Qt::RightEdge;
  if (pos.y() < kResizeBand) edges |= Qt::TopEdge;
  if (pos.y() >= height() - kResizeBand) edges |= Qt::BottomEdge;
  return edges;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  auto type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove) return QWidget::eventFilter(watched, event);
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != this) return QWidget::eventFilter(watched, event);
  auto* mouse = static_cast<QMouseEvent*>(event);
  Qt::Edges edges = resize_edges_at(mapFromGlobal(mouse->globalPosition().toPoint()));
  if (type == QEvent::MouseMove && mouse->buttons() == Qt::NoButton) {
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge)) shape = Qt::SizeFDiagCursor;
    else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge)) shape = Qt::SizeBDiagCursor;
    else if (edges & (Qt::LeftEdge | Qt::RightEdge)) shape = Qt::SizeHorCursor;
    else if (edges & (Qt::TopEdge | Qt::BottomEdge)) shape = Qt::SizeVerCursor;
    if (edges != hover_edges_) {
      hover_edges_ = edges;
      if (edges) setCursor(shape);
      else unsetCursor();
    }
    return QWidget::eventFilter(watched, event);
  }
  if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && edges && windowHandle() &&
      windowHandle()->startSystemResize(edges)) {
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  std::vector<std::string> files;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
    else if (url.scheme() == QStringLiteral("http") || url.scheme() == QStringLiteral("https"))
      QDesktopServices::openUrl(url);
  }
  event->acceptProposedAction();
  app_->on_files_dropped(files);
}

bool window_close_requested(MainWindow* window) {
  if (!window || !has_app_globals()) return true;
  DatabaseApp* app = window->app();
  if (!app->confirm_leave_workspace({ScreenRequest::Kind::CloseWindow, {}})) return false;
  app->close_workspace();
  return true;
}

void close_windows_for_quit() {
  // Every window is asked before any of them closes.
  std::vector<QPointer<MainWindow>> leaving;
  for (MainWindow* w : open_main_windows()) {
    if (window_close_requested(w)) leaving.emplace_back(w);
  }
  for (auto& w : leaving) {
    if (w) w->remove_window();
  }
}

std::string window_failure_text(const std::string& error) {
  return "Não foi possível abrir a janela: " + error;
}

void report_window_failure(const std::string& error) {
  std::string message = window_failure_text(error);
  if (!open_main_windows().empty()) {
    show_toast(ToastKind::Error, message);
    return;
  }
  std::string body = message +
                     "\n\nO Tavoln precisa de uma tela gráfica (X11 ou Wayland). Em sessão remota ou "
                     "máquina virtual ele pode não abrir.";
  QString platform = QGuiApplication::platformName();
  if (!qApp || platform == QStringLiteral("offscreen") || platform == QStringLiteral("minimal")) {
    std::fprintf(stderr, "Tavoln: %s\n", body.c_str());
    return;
  }
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Tavoln"), qs(body), QMessageBox::Ok);
  box.exec();
}

MainWindow* open_main_window(std::optional<std::string> path, std::optional<QRect> reference_bounds) {
  std::vector<QRect> displays;
  int primary = 0;
  const QList<QScreen*> screens = QGuiApplication::screens();
  for (QScreen* s : screens) {
    if (s == QGuiApplication::primaryScreen()) primary = int(displays.size());
    displays.push_back(s->geometry());
  }
  WindowPlacement placement = place_main_window(displays, primary, reference_bounds);
  // The application id: desktops match windows to "tavoln.desktop" by it.
  if (QGuiApplication::desktopFileName().isEmpty()) QGuiApplication::setDesktopFileName(QStringLiteral("tavoln"));

  auto* window = new MainWindow(std::move(path));
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setGeometry(placement.bounds);
  window->winId();
  if (!window->windowHandle() || !window->windowHandle()->handle()) {
    delete window;
    report_window_failure("a plataforma recusou a janela");
    return nullptr;
  }
  if (placement.maximized) window->showMaximized();
  else window->show();
  if (QGuiApplication::platformName() != QStringLiteral("offscreen")) window->raise();
  window->activateWindow();
  flush_pending_toasts();
  return window;
}

}  // namespace tavoln::ui
