#include "components/data_grid/copy_progress.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPainter>

#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/style.h"

namespace tavoln::ui {

namespace {
constexpr int kFootMargin = 12;  // kept from the parent's bottom edge
}  // namespace

CopyProgressView::CopyProgressView(QWidget* parent, std::function<void()> cancel)
    : QWidget(parent) {
  setObjectName(QStringLiteral("grid-copy-progress"));
  setAttribute(Qt::WA_StyledBackground, false);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 8, 8, 8);
  row->setSpacing(12);
  auto* label = new ThemedLabel(QString(), slot::text_primary, 13);
  label->setObjectName(QStringLiteral("grid-copy-progress-text"));
  label_ = label;
  row->addWidget(label_);
  cancel_ = new Button(QStringLiteral("grid-copy-cancel"), ButtonVariant::Bordered, this);
  cancel_->set_label(QStringLiteral("Cancelar"));
  cancel_->on_click(std::move(cancel));
  row->addWidget(cancel_);
}

void CopyProgressView::set_text(const QString& text) {
  label_->setText(text);
  adjustSize();
  place();
}

QString CopyProgressView::text() const { return label_->text(); }

void CopyProgressView::place() {
  const QWidget* p = parentWidget();
  if (!p) return;
  const QSize hint = sizeHint();
  const int w = std::min(hint.width(), std::max(p->width() - 2 * kFootMargin, 0));
  resize(w, hint.height());
  move((p->width() - w) / 2, std::max(p->height() - hint.height() - kFootMargin, 0));
  raise();
}

void CopyProgressView::paintEvent(QPaintEvent* /*event*/) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paint_panel(p, QRectF(rect()), 8, color(slot::bg_surface), color(slot::border_strong));
}

}  // namespace tavoln::ui
