/*
 * Builds a label beside a cancel button that runs the callback it was given. The label starts
 * empty, and set_text fills it and fits the notice to it.
 */
#include "components/data_grid/copy_progress.h"

#include <QHBoxLayout>

#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/style.h"

namespace tavoln::ui {

CopyProgressView::CopyProgressView(QWidget* parent, std::function<void()> cancel)
    : FootNotice(parent) {
  setObjectName(QStringLiteral("grid-copy-progress"));
  setAttribute(Qt::WA_StyledBackground, false);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 8, 8, 8);
  row->setSpacing(12);
  auto* label = new ThemedLabel(QString(), ThemeRole::Text, 13);
  label->setObjectName(QStringLiteral("grid-copy-progress-text"));
  label_ = label;
  row->addWidget(label_);
  cancel_ = new Button(QStringLiteral("grid-copy-cancel"), ButtonVariant::Bordered, this);
  cancel_->set_label(QStringLiteral("Cancelar"));
  cancel_->on_click(std::move(cancel));
  row->addWidget(cancel_);
}

// The size follows the new text before place() runs; in the other order the notice would be placed
// by its old width.
void CopyProgressView::set_text(const QString& text) {
  label_->setText(text);
  adjustSize();
  place();
}

QString CopyProgressView::text() const { return label_->text(); }

}  // namespace tavoln::ui
