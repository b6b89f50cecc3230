// The import dialog's painted pieces.
#include "screens/import_dialog/import_widgets.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>

#include "components/ui/style.h"

namespace tavoln::ui {

// A missing fill paints as transparent and a missing border paints no line, so a box with neither
// is invisible.
DialogBox::DialogBox(std::optional<ThemeRole> fill, std::optional<ThemeRole> border, qreal radius,
                     Edge edge, QWidget* parent)
    : QWidget(parent), fill_(fill), border_(border), radius_(radius), edge_(edge) {}

void DialogBox::set_fill(std::optional<ThemeRole> fill) {
  fill_ = fill;
  update();
}

void DialogBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor fill = fill_ ? color(*fill_) : QColor(Qt::transparent);
  // A border on all sides is handed to paint_panel() together with the fill and ends here. The
  // code below is left with two cases: no border at all, or a line on a single edge.
  if (edge_ == Edge::All && border_) {
    paint_panel(p, QRectF(rect()), radius_, fill, color(*border_));
    return;
  }
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(rect()), radius_, radius_);
  if (!border_) return;
  const QColor line = color(*border_);
  // The line is painted after the fill, one pixel inside the widget. In a box 40 high, the bottom
  // line covers y = 39; at y = 40 it would be clipped away.
  switch (edge_) {
    case Edge::Bottom: p.fillRect(QRect(0, height() - 1, width(), 1), line); break;
    case Edge::Right: p.fillRect(QRect(width() - 1, 0, 1, height()), line); break;
    case Edge::Top: p.fillRect(QRect(0, 0, width(), 1), line); break;
    case Edge::All: break;
  }
}

ListRow::ListRow(const QString& id, std::optional<ThemeRole> selected_fill, QWidget* parent)
    : ClickableWidget(parent), selected_fill_(selected_fill) {
  setObjectName(id);
  setFixedHeight(28);
  setCursor(Qt::PointingHandCursor);
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(8, 0, 8, 0);
  row_->setSpacing(10);
}

// Selection wins over hover, so a selected row looks the same with or without the pointer on it.
std::optional<ThemeRole> ListRow::fill() const {
  if (selected_fill_) return selected_fill_;
  if (hovered()) return ThemeRole::HoverOverlay;
  return std::nullopt;
}

void ListRow::paintEvent(QPaintEvent*) {
  const auto f = fill();
  if (!f) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color(*f));
  p.drawRoundedRect(QRectF(rect()), 5, 5);
}

QWidget* holder(QBoxLayout* layout, int gap, QMargins margins) {
  auto* w = new QWidget;
  // The widget takes ownership of the layout, but has no parent itself: the caller must place it
  // in a layout or give it one.
  w->setLayout(layout);
  layout->setContentsMargins(margins);
  layout->setSpacing(gap);
  return w;
}

ThemedLabel* wrapped_text(const QString& text, ThemeRole role, qreal size) {
  auto* l = new ThemedLabel(text, role, size);
  l->setWordWrap(true);
  return l;
}

void set_opacity(QWidget* widget, qreal opacity) {
  auto* effect = new QGraphicsOpacityEffect(widget);
  effect->setOpacity(opacity);
  // The widget owns its effect and deletes the one it had, so a second call replaces the opacity
  // instead of multiplying it.
  widget->setGraphicsEffect(effect);
}

}  // namespace tavoln::ui
