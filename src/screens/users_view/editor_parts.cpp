// The users tab's chips, flow row and tab buttons.
#include "screens/users_view/editor_parts.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include "components/ui/style.h"

namespace tavoln::ui {

namespace {
// Two painted, clickable widgets and the helpers that keep keyboard focus and Tab order while an
// editor is torn down and built again. A rebuild notes the focused name, retires the old widgets,
// creates new ones, then restores the focus by that name and links the Tab chain. Both widget
// constructors go through take_key_clicks. Retired widgets stay in the tree until the event loop
// deletes them, so they carry this property and the lookups below skip them.
constexpr const char* kRetired = "tavoln-retired";

// Walks up the parents, so a child of a retired container counts as retired too. The walk stops
// before `root`, whose own mark is not looked at.
bool retired(const QWidget* w, const QWidget* root) {
  for (; w && w != root; w = w->parentWidget())
    if (w->property(kRetired).toBool()) return true;
  return false;
}
}  // namespace

void retire_widget(QWidget* w) {
  if (!w) return;
  // Hiding a focused widget makes Qt move the focus elsewhere, so focused_name_within has to run
  // before this.
  w->hide();
  // It stays in the tree until deleted; a name lookup for the focus passes over it.
  w->setProperty(kRetired, true);
  w->deleteLater();
}

QString focused_name_within(std::initializer_list<const QWidget*> parts) {
  QWidget* f = QApplication::focusWidget();
  if (!f) return {};
  // isAncestorOf is false for the widget itself, hence the separate comparison. A focused widget
  // without a name gives an empty string, which refocus_by_name ignores.
  for (const QWidget* part : parts)
    if (part && (part == f || part->isAncestorOf(f))) return f->objectName();
  return {};
}

void refocus_by_name(QWidget* root, const QString& name) {
  if (name.isEmpty()) return;
  // Old and new widgets of one name can exist side by side until the deletion runs; the first one
  // not retired gets the focus. With no match the focus stays where it is.
  for (QWidget* w : root->findChildren<QWidget*>(name))
    if (!retired(w, root)) {
      w->setFocus();
      return;
    }
}

// Links all parts into one chain: `previous` carries over, so the last stop of one part leads to
// the first of the next. With a null `first`, the first stop found starts the chain.
void chain_tab_order(QWidget* first, std::initializer_list<QWidget*> parts) {
  QWidget* previous = first;
  for (QWidget* part : parts) {
    if (!part) continue;
    std::vector<QWidget*> stops;
    // findChildren does not return the part itself, so it is added first, by its focus policy
    // alone.
    if (part->focusPolicy() & Qt::TabFocus) stops.push_back(part);
    // A widget with a focus proxy hands its focus to another widget, so it is no stop of its own.
    for (QWidget* w : part->findChildren<QWidget*>())
      if ((w->focusPolicy() & Qt::TabFocus) && !retired(w, part) && !w->focusProxy())
        stops.push_back(w);
    for (QWidget* w : stops) {
      if (previous) QWidget::setTabOrder(previous, w);
      previous = w;
    }
  }
}

void take_key_clicks(ClickableWidget* w, bool enabled) {
  w->take_keyboard_clicks();
  w->set_clickable(enabled);
  if (enabled) w->setCursor(Qt::PointingHandCursor);
}

namespace {

constexpr int kChipHeight = 26;
constexpr int kChipPadding = 10;
constexpr int kChipWrapPadding = 5;  // above and below a name of several lines
constexpr qreal kChipTextSize = 11.5;
// Shared by measuring and painting, so both break lines alike. Wrapping anywhere lets a long name
// without spaces break too.
constexpr int kChipTextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWrapAnywhere;

// The name's width in whole pixels, rounded up: an integer advance rounded down would leave
// the painter a fraction short, and it would elide.
int name_width(const QString& name) {
  return static_cast<int>(std::ceil(QFontMetricsF(ui_font(kChipTextSize)).horizontalAdvance(name)));
}

}  // namespace

GroupChip::GroupChip(const QString& id, const QString& name, bool member, bool enabled,
                     QWidget* parent)
    : ClickableWidget(parent), name_(name), member_(member) {
  take_key_clicks(this, enabled);
  setObjectName(id);
  setMinimumHeight(kChipHeight);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// The width that holds the name on one line. A member chip with a 60 px name asks for 26 + 60 + 1
// + 10 = 97.
QSize GroupChip::sizeHint() const {
  return {text_left() + name_width(name_) + 1 + kChipPadding, kChipHeight};
}

int GroupChip::wrapped_height(int room) const {
  // The huge height leaves the wrapping unbounded downwards; at least 1 px of width keeps the
  // rectangle valid when the padding takes all the room.
  const QRect r = QFontMetrics(ui_font(kChipTextSize))
                      .boundingRect(QRect(0, 0, std::max(1, room), 1 << 20), kChipTextFlags, name_);
  return r.height();
}

int GroupChip::heightForWidth(int width) const {
  if (width >= sizeHint().width()) return kChipHeight;
  const int room = width - text_left() - kChipPadding;
  // Two lines measuring 30 px give 30 + 10 = 40; one line of 15 gives 25 and is raised to 26.
  return std::max(kChipHeight, wrapped_height(room) + 2 * kChipWrapPadding);
}

QRect GroupChip::text_rect() const {
  return QRect(text_left(), 0, std::max(0, width() - text_left() - kChipPadding), height());
}

int GroupChip::text_lines() const {
  const int line = QFontMetrics(ui_font(kChipTextSize)).lineSpacing();
  // Half a line is added to round to the nearest count, as the measured height need not be an
  // exact multiple: 29 px at a spacing of 15 gives (29 + 7) / 15 = 2.
  return std::max(1, (wrapped_height(text_rect().width()) + line / 2) / line);
}

void GroupChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // A pill on one line; a name on several lines keeps the pill's end radius.
  const qreal radius = std::min(r.height(), qreal(kChipHeight)) / 2;
  if (member_) paint_panel(p, r, radius, color(ThemeRole::AccentSoft), color(ThemeRole::Accent));
  else
    paint_panel(p, r, radius, hovered() && clickable() ? hover_tint() : QColor(Qt::transparent),
                color(ThemeRole::StrongBorder));
  if (member_)
    paint_icon(p, QRectF(kChipPadding, (height() - 11) / 2.0, 11, 11), Icon::Check, 11,
               color(ThemeRole::Accent));
  p.setFont(ui_font(kChipTextSize));
  p.setPen(color(member_ ? ThemeRole::Text : ThemeRole::SecondaryText));
  p.drawText(text_rect(), kChipTextFlags, name_);
  paint_focus(p, r, radius);
}

EditorTabButton::EditorTabButton(const QString& id, bool active, Icon icon, const QString& label,
                                 bool dirty, QWidget* parent)
    : ClickableWidget(parent), active_(active), icon_(icon), label_(label), dirty_(dirty) {
  take_key_clicks(this, true);
  setObjectName(id);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

QSize EditorTabButton::sizeHint() const {
  const int text = QFontMetrics(ui_font(13, QFont::Medium)).horizontalAdvance(label_);
  // The same steps as in paintEvent, so change both together. A 50 px label needs 95, or 108 with
  // the dot, which is drawn from 90 to 96 and followed by 12 px of margin.
  return {12 + 14 + 7 + text + (dirty_ ? 7 + 6 : 0) + 12, 40};
}

void EditorTabButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  int x = 12;
  paint_icon(p, QRectF(x, (height() - 14) / 2.0, 14, 14), icon_, 14,
             color(active_ ? ThemeRole::Accent : ThemeRole::MutedText));
  x += 14 + 7;
  const QFont f = ui_font(13, QFont::Medium);
  const int text = QFontMetrics(f).horizontalAdvance(label_);
  p.setFont(f);
  p.setPen(color(active_ ? ThemeRole::Text : ThemeRole::SecondaryText));
  p.drawText(QRect(x, 0, text + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, label_);
  x += text + 7;
  if (dirty_) {
    p.setPen(Qt::NoPen);
    p.setBrush(color(ThemeRole::Accent));
    p.drawEllipse(QRectF(x, (height() - 6) / 2.0, 6, 6));
  }
  if (active_) p.fillRect(QRect(0, height() - 2, width(), 2), color(ThemeRole::Accent));
  paint_focus(p, QRectF(rect()).adjusted(2, 4, -2, -4), 5);
}

bool EditorTabButton::event(QEvent* event) {
  // Only a dirty tab answers the tooltip request here; otherwise it goes on to the base class.
  if (event->type() == QEvent::ToolTip && dirty_) {
    auto* help = static_cast<QHelpEvent*>(event);
    QToolTip::showText(help->globalPos(), QStringLiteral("Tem alterações não gravadas"), this);
    return true;
  }
  return ClickableWidget::event(event);
}

}  // namespace tavoln::ui
