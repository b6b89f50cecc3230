// The connection form's painted controls.
#include "screens/home/form_widgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "components/ui/builders.h"
#include "components/ui/check_box.h"
#include "components/ui/style.h"
#include "components/ui/switch.h"
#include "screens/home/home_rows.h"

namespace tavoln::ui {

// Paints the form's cards, badge, pills, toggle rows and swatches by hand. Each widget keeps a
// small state; its setters store it and ask for a repaint, and paintEvent reads it with the
// palette's current colours. The clickable ones go through make_control in their constructor for
// their object name, cursor and keyboard clicks. Nothing here changes a selected or on state in
// answer to a click: the owner listens for the click and calls the setter.
QString engine_name(FormKind kind) {
  switch (kind) {
    case FormKind::Postgres: return QStringLiteral("PostgreSQL");
    case FormKind::Mysql: return QStringLiteral("MySQL");
    case FormKind::Redis: return QStringLiteral("Redis");
    case FormKind::Sqlite: break;
  }
  return QStringLiteral("SQLite");
}

namespace {

// A Tab stop of the form in the kit's keyboard mode.
void make_control(ClickableWidget* w, const QString& id) {
  w->setObjectName(id);
  w->setCursor(Qt::PointingHandCursor);
  w->take_keyboard_clicks();
}

}  // namespace

// --- EngineCard ---------------------------------------------------------------------------

namespace {

// SQLite leaves the switch by break and shares the final return with any value the switch does not
// name. With no default label, compilers that check switches can point out an engine added to
// FormKind but not here.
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

}  // namespace

EngineCard::EngineCard(FormKind kind, QWidget* parent) : ClickableWidget(parent), kind_(kind) {
  make_control(this, card_id(kind));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 16, 16, 16);
  col->setSpacing(10);
  col->addWidget(new IconMark(Icon::Database, 20, engine_role(kind)));
  col->addWidget(new ThemedLabel(engine_name(kind), ThemeRole::Text, 13, QFont::Medium));
  QLabel* hint = hint_text(card_description(kind));
  // Unwrapped, the longest description would set the card's minimum width and stop a row of cards
  // from shrinking.
  hint->setWordWrap(true);
  col->addWidget(hint);
  // Takes the spare height, so mark, name and hint stay at the top when the card is taller than
  // its content.
  col->addStretch(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void EngineCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Half a pixel in from each edge, a 1 px outline runs along pixel centres and stays sharp; on
  // the bare rect, half of it would fall outside the widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  paint_panel(p, box, 8, color(ThemeRole::RaisedSurface),
              hovered() ? color(ThemeRole::Accent) : color(ThemeRole::Border));
  // The tint has to come after the panel, whose fill would cover it, and uses the same 8 px
  // corners so it does not spill past them.
  if (hovered()) {
    QPainterPath path;
    path.addRoundedRect(box, 8, 8);
    p.fillPath(path, hover_tint());
  }
  paint_focus(p, box, 8);
}

// --- EngineBadge --------------------------------------------------------------------------

EngineBadge::EngineBadge(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("engine-badge"));
  setFixedHeight(24);
}

// The kind is stored first because sizeHint measures its name. The explicit update covers the case
// where the new width equals the old one and no resize triggers a repaint.
void EngineBadge::set_kind(FormKind kind) {
  kind_ = kind;
  setFixedWidth(sizeHint().width());
  update();
}

QSize EngineBadge::sizeHint() const {
  // Left padding, icon, gap, text, right padding: 37 px plus the name's width. paintEvent places
  // the icon at 9 and the text at 28 from the same numbers and the same font size, so change both
  // together.
  return {9 + 13 + 6 + QFontMetrics(ui_font(12)).horizontalAdvance(engine_name(kind_)) + 9, 24};
}

void EngineBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  paint_panel(p, box, box.height() / 2, color(ThemeRole::RaisedSurface),
              color(ThemeRole::StrongBorder));
  // 5.5 centres the 13 px icon in the 24 px height: (24 - 13) / 2.
  paint_icon(p, QRectF(9, 5.5, 13, 13), Icon::Database, 13, engine_color(kind_));
  p.setFont(ui_font(12));
  p.setPen(color(ThemeRole::MutedText));
  p.drawText(QRect(9 + 13 + 6, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
             engine_name(kind_));
}

// --- Pill ---------------------------------------------------------------------------------

Pill::Pill(const QString& id, const QString& label, QWidget* parent)
    : ClickableWidget(parent), label_(label) {
  make_control(this, id);
  // Needs label_, which the initialiser list has already set; sizeHint called from here is Pill's
  // own.
  setFixedSize(sizeHint());
}

void Pill::set_selected(bool selected) {
  selected_ = selected;
  update();
}

void Pill::set_label(const QString& label) {
  // An unchanged label returns before setFixedSize, which spares the surrounding layout needless
  // work when labels are set again and again.
  if (label == label_) return;
  label_ = label;
  setFixedSize(sizeHint());
  update();
}

QSize Pill::sizeHint() const {
  // 10 px on each side of the text and 2 to spare: a label 40 px wide gives a pill of 62 by 26.
  // The font must match the one in paintEvent or the text may be cut.
  return {10 + QFontMetrics(ui_font(11.5)).horizontalAdvance(label_) + 10 + 2, 26};
}

void Pill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal r = box.height() / 2;
  // A selected pill looks the same hovered or not; only an unselected one shows the tint.
  if (selected_) {
    paint_panel(p, box, r, color(ThemeRole::AccentSoft), color(ThemeRole::Accent));
  } else {
    paint_panel(p, box, r, hovered() ? hover_tint() : QColor(Qt::transparent),
                color(ThemeRole::StrongBorder));
  }
  p.setFont(ui_font(11.5));
  p.setPen(selected_ ? color(ThemeRole::Text) : color(ThemeRole::SecondaryText));
  p.drawText(rect(), Qt::AlignCenter, label_);
  paint_focus(p, box, r);
}

// --- ToggleRow ----------------------------------------------------------------------------

namespace {

// Room round the switch or box for the row's focus ring.
constexpr int kMark = 3;

}  // namespace

ToggleRow::ToggleRow(const QString& id, Look look, const QString& label, QWidget* hint,
                     QWidget* parent)
    : ClickableWidget(parent) {
  make_control(this, id);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  const QString control_id =
      id + (look == Look::Switch ? QStringLiteral("-switch") : QStringLiteral("-box"));
  ClickableWidget* control = nullptr;
  // Exactly one of switch_ and box_ is set. The other stays null, which is how set_on and
  // paintEvent tell the two looks apart.
  if (look == Look::Switch) control = switch_ = new Switch(control_id, false);
  else control = box_ = new CheckBox(control_id, false);
  // The row is the Tab stop; its focus ring goes round the control.
  control->setFocusPolicy(Qt::NoFocus);
  control_ = control;
  // The control flips once and the row does not see the click.
  connect(control, &ClickableWidget::clicked, this, [this] { click(); });
  // The row has no margins of its own, so this holder keeps 3 px free round the control; without
  // it the focus ring would be clipped at the row's edge.
  auto* holder = new QWidget;
  auto* hl = new QHBoxLayout(holder);
  hl->setContentsMargins(kMark, kMark, kMark, kMark);
  hl->addWidget(control);
  auto* text = new ThemedLabel(label, ThemeRole::Text, 13);
  if (hint) {
    // With a hint below the label, the control lines up with the top of the text block instead of
    // its middle.
    row->addWidget(holder, 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    col->addWidget(text);
    col->addWidget(hint);
    row->addLayout(col, 1);
  } else {
    row->addWidget(holder, 0, Qt::AlignVCenter);
    row->addWidget(text, 1);
  }
}

// The only place on_ changes: after a click, on() reports the old value until the owner calls
// this.
void ToggleRow::set_on(bool on) {
  on_ = on;
  if (switch_) switch_->set_on(on);
  if (box_) box_->set_checked(on);
}

void ToggleRow::paintEvent(QPaintEvent*) {
  if (!hasFocus()) return;
  QPainter p(this);
  // The control's own position is relative to the holder, so it is mapped into the row's
  // coordinates, in which the painter draws.
  const QRectF box(control_->mapTo(this, QPoint(0, 0)), control_->size());
  const QRectF ring = box.adjusted(-kMark, -kMark, kMark, kMark);
  paint_focus(p, ring, switch_ ? ring.height() / 2 : 7);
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

ColorSwatch::ColorSwatch(ConnectionColor c, QWidget* parent) : ClickableWidget(parent), color_(c) {
  // The name ends in the enum's number, so value 3 gives "connection-color3"; reordering
  // ConnectionColor renames the swatches.
  make_control(this, QStringLiteral("connection-color") + QString::number(static_cast<int>(c)));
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
  // The 2 px pen is centred on this outline, so an inset of 1 makes the selection ring end exactly
  // at the widget's edge.
  const QRectF ring = QRectF(rect()).adjusted(1, 1, -1, -1);
  if (hovered()) {
    p.setPen(Qt::NoPen);
    p.setBrush(hover_tint());
    p.drawEllipse(ring);
  }
  if (selected_) {
    p.setPen(QPen(fill, 2));
    // Drops the hover brush set above, which would otherwise fill the ring a second time.
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  // A 14 px disc centred in 24. The selection ring ends 2 px in and the disc starts at 5, which
  // leaves the gap the focus ring uses.
  p.drawEllipse(QRectF(5, 5, 14, 14));
  // Inside the selection ring, so both show on the chosen colour.
  paint_focus(p, QRectF(rect()).adjusted(3, 3, -3, -3), 9);
}

// --- FormCard -----------------------------------------------------------------------------

FormCard::FormCard(const QString& id, QWidget* parent) : QWidget(parent) { setObjectName(id); }

void FormCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paint_panel(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, color(ThemeRole::RaisedSurface),
              color(ThemeRole::Border));
}

}  // namespace tavoln::ui
