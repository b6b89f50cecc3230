// The main window: title, minimum size and the placeholder body of the root view.
#include "main_window.h"

#include <QLabel>
#include <QVBoxLayout>

#include "actions.h"

namespace tavoln::ui {

MainWindow::MainWindow(std::optional<std::string> path, QWidget* parent)
    : QWidget(parent), pending_path_(std::move(path)) {
  setWindowTitle(QStringLiteral("Tavoln"));
  setMinimumSize(900, 560);
  resize(1280, 800);
  set_key_context(this, "DatabaseApp");

  auto* layout = new QVBoxLayout(this);
  body_ = new QLabel(this);
  body_->setAlignment(Qt::AlignCenter);
  body_->setText(pending_path_ ? QString::fromStdString(*pending_path_) : QStringLiteral("Tavoln"));
  layout->addWidget(body_);
}

}  // namespace tavoln::ui
