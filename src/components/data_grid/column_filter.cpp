/*
 * Shows a small panel under a column header where the user types a filter text. The constructor
 * builds the whole panel, shows the overlay and focuses the field; after that the view only
 * reports through its handlers (commit with the text, clear, or close) and applies no filter
 * itself. The button and the field's submit event lead to the same commit handler, and place()
 * positions the panel for a given window size.
 */
#include "components/data_grid/column_filter.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "components/text_field/text_field.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/style.h"

namespace tavoln::ui {
namespace {

constexpr int kMargin = 8;  // kept from the window's edges

// Paints its own rounded background and border, as the overlay around it spans the whole window.
class FilterPanel : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint_panel(p, QRectF(rect()), 8, color(ThemeRole::RaisedSurface),
                color(ThemeRole::StrongBorder));
  }
};

}  // namespace

HeaderFilterPopupView::HeaderFilterPopupView(QWidget* window, QPoint anchor,
                                             const QString& column_name, const std::string& text,
                                             bool filtered, Handlers handlers)
    : Overlay(window, OverlayLayer::Menu), anchor_(anchor), handlers_(std::move(handlers)) {
  setObjectName(QStringLiteral("grid-header-filter-layer"));
  panel_ = new FilterPanel(this);
  panel_->setObjectName(QStringLiteral("grid-header-filter"));
  panel_->setFixedWidth(kFilterPopupWidth);
  panel_->setFont(ui_font(12));
  auto* box = new QVBoxLayout(panel_);
  box->setContentsMargins(10, 10, 10, 10);
  box->setSpacing(8);
  auto* title = new ThemedLabel(
      QStringLiteral("Filtrar \"%1\" (contém, sem diferenciar maiúsculas)").arg(column_name),
      ThemeRole::SecondaryText, 12);
  title->setObjectName(QStringLiteral("grid-filter-title"));
  title->setWordWrap(true);
  box->addWidget(title);
  field_ = new TextField(false);
  field_->setObjectName(QStringLiteral("grid-filter-input"));
  field_->setFixedHeight(kControlHeight);
  field_->set_placeholder(kFilterPlaceholder);
  // Starts from the text passed in, so an existing filter can be edited instead of retyped.
  field_->set_text(text);
  box->addWidget(field_);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(6);
  buttons->addStretch(1);
  // The clear button exists only when the column is filtered already; otherwise there is nothing
  // to remove.
  if (filtered) {
    clear_ = new Button(QStringLiteral("grid-filter-clear"), ButtonVariant::Ghost);
    clear_->set_label(QStringLiteral("Limpar"));
    clear_->on_click([this] {
      if (handlers_.clear) handlers_.clear();
    });
    buttons->addWidget(clear_);
  }
  apply_ = new Button(QStringLiteral("grid-filter-apply"), ButtonVariant::Accent);
  apply_->set_label(QStringLiteral("Filtrar")).set_icon(Icon::Filter);
  apply_->on_click([this] {
    // The text is read at the moment of the click and passed on unchanged, even when empty.
    if (handlers_.commit) handlers_.commit(field_->text());
  });
  buttons->addWidget(apply_);
  box->addLayout(buttons);
  connect(field_, &TextField::input_event, this, [this](TextInputEvent e) {
    // Filtering happens on commit only; typing changes nothing yet.
    if (e.kind == TextInputEvent::Kind::Submitted && handlers_.commit)
      handlers_.commit(field_->text());
    else if (e.kind == TextInputEvent::Kind::Cancelled && handlers_.close) handlers_.close();
  });
  show_overlay();
  // Focus comes once the overlay is shown, so the user can type at once.
  field_->focus();
}

// Finds the label by the object name set in the constructor; the two strings must stay equal, or
// this returns an empty string.
QString HeaderFilterPopupView::title() const {
  const auto* label = panel_->findChild<QLabel*>(QStringLiteral("grid-filter-title"));
  return label ? label->text() : QString();
}

void HeaderFilterPopupView::place(const QSize& window_size) {
  setGeometry(QRect(QPoint(0, 0), window_size));
  // The height depends on how the title wraps, so the panel is sized before its height is used
  // below.
  panel_->adjustSize();
  QPoint at = anchor_ + QPoint(-12, 14);
  // Keeps the panel 8 px inside the window. With a panel 300 wide in a window of 800, an anchor at
  // x = 790 gives 778, pulled back to 492. The inner max keeps the upper bound from dropping below
  // the lower, which std::clamp requires; a window too small pins the panel at 8.
  at.setX(std::clamp(at.x(), kMargin,
                     std::max(kMargin, window_size.width() - panel_->width() - kMargin)));
  at.setY(std::clamp(at.y(), kMargin,
                     std::max(kMargin, window_size.height() - panel_->height() - kMargin)));
  panel_->move(at);
}

void HeaderFilterPopupView::mousePressEvent(QMouseEvent* event) {
  // The overlay covers the window, so any press that reaches it is outside the panel.
  event->accept();
  if (handlers_.close) handlers_.close();
}

}  // namespace tavoln::ui
