// The painted rows and section headers of the home sidebar.
#include "screens/home/home_rows.h"

#include <variant>

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "components/ui/clickable.h"
#include "components/ui/style.h"

namespace tavoln::ui {

// Paints the sidebar's rows and section headers by hand and turns mouse, key and focus events into
// a few signals. A ConnectionRow takes its RowLook once, at construction; after that just its
// hover, press and focus state and the contents of its slot change. update_slot brings the action
// slot in line with that state and asks for a repaint, and paintEvent gives the text whatever
// width the slot leaves. Mouse and keyboard both end in clicked(1) or clicked(2), so the listener
// need not tell them apart. The colour helpers pick a theme role, which the rows resolve while
// painting.
ThemeRole engine_role(FormKind engine) {
  switch (engine) {
    case FormKind::Postgres: return ThemeRole::Postgres;
    case FormKind::Mysql: return ThemeRole::Mysql;
    case FormKind::Redis: return ThemeRole::Redis;
    case FormKind::Sqlite: break;
  }
  return ThemeRole::Sqlite;
}

QColor engine_color(FormKind engine) { return color(engine_role(engine)); }

// Default has no paint of its own: it breaks out of the switch and takes the engine's colour, so a
// Redis connection left at Default is drawn in ThemeRole::Redis. A value outside the enumerators
// ends there too.
QColor connection_color(ConnectionColor c, FormKind engine) {
  switch (c) {
    case ConnectionColor::Default: break;
    case ConnectionColor::Green: return color(ThemeRole::TagGreen);
    case ConnectionColor::Teal: return color(ThemeRole::TagTeal);
    case ConnectionColor::Yellow: return color(ThemeRole::TagYellow);
    case ConnectionColor::Orange: return color(ThemeRole::TagOrange);
    case ConnectionColor::Red: return color(ThemeRole::TagRed);
    case ConnectionColor::Pink: return color(ThemeRole::TagPink);
    case ConnectionColor::Purple: return color(ThemeRole::TagPurple);
    case ConnectionColor::Gray: return color(ThemeRole::TagGray);
  }
  return engine_color(engine);
}

// The variant's index serves as the enum value, so the alternatives of DbTarget must stand in the
// same order as the enumerators of FormKind. Reordering one of them alone still compiles and gives
// rows the wrong engine.
FormKind target_kind(const DbTarget& target) { return static_cast<FormKind>(target.index()); }

namespace {

// paintEvent ends the text at the same 4 pixels from the right edge while the slot is hidden, so
// the two values belong together.
constexpr int kSlotRight = 4;

}  // namespace

namespace {

// Lies over its owner, lets the pointer through and shows only while the owner has the focus.
class FocusRingOverlay : public QWidget {
 public:
  explicit FocusRingOverlay(QWidget* owner) : QWidget(owner), owner_(owner) {
    setObjectName(owner->objectName() + QStringLiteral("-focus-ring"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // Filtering the owner's events tells the overlay of focus and size changes without any code in
    // the owner. An owner that already has the focus shows no ring until its next FocusIn.
    owner->installEventFilter(this);
    hide();
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::FocusIn:
        setGeometry(owner_->rect());
        // Children added to the owner after the overlay would lie above it, so it is raised at
        // each showing.
        raise();
        show();
        break;
      case QEvent::FocusOut: hide(); break;
      case QEvent::Resize: setGeometry(owner_->rect()); break;
      default: break;
    }
    // False lets the owner handle the event as usual; the filter just watches.
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paint_focus_ring(p, QRectF(rect()), 6);
  }

 private:
  QWidget* owner_;
};

}  // namespace

// The overlay is a child of `container` and is deleted with it, so nobody keeps the pointer.
void ring_when_focused(QWidget* container) { new FocusRingOverlay(container); }

bool press_focused_control(const QWidget* scope) {
  QWidget* focus = QApplication::focusWidget();
  // isAncestorOf is false for the widget itself: with the focus on `scope` nothing is pressed and
  // the caller goes on with its own default.
  if (!focus || !scope->isAncestorOf(focus)) return false;
  if (auto* button = qobject_cast<QAbstractButton*>(focus)) {
    button->click();
    return true;
  }
  if (auto* control = qobject_cast<ClickableWidget*>(focus);
      control && control->keyboard_clicks()) {
    control->click();
    return true;
  }
  if (auto* row = qobject_cast<ConnectionRow*>(focus)) {
    row->open();
    return true;
  }
  return false;
}

ConnectionRow::ConnectionRow(RowLook look, QWidget* parent)
    : QWidget(parent), look_(std::move(look)) {
  // HomeScreen remembers a focused row by this name, since the widget itself does not outlive a
  // rebuild of the sidebar.
  setObjectName(look_.id);
  // Always a whole row tall: a long list scrolls rather than squeezing its rows.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::StrongFocus);
  setToolTip(look_.subtitle.isEmpty() ? QString()
                                      : look_.title + QLatin1Char('\n') + look_.subtitle);
  slot_ = new QWidget(this);
  slot_layout_ = new QHBoxLayout(slot_);
  slot_layout_->setContentsMargins(0, 0, 0, 0);
  slot_layout_->setSpacing(2);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, kSlotRight, 0);
  row->addStretch(1);
  row->addWidget(slot_, 0, Qt::AlignVCenter);
  slot_->hide();
}

ConnectionRow::~ConnectionRow() = default;

// The shaped line is kept per font, not per text. That holds because look_ does not change after
// construction; code that alters a title would also have to drop the layout. The colour is not
// part of it: the pen set by the caller applies to a kept line too. A text 180 wide is drawn from
// the layout in a box of 200; once the slot cuts the box to 170, it is elided instead.
void ConnectionRow::draw_line(QPainter& p, ShapedLine& shaped, const QString& text,
                              const QFont& font, const QRect& box) {
  if (!shaped.layout || shaped.font != font) {
    shaped.font = font;
    shaped.layout = std::make_unique<QTextLayout>(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    shaped.layout->setTextOption(option);
    shaped.layout->beginLayout();
    QTextLine line = shaped.layout->createLine();
    // Asking for as many columns as the text has characters puts the whole text on one line, so
    // the natural width is that of the full text.
    if (line.isValid()) line.setNumColumns(static_cast<int>(text.size()));
    shaped.layout->endLayout();
    shaped.width = line.isValid() ? line.naturalTextWidth() : 0;
  }
  // The line count guards lineAt(0): a failed shaping leaves a width of 0, which would pass the
  // first test.
  if (shaped.width <= box.width() && shaped.layout->lineCount() == 1) {
    const qreal line_height = shaped.layout->lineAt(0).height();
    shaped.layout->draw(&p, QPointF(box.left(), box.top() + (box.height() - line_height) / 2));
    return;
  }
  p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(font).elidedText(text, Qt::ElideRight, box.width()));
}

void ConnectionRow::add_action(QWidget* w) {
  slot_layout_->addWidget(w);
  // The slot stays while the keyboard is in it, and goes with the focus.
  w->installEventFilter(this);
  update_slot();
}

bool ConnectionRow::focus_within() const {
  const QWidget* focus = QApplication::focusWidget();
  // Qt has already moved focusWidget() on when it sends FocusOut, so a Tab from the row into its
  // slot counts as inside and the slot does not vanish under the focus.
  return focus && (focus == this || slot_->isAncestorOf(focus));
}

void ConnectionRow::request_menu() { emit menu_requested(mapTo(window(), QPoint(0, height()))); }

bool ConnectionRow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) update_slot();
  return QWidget::eventFilter(watched, event);
}

void ConnectionRow::set_actions_always_visible(bool always) {
  always_visible_ = always;
  update_slot();
}

// isVisibleTo gives the slot's own state even while the row is not on screen, where isVisible
// would be false.
bool ConnectionRow::actions_visible() const { return slot_->isVisibleTo(this); }

void ConnectionRow::update_slot() {
  // A row without actions keeps its slot hidden whatever the state, so its text keeps the full
  // width.
  slot_->setVisible(slot_layout_->count() > 0 && (always_visible_ || hovered_ || focus_within()));
  update();
}

QSize ConnectionRow::sizeHint() const { return {240, kHeight}; }

void ConnectionRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect());
  if (look_.selected || hovered_) {
    QPainterPath path;
    path.addRoundedRect(box, 6, 6);
    p.fillPath(path, look_.selected ? color(ThemeRole::AccentSoft) : hover_tint());
  }
  const QColor badge = connection_color(look_.color, look_.engine);
  if (look_.color != ConnectionColor::Default) {
    QPainterPath stripe;
    stripe.addRoundedRect(QRectF(2, 9, 3, box.height() - 18), 1.5, 1.5);
    p.fillPath(stripe, badge);
  }
  paint_icon(p, QRectF(10, (box.height() - 16) / 2, 16, 16), Icon::Database, 16, badge);
  const int left = 10 + 16 + 10;
  int right = width() - 4;
  // In a row 240 wide the text runs from 36 to 236, which is 200 pixels. A slot 24 wide starts at
  // 240 - 4 - 24 = 212, so the text then ends at 206 and has 170.
  if (slot_->isVisible()) right = slot_->geometry().left() - 6;
  const int text_width = std::max(0, right - left);
  QFont title_font = ui_font(13);
  QFont sub_font = ui_font(11);
  const QFontMetrics tm(title_font);
  const QFontMetrics sm(sub_font);
  const int total = tm.height() + sm.height();
  const int top = (height() - total) / 2;
  // The texts are shaped at their first showing and kept: a hover repaints without shaping.
  p.setFont(title_font);
  p.setPen(look_.bright ? color(ThemeRole::Text) : color(ThemeRole::MutedText));
  draw_line(p, title_line_, look_.title, title_font, QRect(left, top, text_width, tm.height()));
  p.setFont(sub_font);
  p.setPen(color(ThemeRole::MutedText));
  draw_line(p, subtitle_line_, look_.subtitle, sub_font,
            QRect(left, top + tm.height(), text_width, sm.height()));
  if (hasFocus()) paint_focus_ring(p, box, 6);
}

void ConnectionRow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    emit menu_requested(mapTo(window(), event->position().toPoint()));
    return;
  }
  if (event->button() == Qt::LeftButton) pressed_ = true;
}

void ConnectionRow::mouseReleaseEvent(QMouseEvent* event) {
  // A double click arrives as press, release, double click, release. The second press goes to
  // mouseDoubleClickEvent and leaves pressed_ false, so the last release sends nothing and the
  // listener gets 1, then 2.
  if (event->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  // Dragging off the row before letting go cancels the click.
  if (rect().contains(event->position().toPoint())) emit clicked(1);
}

void ConnectionRow::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit clicked(2);
}

void ConnectionRow::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update_slot();
}

void ConnectionRow::leaveEvent(QEvent*) {
  hovered_ = false;
  update_slot();
}

void ConnectionRow::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Menu || (key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
    event->accept();
    request_menu();
    return;
  }
  if (is_click_key(event)) {
    event->accept();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) open();
    else emit clicked(1);
    return;
  }
  // The base class ignores the key, which lets it travel on to the parent widget.
  QWidget::keyPressEvent(event);
}

void ConnectionRow::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update_slot();
}

void ConnectionRow::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update_slot();
}

SectionHeader::SectionHeader(const QString& key, const QString& title, Icon icon, std::size_t count,
                             bool collapsed, QWidget* trailing, QWidget* parent)
    : ClickableWidget(parent), title_(title), icon_(icon), count_(count), collapsed_(collapsed) {
  setObjectName(QStringLiteral("home-group-") + key);
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(30);
  take_keyboard_clicks();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 2, 0);
  row->addStretch(1);
  if (trailing) {
    row->addWidget(trailing, 0, Qt::AlignVCenter);
    // Without a trailing widget the width stays at its default of 24, so the count keeps that
    // distance from the edge.
    trailing_width_ = trailing->sizeHint().width();
  }
}

void SectionHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (hovered()) {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 5, 5);
    p.fillPath(path, hover_tint());
  }
  const QColor muted = color(ThemeRole::MutedText);
  const QColor text = hovered() ? color(ThemeRole::SecondaryText) : muted;
  int x = 4;
  const qreal mid = height() / 2.0;
  paint_icon(p, QRectF(x, mid - 6, 12, 12), collapsed_ ? Icon::ChevronRight : Icon::ChevronDown, 12,
             muted);
  x += 12 + 6;
  paint_icon(p, QRectF(x, mid - 6, 12, 12), icon_, 12, muted);
  x += 12 + 6;
  QFont f = ui_font(11, QFont::DemiBold);
  p.setFont(f);
  p.setPen(text);
  const QFontMetrics fm(f);
  const QString count = QString::number(count_);
  const int count_w = fm.horizontalAdvance(count);
  // The line is laid out from both ends: the count is placed first and the title gets the rest. At
  // a width of 240 with 24 for the trailing widget, right is 208; a count 14 wide leaves the title
  // 208 - 14 - 6 - 40 = 148.
  const int right = width() - 2 - trailing_width_ - 6;
  const int title_w = std::max(0, right - count_w - 6 - x);
  p.drawText(QRect(x, 0, title_w, height()), Qt::AlignLeft | Qt::AlignVCenter,
             fm.elidedText(title_.toUpper(), Qt::ElideRight, title_w));
  p.drawText(QRect(right - count_w, 0, count_w, height()), Qt::AlignRight | Qt::AlignVCenter,
             count);
  paint_focus(p, QRectF(rect()), 5);
}

}  // namespace tavoln::ui
