// The users tab's chips, flow row and tab buttons.
#include "screens/users_view/editor_parts.h"

#include <algorithm>

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "components/ui/style.h"

namespace tavoln::ui {

namespace {
constexpr const char* kRetired = "tavoln-retired";

bool retired(const QWidget* w, const QWidget* root) {
  for (; w && w != root; w = w->parentWidget())
    if (w->property(kRetired).toBool()) return true;
  return false;
}
}  // namespace

void retire_widget(QWidget* w) {
  if (!w) return;
  w->hide();
  // It stays in the tree until deleted; a name lookup for the focus passes over it.
  w->setProperty(kRetired, true);
  w->deleteLater();
}

QString focused_name_within(std::initializer_list<const QWidget*> parts) {
  QWidget* f = QApplication::focusWidget();
  if (!f) return {};
  for (const QWidget* part : parts)
    if (part && (part == f || part->isAncestorOf(f))) return f->objectName();
  return {};
}

void refocus_by_name(QWidget* root, const QString& name) {
  if (name.isEmpty()) return;
  for (QWidget* w : root->findChildren<QWidget*>(name))
    if (!retired(w, root)) {
      w->setFocus();
      return;
    }
}

ChipFlow::ChipFlow(int gap, QWidget* parent) : QWidget(parent), gap_(gap) {
  QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
  p.setHeightForWidth(true);
  setSizePolicy(p);
}

void ChipFlow::add(QWidget* w) {
  w->setParent(this);
  items_.push_back(w);
  updateGeometry();
}

QSize ChipFlow::sizeHint() const {
  int w = 0, h = 0;
  for (QWidget* i : items_) {
    w += i->sizeHint().width() + (w ? gap_ : 0);
    h = std::max(h, i->sizeHint().height());
  }
  return {w, h};
}

QSize ChipFlow::minimumSizeHint() const {
  int w = 0;
  for (QWidget* i : items_) w = std::max(w, i->sizeHint().width());
  return {std::min(w, 120), 0};
}

void ChipFlow::resizeEvent(QResizeEvent*) { arrange(width(), true); }

int ChipFlow::arrange(int width, bool place) const {
  int x = 0, y = 0, line = 0;
  for (QWidget* i : items_) {
    const QSize s = i->sizeHint();
    if (x > 0 && x + s.width() > width) {
      x = 0;
      y += line + gap_;
      line = 0;
    }
    if (place) i->setGeometry(x, y, std::min(s.width(), std::max(width, 1)), s.height());
    x += s.width() + gap_;
    line = std::max(line, s.height());
  }
  return y + line;
}

KeyClickable::KeyClickable(bool enabled, QWidget* parent)
    : ClickableWidget(parent), enabled_(enabled) {
  if (!enabled) return;
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
}

void KeyClickable::keyPressEvent(QKeyEvent* event) {
  if (enabled_ && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
                   event->key() == Qt::Key_Enter)) {
    emit clicked();
    return;
  }
  ClickableWidget::keyPressEvent(event);
}

void KeyClickable::mouseReleaseEvent(QMouseEvent* event) {
  if (enabled_) ClickableWidget::mouseReleaseEvent(event);
}

void KeyClickable::focusInEvent(QFocusEvent* event) {
  ClickableWidget::focusInEvent(event);
  update();
}

void KeyClickable::focusOutEvent(QFocusEvent* event) {
  ClickableWidget::focusOutEvent(event);
  update();
}

void KeyClickable::paint_focus(QPainter& p, const QRectF& r, qreal radius) const {
  if (!hasFocus()) return;
  p.setPen(QPen(color(slot::focus_ring), 2));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius, radius);
}

GroupChip::GroupChip(const QString& id, const QString& name, bool member, bool enabled,
                     QWidget* parent)
    : KeyClickable(enabled, parent), name_(name), member_(member) {
  setObjectName(id);
  setFixedHeight(26);
}

QSize GroupChip::sizeHint() const {
  const int text = QFontMetrics(ui_font(11.5)).horizontalAdvance(name_);
  return {10 + (member_ ? 11 + 5 : 0) + text + 10, 26};
}

void GroupChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal radius = r.height() / 2;
  if (member_) paint_panel(p, r, radius, color(slot::accent_soft), color(slot::accent));
  else
    paint_panel(p, r, radius, hovered() && clickable() ? hover_tint() : QColor(Qt::transparent),
                color(slot::border_strong));
  int x = 10;
  if (member_) {
    paint_icon(p, QRectF(x, (height() - 11) / 2.0, 11, 11), Icon::Check, 11, color(slot::accent));
    x += 11 + 5;
  }
  const QFont f = ui_font(11.5);
  p.setFont(f);
  p.setPen(color(member_ ? slot::text_primary : slot::text_secondary));
  const int room = std::max(0, width() - x - 10);
  p.drawText(QRect(x, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(f).elidedText(name_, Qt::ElideRight, room));
  paint_focus(p, r, radius);
}

EditorTabButton::EditorTabButton(const QString& id, bool active, Icon icon, const QString& label,
                                 bool dirty, QWidget* parent)
    : KeyClickable(true, parent), active_(active), icon_(icon), label_(label), dirty_(dirty) {
  setObjectName(id);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

QSize EditorTabButton::sizeHint() const {
  const int text = QFontMetrics(ui_font(13, QFont::Medium)).horizontalAdvance(label_);
  return {12 + 14 + 7 + text + (dirty_ ? 7 + 6 : 0) + 12, 40};
}

void EditorTabButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  int x = 12;
  paint_icon(p, QRectF(x, (height() - 14) / 2.0, 14, 14), icon_, 14,
             color(active_ ? slot::accent : slot::text_muted));
  x += 14 + 7;
  const QFont f = ui_font(13, QFont::Medium);
  const int text = QFontMetrics(f).horizontalAdvance(label_);
  p.setFont(f);
  p.setPen(color(active_ ? slot::text_primary : slot::text_secondary));
  p.drawText(QRect(x, 0, text + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, label_);
  x += text + 7;
  if (dirty_) {
    p.setPen(Qt::NoPen);
    p.setBrush(color(slot::accent));
    p.drawEllipse(QRectF(x, (height() - 6) / 2.0, 6, 6));
  }
  if (active_) p.fillRect(QRect(0, height() - 2, width(), 2), color(slot::accent));
  paint_focus(p, QRectF(rect()).adjusted(2, 4, -2, -4), 5);
}

bool EditorTabButton::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && dirty_) {
    auto* help = static_cast<QHelpEvent*>(event);
    QToolTip::showText(help->globalPos(), QStringLiteral("Tem alterações não gravadas"), this);
    return true;
  }
  return KeyClickable::event(event);
}

}  // namespace tavoln::ui
