// The connection form's painted controls.
#include "screens/home/form_widgets.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "components/ui/builders.h"
#include "components/ui/style.h"
#include "screens/home/home_rows.h"

namespace tavoln::ui {

QString engine_name(FormKind kind) {
  switch (kind) {
    case FormKind::Postgres: return QStringLiteral("PostgreSQL");
    case FormKind::Mysql: return QStringLiteral("MySQL");
    case FormKind::Redis: return QStringLiteral("Redis");
    case FormKind::Sqlite: break;
  }
  return QStringLiteral("SQLite");
}

// --- FlowLayout ---------------------------------------------------------------------------

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), spacing_(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  for (QLayoutItem* item : items_) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* FlowLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  return item;
}

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  return size;
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
  int x = rect.x();
  int y = rect.y();
  int line = 0;
  for (QLayoutItem* item : items_) {
    if (item->widget() && item->widget()->isHidden()) continue;
    const QSize hint = item->sizeHint();
    if (x > rect.x() && x + hint.width() > rect.right() + 1) {
      x = rect.x();
      y += line + spacing_;
      line = 0;
    }
    if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
    x += hint.width() + spacing_;
    line = std::max(line, hint.height());
  }
  return y + line - rect.y();
}

// --- Clickable ----------------------------------------------------------------------------

Clickable::Clickable(const QString& id, QWidget* parent) : ClickableWidget(parent) {
  setObjectName(id);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  connect(this, &ClickableWidget::clicked, this, &Clickable::click);
}

void Clickable::click() {
  if (handler_) handler_();
}

void Clickable::keyPressEvent(QKeyEvent* event) {
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (plain && !event->isAutoRepeat() &&
      (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
       event->key() == Qt::Key_Enter || event->key() == Qt::Key_Select)) {
    click();
    event->accept();
    return;
  }
  ClickableWidget::keyPressEvent(event);
}

void Clickable::focusInEvent(QFocusEvent* event) {
  update();
  ClickableWidget::focusInEvent(event);
}

void Clickable::focusOutEvent(QFocusEvent* event) {
  update();
  ClickableWidget::focusOutEvent(event);
}

void Clickable::paint_focus_mark(QPainter& p, const QRectF& box, qreal radius) const {
  if (!hasFocus()) return;
  p.save();
  p.setPen(QPen(color(slot::focus_ring), 2));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  p.restore();
}

// --- EngineCard ---------------------------------------------------------------------------

namespace {

QString card_id(FormKind kind) {
  switch (kind) {
    case FormKind::Postgres: return QStringLiteral("kind-postgres");
    case FormKind::Mysql: return QStringLiteral("kind-mysql");
    case FormKind::Redis: return QStringLiteral("kind-redis");
    case FormKind::Sqlite: break;
  }
  return QStringLiteral("kind-sqlite");
}

QString card_description(FormKind kind) {
  switch (kind) {
    case FormKind::Postgres: return QStringLiteral("Um servidor, direto ou por túnel SSH");
    case FormKind::Mysql: return QStringLiteral("Servidor MySQL ou MariaDB");
    case FormKind::Redis: return QStringLiteral("Chave-valor: Redis, Valkey e compatíveis");
    case FormKind::Sqlite: break;
  }
  return QStringLiteral("Um arquivo .db no seu computador");
}

// Paints one icon in a fixed box.
class IconBox : public QWidget {
 public:
  IconBox(Icon icon, int size, std::function<QColor()> tint)
      : icon_(icon), size_(size), tint_(std::move(tint)) {
    setFixedSize(size, size);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paint_icon(p, QRectF(rect()), icon_, size_, tint_());
  }

 private:
  Icon icon_;
  int size_;
  std::function<QColor()> tint_;
};

}  // namespace

EngineCard::EngineCard(FormKind kind, QWidget* parent)
    : Clickable(card_id(kind), parent), kind_(kind) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 16, 16, 16);
  col->setSpacing(10);
  col->addWidget(new IconBox(Icon::Database, 20, [kind] { return engine_color(kind); }));
  col->addWidget(new ThemedLabel(engine_name(kind), slot::text_primary, 13, QFont::Medium));
  QLabel* hint = hint_text(card_description(kind));
  hint->setWordWrap(true);
  col->addWidget(hint);
  col->addStretch(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void EngineCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  paint_panel(p, box, 8, color(slot::bg_surface),
              hovered() ? color(slot::accent) : color(slot::border));
  if (hovered()) {
    QPainterPath path;
    path.addRoundedRect(box, 8, 8);
    p.fillPath(path, hover_tint());
  }
  paint_focus_mark(p, box, 8);
}

// --- EngineBadge --------------------------------------------------------------------------

EngineBadge::EngineBadge(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("engine-badge"));
  setFixedHeight(24);
}

void EngineBadge::set_kind(FormKind kind) {
  kind_ = kind;
  setFixedWidth(sizeHint().width());
  update();
}

QSize EngineBadge::sizeHint() const {
  return {9 + 13 + 6 + QFontMetrics(ui_font(12)).horizontalAdvance(engine_name(kind_)) + 9, 24};
}

void EngineBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  paint_panel(p, box, box.height() / 2, color(slot::bg_surface), color(slot::border_strong));
  paint_icon(p, QRectF(9, 5.5, 13, 13), Icon::Database, 13, engine_color(kind_));
  p.setFont(ui_font(12));
  p.setPen(color(slot::text_muted));
  p.drawText(QRect(9 + 13 + 6, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
             engine_name(kind_));
}

// --- Pill ---------------------------------------------------------------------------------

Pill::Pill(const QString& id, const QString& label, QWidget* parent)
    : Clickable(id, parent), label_(label) {
  setFixedSize(sizeHint());
}

void Pill::set_selected(bool selected) {
  selected_ = selected;
  update();
}

void Pill::set_label(const QString& label) {
  if (label == label_) return;
  label_ = label;
  setFixedSize(sizeHint());
  update();
}

QSize Pill::sizeHint() const {
  return {10 + QFontMetrics(ui_font(11.5)).horizontalAdvance(label_) + 10 + 2, 26};
}

void Pill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal r = box.height() / 2;
  if (selected_) {
    paint_panel(p, box, r, color(slot::accent_soft), color(slot::accent));
  } else {
    paint_panel(p, box, r, hovered() ? hover_tint() : QColor(Qt::transparent),
                color(slot::border_strong));
  }
  p.setFont(ui_font(11.5));
  p.setPen(selected_ ? color(slot::text_primary) : color(slot::text_secondary));
  p.drawText(rect(), Qt::AlignCenter, label_);
  paint_focus_mark(p, box, r);
}

// --- ToggleRow ----------------------------------------------------------------------------

namespace {

// Room round the switch or box for the row's focus mark.
constexpr int kMark = 3;

class ToggleControl : public Clickable {
 public:
  ToggleControl(const QString& id, ToggleRow::Look look, const bool* on)
      : Clickable(id), look_(look), on_(on) {
    // The row is the Tab stop; its focus mark is drawn here, round the control.
    setFocusPolicy(Qt::NoFocus);
    if (look == ToggleRow::Look::Switch) setFixedSize(32 + 2 * kMark, 18 + 2 * kMark);
    else setFixedSize(16 + 2 * kMark, 16 + 2 * kMark);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = QRectF(rect());
    const QRectF box = outer.adjusted(kMark + 0.5, kMark + 0.5, -kMark - 0.5, -kMark - 0.5);
    const bool on = *on_;
    const QColor border = hovered() ? color(slot::accent_hover)
                          : on      ? color(slot::accent)
                                    : color(slot::border_strong);
    if (look_ == ToggleRow::Look::Switch) {
      paint_panel(p, box, box.height() / 2, on ? color(slot::accent) : color(slot::bg_input),
                  border);
      const qreal knob = 12;
      const qreal x = on ? width() - kMark - 3 - knob : kMark + 3;
      p.setPen(Qt::NoPen);
      p.setBrush(on ? color(slot::text_on_accent) : color(slot::text_muted));
      p.drawEllipse(QRectF(x, (height() - knob) / 2, knob, knob));
    } else {
      paint_panel(p, box, 4, on ? color(slot::accent) : color(slot::bg_input), border);
      if (on) {
        paint_icon(p, QRectF(kMark + 2, kMark + 2, 12, 12), Icon::Check, 12,
                   color(slot::text_on_accent));
      }
    }
    if (parentWidget() && parentWidget()->hasFocus()) {
      p.setPen(QPen(color(slot::focus_ring), 2));
      p.setBrush(Qt::NoBrush);
      const qreal radius = look_ == ToggleRow::Look::Switch ? outer.height() / 2 : 6;
      p.drawRoundedRect(outer.adjusted(1, 1, -1, -1), radius, radius);
    }
  }

 private:
  ToggleRow::Look look_;
  const bool* on_;
};

}  // namespace

ToggleRow::ToggleRow(const QString& id, Look look, const QString& label, QWidget* hint,
                     QWidget* parent)
    : Clickable(id, parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  auto* control = new ToggleControl(
      id + (look == Look::Switch ? QStringLiteral("-switch") : QStringLiteral("-box")), look, &on_);
  control_ = control;
  // The control flips once and the row does not see the click.
  control->on_click([this] { click(); });
  auto* text = new ThemedLabel(label, slot::text_primary, 13);
  if (hint) {
    row->addWidget(control, 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    col->addWidget(text);
    col->addWidget(hint);
    row->addLayout(col, 1);
  } else {
    row->addWidget(control, 0, Qt::AlignVCenter);
    row->addWidget(text, 1);
  }
}

void ToggleRow::set_on(bool on) {
  on_ = on;
  control_->update();
}

void ToggleRow::focusInEvent(QFocusEvent* event) {
  control_->update();
  Clickable::focusInEvent(event);
}

void ToggleRow::focusOutEvent(QFocusEvent* event) {
  control_->update();
  Clickable::focusOutEvent(event);
}

// --- ColorSwatch --------------------------------------------------------------------------

namespace {

QString color_tooltip(ConnectionColor c) {
  switch (c) {
    case ConnectionColor::Green: return QStringLiteral("Verde");
    case ConnectionColor::Teal: return QStringLiteral("Turquesa");
    case ConnectionColor::Yellow: return QStringLiteral("Amarelo");
    case ConnectionColor::Orange: return QStringLiteral("Laranja");
    case ConnectionColor::Red: return QStringLiteral("Vermelho");
    case ConnectionColor::Pink: return QStringLiteral("Rosa");
    case ConnectionColor::Purple: return QStringLiteral("Roxo");
    case ConnectionColor::Gray: return QStringLiteral("Cinza");
    case ConnectionColor::Default: break;
  }
  return QStringLiteral("Azul (padrão)");
}

}  // namespace

ColorSwatch::ColorSwatch(ConnectionColor c, QWidget* parent)
    : Clickable(QStringLiteral("connection-color") + QString::number(static_cast<int>(c)), parent),
      color_(c) {
  setFixedSize(24, 24);
  setToolTip(color_tooltip(c));
}

void ColorSwatch::set_state(bool selected, FormKind engine) {
  selected_ = selected;
  engine_ = engine;
  update();
}

void ColorSwatch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor fill = connection_color(color_, engine_);
  const QRectF ring = QRectF(rect()).adjusted(1, 1, -1, -1);
  if (hovered()) {
    p.setPen(Qt::NoPen);
    p.setBrush(hover_tint());
    p.drawEllipse(ring);
  }
  if (selected_) {
    p.setPen(QPen(fill, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawEllipse(QRectF(5, 5, 14, 14));
  if (hasFocus()) {
    p.setPen(QPen(color(slot::focus_ring), 1.5));
    p.setBrush(Qt::NoBrush);
    // Inside the selection ring, so both show on the chosen colour.
    p.drawEllipse(QRectF(rect()).adjusted(3, 3, -3, -3));
  }
}

// --- FormCard -----------------------------------------------------------------------------

FormCard::FormCard(const QString& id, QWidget* parent) : QWidget(parent) { setObjectName(id); }

void FormCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paint_panel(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, color(slot::bg_surface),
              color(slot::border));
}

}  // namespace tavoln::ui
