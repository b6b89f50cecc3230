// The main window: title, minimum size, the placeholder body of the root view, the
// notice strip and opening a new window.
#include "main_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "actions.h"
#include "components/toast/toast_layer.h"
#include "components/ui/tooltip.h"
#include "notices.h"

namespace tavoln::ui {

// Builds the window around a placeholder label that shows the pending path, or the program's name
// without one. Notices are not stored here: show_notice pushes them to the toasts shared through
// the app globals, tagged with this window, and notice_texts reads back those visible in it. A
// hook set by on_first_paint waits in the window until paintEvent hands it to the event loop.
MainWindow::MainWindow(std::optional<std::string> path, QWidget* parent)
    : QWidget(parent), pending_path_(std::move(path)) {
  setWindowTitle(QStringLiteral("Tavoln"));
  setMinimumSize(900, 560);
  resize(1280, 800);
  set_key_context(this, "DatabaseApp");

  auto* layout = new QVBoxLayout(this);
  notices_ = new QWidget(this);
  notice_layout_ = new QVBoxLayout(notices_);
  notice_layout_->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(notices_);
  body_ = new QLabel(this);
  body_->setAlignment(Qt::AlignCenter);
  body_->setText(pending_path_ ? QString::fromStdString(*pending_path_) : QStringLiteral("Tavoln"));
  layout->addWidget(body_, 1);
  if (has_app_globals()) new ToastLayer(this, &app_globals().toasts);
  install_tooltips();
}

void MainWindow::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(rect(), palette_color(current_palette(), ThemeRole::Background).to_qcolor());
  QWidget::paintEvent(event);
  if (first_paint_) {
    // Moved out and then nulled, since a moved-from std::function has no specified state; later
    // paints find it empty and schedule nothing.
    auto hook = std::move(first_paint_);
    first_paint_ = nullptr;
    // The zero timer lets this paint event return first, and with `this` as context the hook is
    // dropped if the window dies before it fires.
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

MainWindow* open_main_window(std::optional<std::string> path) {
  auto* window = new MainWindow(std::move(path));
  // The window has no parent, so closing it is what frees it; the returned pointer dangles after
  // that.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  if (QGuiApplication::platformName() != QStringLiteral("offscreen")) window->raise();
  window->activateWindow();
  flush_pending_toasts();
  return window;
}

}  // namespace tavoln::ui
