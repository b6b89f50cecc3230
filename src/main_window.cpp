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
#include "notices.h"

namespace tavoln::ui {
namespace {

constexpr int kBriefNoticeMs = 1300;

// A notice line that closes when clicked.
class NoticeLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void mousePressEvent(QMouseEvent*) override { deleteLater(); }
};

ThemeRole notice_role(ToastKind kind) {
  switch (kind) {
    case ToastKind::Error: return ThemeRole::DangerSoft;
    case ToastKind::Success: return ThemeRole::SuccessSoft;
    default: return ThemeRole::RaisedSurface;
  }
}

}  // namespace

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
}

void MainWindow::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(rect(), palette_color(current_palette(), ThemeRole::Background).to_qcolor());
  QWidget::paintEvent(event);
  if (first_paint_) {
    auto hook = std::move(first_paint_);
    first_paint_ = nullptr;
    QTimer::singleShot(0, this, std::move(hook));
  }
}

void MainWindow::show_notice(ToastKind kind, const std::string& text) {
  const ThemePalette& p = current_palette();
  auto* label = new NoticeLabel(QString::fromStdString(text), notices_);
  label->setWordWrap(true);
  label->setStyleSheet(QStringLiteral("padding: 6px 10px; border-radius: 6px; background: %1; color: %2;")
                           .arg(palette_color(p, notice_role(kind)).to_qcolor().name(QColor::HexArgb),
                                palette_color(p, ThemeRole::Text).to_qcolor().name(QColor::HexArgb)));
  notice_layout_->addWidget(label);
  if (kind == ToastKind::Brief) QTimer::singleShot(kBriefNoticeMs, label, &QObject::deleteLater);
}

std::vector<std::string> MainWindow::notice_texts() const {
  std::vector<std::string> out;
  for (auto* label : notices_->findChildren<NoticeLabel*>(Qt::FindDirectChildrenOnly)) {
    out.push_back(label->text().toStdString());
  }
  return out;
}

MainWindow* open_main_window(std::optional<std::string> path) {
  auto* window = new MainWindow(std::move(path));
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  if (QGuiApplication::platformName() != QStringLiteral("offscreen")) window->raise();
  window->activateWindow();
  flush_pending_toasts();
  return window;
}

}  // namespace tavoln::ui
