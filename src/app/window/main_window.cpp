// The main window: its frame, toasts, resize edges, dropped files and close requests;
// opening a window where it belongs, and closing every window to quit.
#include "app/window/main_window.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include "app/shell/globals.h"
#include "app/shell/notices.h"
#include "app/window/title_bar.h"
#include "app/window/window_placement.h"
#include "components/toast/toast_layer.h"
#include "components/ui/actions.h"
#include "components/ui/jobs.h"
#include "components/ui/overlay.h"
#include "components/ui/qt_text.h"
#include "components/ui/style.h"
#include "components/ui/tooltip.h"
#include "platform/file_portal.h"
#include "platform/reveal_file.h"
#include "store/connections.h"

namespace tavoln::ui {
namespace {

// Overlay layer of the window's toasts, in place of the kit's default: under every layer
// opened later.
constexpr int kToastsBelowEverything = 0;

// Above every overlay: the window's edge stays drawn under a modal's veil too.
constexpr int kEdgeAboveEverything = 1000;

// The 1 px edge of a frameless window, so windows that overlap do not merge. It covers the
// window but is masked to its outer ring and lets every press through.
class WindowEdge : public QWidget {
 public:
  explicit WindowEdge(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("window-edge"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setProperty("tavoln-overlay", kEdgeAboveEverything);
    window->installEventFilter(this);
    follow();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::WindowStateChange))
      follow();
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), color(ThemeRole::StrongBorder));
  }

 private:
  void follow() {
    QWidget* w = parentWidget();
    const bool drawn = !use_native_decorations() && !w->isMaximized() && !w->isFullScreen();
    setVisible(drawn);
    if (!drawn) return;
    setGeometry(w->rect());
    setMask(QRegion(rect()).subtracted(QRegion(rect().adjusted(1, 1, -1, -1))));
    raise();
  }
};

std::vector<MainWindow*> open_main_windows() {
  std::vector<MainWindow*> out;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* m = qobject_cast<MainWindow*>(w); m && m->isVisible()) out.push_back(m);
  }
  return out;
}

void close_for_quit(const std::vector<QPointer<MainWindow>>& windows) {
  for (const auto& w : windows)
    if (w) w->root_view()->close_workspace();
  for (const auto& w : windows)
    if (w) w->remove_window();
}

// A quit waiting on the screens that asked first: once every one agreed, every window of the
// round closes; one that is kept closes none.
class QuitRound : public QObject {
 public:
  QuitRound(std::vector<QPointer<MainWindow>> windows, const std::vector<RootScreen*>& asking)
      : QObject(qApp), windows_(std::move(windows)) {
    for (RootScreen* screen : asking) {
      waiting_.emplace_back(screen);
      connect(screen, &RootScreen::leave_confirmed, this, [this, screen] { agreed(screen); });
      connect(screen, &RootScreen::leave_cancelled, this, [this] { deleteLater(); });
    }
  }

 private:
  void agreed(RootScreen* screen) {
    std::erase_if(waiting_, [screen](const QPointer<RootScreen>& s) { return !s || s == screen; });
    if (!waiting_.empty()) return;
    close_for_quit(windows_);
    deleteLater();
  }

  std::vector<QPointer<MainWindow>> windows_;
  std::vector<QPointer<RootScreen>> waiting_;
};

QPointer<QuitRound> g_quit_round;

// Raises and activates `window` and gives the keyboard to what it focused last (its question),
// or to the window itself.
void raise_window(QWidget* window) {
  // The offscreen platform has no stacking to change and warns at every raise.
  if (QGuiApplication::platformName() != QStringLiteral("offscreen")) window->raise();
}

void bring_forward(QWidget* window) {
  raise_window(window);
  window->activateWindow();
  QWidget* focus = window->focusWidget();
  if (focus && focus->window() == window) focus->setFocus(Qt::ActiveWindowFocusReason);
  else window->setFocus(Qt::ActiveWindowFocusReason);
}

bool stored_maximized() {
  const auto& flags = app_globals().connections.collapsed;
  return std::ranges::find(flags, std::string_view(kMaximizedFlag)) != flags.end();
}

}  // namespace

bool use_native_decorations() {
  if (!qEnvironmentVariableIsEmpty("TAVOLN_NATIVE_DECORATIONS")) return true;
  return false;
}

MainWindow::MainWindow(std::optional<std::string> path, QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Tavoln"));
  setMinimumSize(kMainWindowMinWidth, kMainWindowMinHeight);
  resize(kMainWindowMaxWidth, kMainWindowMaxHeight);
  if (!use_native_decorations()) setWindowFlag(Qt::FramelessWindowHint);
  setAcceptDrops(true);
  set_key_context(this, "DatabaseApp");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Windows are closed after the dispatch, never while this window is being handled.
  root_ =
      new RootView(this, WindowHooks{[this] { remove_window(); }, [] { close_windows_for_quit(); },
                                     [](QRect near) { open_main_window(std::nullopt, near); }});
  root_->title_bar()->set_window_buttons_visible(!use_native_decorations());
  layout->addWidget(root_);
  if (path) root_->open_file_argument(*path);
  auto* toasts = new ToastLayer(this, &app_globals().toasts);
  toasts->setProperty("tavoln-overlay", kToastsBelowEverything);
  toasts_ = toasts;
  restack_overlays(this);
  new WindowEdge(this);
  restack_overlays(this);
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
  // The maximize button swaps its icon; the state is kept for the next start.
  if (event->type() == QEvent::WindowStateChange) {
    root_->title_bar()->update();
    const auto opening = std::exchange(opening_maximized_, std::nullopt);
    if (!removing_ && !(windowState() & Qt::WindowMinimized) && opening != isMaximized() &&
        isMaximized() != stored_maximized()) {
      ConnectionStore& store = app_globals().connections;
      toggle_stored_flag(store, kMaximizedFlag);
      save_connection_store(store);
    }
  }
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
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove)
    return QWidget::eventFilter(watched, event);
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != this) return QWidget::eventFilter(watched, event);
  auto* mouse = static_cast<QMouseEvent*>(event);
  Qt::Edges edges = resize_edges_at(mapFromGlobal(mouse->globalPosition().toPoint()));
  if (type == QEvent::MouseMove && mouse->buttons() == Qt::NoButton) {
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
      shape = Qt::SizeFDiagCursor;
    else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
      shape = Qt::SizeBDiagCursor;
    else if (edges & (Qt::LeftEdge | Qt::RightEdge)) shape = Qt::SizeHorCursor;
    else if (edges & (Qt::TopEdge | Qt::BottomEdge)) shape = Qt::SizeVerCursor;
    if (edges != hover_edges_) {
      hover_edges_ = edges;
      if (edges) setCursor(shape);
      else unsetCursor();
    }
    return QWidget::eventFilter(watched, event);
  }
  if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && edges &&
      windowHandle() && windowHandle()->startSystemResize(edges)) {
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

DroppedItems dropped_items(const QMimeData& data) {
  DroppedItems out;
  // The list's own bytes: QUrl would turn a name's bytes that are not UTF-8 into U+FFFD.
  const QByteArray list = data.data(QStringLiteral("text/uri-list"));
  for (QByteArray line : list.split('\n')) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    const std::string uri = line.toStdString();
    if (auto path = platform::local_path_of_uri(uri)) {
      out.files.push_back(std::move(*path));
      continue;
    }
    const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
    if (url.isValid() &&
        (url.scheme() == QStringLiteral("http") || url.scheme() == QStringLiteral("https")))
      out.links.push_back(url.toEncoded().toStdString());
  }
  return out;
}

void MainWindow::dropEvent(QDropEvent* event) {
  DroppedItems dropped = dropped_items(*event->mimeData());
  for (std::string& link : dropped.links)
    run_job(
        this, [link = std::move(link)] { return platform::open_with_desktop(link); }, [](bool) {});
  event->acceptProposedAction();
  root_->on_files_dropped(dropped.files);
}

bool window_close_requested(MainWindow* window) {
  if (!window) return true;
  RootView* root = window->root_view();
  if (!root->confirm_leave_workspace({ScreenRequest::Kind::CloseWindow, {}})) return false;
  root->close_workspace();
  return true;
}

void close_windows_for_quit() {
  // Every window is asked before any of them closes; a quit asked again starts over.
  delete g_quit_round.data();
  std::vector<QPointer<MainWindow>> windows;
  std::vector<RootScreen*> asking;
  for (MainWindow* w : open_main_windows()) {
    windows.emplace_back(w);
    RootView* root = w->root_view();
    if (!root->confirm_leave_workspace({ScreenRequest::Kind::Quit, {}}))
      asking.push_back(root->screen());
  }
  if (asking.empty()) {
    close_for_quit(windows);
    return;
  }
  // Sair may come from a clean window in front: the one that asks comes forward, or its
  // question sits unseen behind and the quit seems to do nothing.
  for (RootScreen* screen : asking) {
    QWidget* window = screen->window();
    if (window->isMinimized()) window->showNormal();
    raise_window(window);
  }
  bring_forward(asking.front()->window());
  g_quit_round = new QuitRound(std::move(windows), asking);
}

std::string window_failure_text(const std::string& error) {
  return "Não foi possível abrir a janela: " + error;
}

std::string window_failure_body(const std::string& error) {
  return window_failure_text(error) +
         "\n\nO Tavoln precisa de uma tela gráfica (X11 ou Wayland). Em sessão remota ou "
         "máquina virtual ele pode não abrir.";
}

void report_window_failure(const std::string& error) {
  std::string message = window_failure_text(error);
  if (!open_main_windows().empty()) {
    show_toast(ToastKind::Error, message);
    return;
  }
  std::string body = window_failure_body(error);
  QString platform = QGuiApplication::platformName();
  if (!qApp || platform == QStringLiteral("offscreen") || platform == QStringLiteral("minimal")) {
    std::fprintf(stderr, "Tavoln: %s\n", body.c_str());
    return;
  }
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Tavoln"), QString(), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);  // the error may carry a path or a system text
  box.setText(qs(body));
  box.exec();
}

namespace {

// Notices given before any window existed show in the first one.
void flush_pending_toasts(MainWindow* window) {
  auto pending = std::exchange(app_globals().pending_toasts, {});
  for (auto& toast : pending) window->show_notice(toast.kind, toast.text);
}

}  // namespace

std::optional<QRect> new_window_reference() {
  auto* active = qobject_cast<MainWindow*>(QApplication::activeWindow());
  if (active && active->isVisible()) return active->normalGeometry();
  std::vector<MainWindow*> open = open_main_windows();
  if (open.empty()) return std::nullopt;
  return open.back()->normalGeometry();
}

MainWindow* open_main_window(std::optional<std::string> path,
                             std::optional<QRect> reference_bounds) {
  // A window asked for without a reference (a second start, the global action) cascades from
  // another: exactly on top of it, it would seem that nothing opened.
  if (!reference_bounds) reference_bounds = new_window_reference();
  std::vector<QRect> displays;
  int primary = 0;
  const QList<QScreen*> screens = QGuiApplication::screens();
  for (QScreen* s : screens) {
    if (s == QGuiApplication::primaryScreen()) primary = int(displays.size());
    displays.push_back(s->geometry());
  }
  WindowPlacement placement =
      place_main_window(displays, primary, reference_bounds, stored_maximized());
  // The application id: desktops match windows to "tavoln.desktop" by it.
  if (QGuiApplication::desktopFileName().isEmpty())
    QGuiApplication::setDesktopFileName(QStringLiteral("tavoln"));

  auto* window = new MainWindow(std::move(path));
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setGeometry(placement.bounds);
  window->winId();
  if (!window->windowHandle() || !window->windowHandle()->handle()) {
    delete window;
    report_window_failure("a plataforma recusou a janela");
    return nullptr;
  }
  window->set_opening_state(placement.maximized);
  if (placement.maximized) window->showMaximized();
  else window->show();
  if (QGuiApplication::platformName() != QStringLiteral("offscreen")) window->raise();
  window->activateWindow();
  flush_pending_toasts(window);
  return window;
}

}  // namespace tavoln::ui
