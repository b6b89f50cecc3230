// Button sizes, colours per variant and state, and painting.
#include "components/ui/button.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>

#include "components/ui/clickable.h"
#include "components/ui/key_scope.h"
#include "components/ui/style.h"

namespace tavoln::ui {

Button::Button(const QString& id, ButtonVariant variant, QWidget* parent)
    : QAbstractButton(parent), variant_(variant) {
  setObjectName(id);
  setFont(ui_font(13, QFont::Medium));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFocusPolicy(Qt::StrongFocus);
  // keyPressEvent asks takes_enter before it clicks on Enter; without this mark the key would fall
  // through to QAbstractButton, which presses on Space.
  set_takes_enter(this, true);
  // Connected once; handler_ is looked up at click time, so on_click can swap it later without a
  // second connection. Other slots connected to clicked run whatever usable() says.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (handler_ && usable()) handler_();
  });
  refresh();
}

// Setters return the button so calls can be chained. Those that alter the size hint or usability
// go through refresh(); those that alter only colours need just update().
Button& Button::set_label(const QString& label) {
  setText(label);
  refresh();
  return *this;
}
Button& Button::set_icon(std::optional<Icon> icon) {
  icon_ = icon;
  refresh();
  return *this;
}
Button& Button::set_variant(ButtonVariant variant) {
  variant_ = variant;
  update();
  return *this;
}
Button& Button::set_large(bool large) {
  large_ = large;
  refresh();
  return *this;
}
Button& Button::set_selected(bool selected) {
  selected_ = selected;
  update();
  return *this;
}
Button& Button::set_disabled(bool disabled) {
  setEnabled(!disabled);
  refresh();
  return *this;
}
Button& Button::set_busy(bool busy) {
  busy_ = busy;
  refresh();
  return *this;
}
Button& Button::set_tooltip(const QString& tooltip) {
  setToolTip(tooltip);
  return *this;
}
Button& Button::set_icon_color(std::optional<QColor> c) {
  icon_color_ = c;
  update();
  return *this;
}
Button& Button::set_text_role(std::optional<ThemeRole> role) {
  text_role_ = role;
  update();
  return *this;
}
// Replaces the earlier handler rather than adding one; an empty function leaves a click with
// nothing to run here.
Button& Button::on_click(std::function<void()> handler) {
  handler_ = std::move(handler);
  return *this;
}

// updateGeometry makes the parent layout ask sizeHint again; update() alone would repaint the new
// label in the old width.
void Button::refresh() {
  setCursor(usable() ? Qt::PointingHandCursor : Qt::ForbiddenCursor);
  updateGeometry();
  update();
}

// Without text the button is a square, 24 or 30 px, icon or not. With text, a small button with an
// icon and a 40 px label is 2 * 7 + 40 + 16 + 6 = 76 wide. paintEvent repeats the same padding,
// icon width and gap, so change both together.
QSize Button::sizeHint() const {
  const int h = large_ ? 30 : 24;
  if (text().isEmpty()) return {h, h};
  const int pad = large_ ? 12 : 7;
  int w = 2 * pad + QFontMetrics(font()).horizontalAdvance(text());
  if (icon_) w += 16 + 6;
  return {w, h};
}

namespace {

// A filled button's colour, darkened (hue kept) where its text would read below 4.5:1.
QColor filled(ThemeRole role) { return with_contrast(color(role), color(ThemeRole::TextOnAccent)); }

// Danger has no hover slot: the hover darkens the fill a little.
QColor hovered_fill(const QColor& fill) {
  float h = 0, s = 0, l = 0, a = 0;
  fill.getHslF(&h, &s, &l, &a);
  // Lightness 0.50 becomes 0.44; the clamp keeps dark fills from going negative, which fromHslF
  // rejects.
  return QColor::fromHslF(h, s, std::max(0.0f, l - 0.06f), a);
}

// Disabled buttons fade, but the fade never takes their text below 4.5:1.
constexpr qreal kDisabledOpacity = 0.45;

}  // namespace

// Hover wins over selection, and selection over the variant's own fill, so a selected Accent
// button shows selected_tint() until the pointer enters.
QColor Button::background_color() const {
  const bool hover = hovered_ && usable();
  if (hover) {
    switch (variant_) {
      case ButtonVariant::Accent: return filled(ThemeRole::AccentVariant);
      case ButtonVariant::Danger: return hovered_fill(filled(ThemeRole::Danger));
      case ButtonVariant::Bordered: return color(ThemeRole::StrongBorder);
      case ButtonVariant::Ghost: return hover_tint();
    }
  }
  if (selected_) return selected_tint();
  switch (variant_) {
    case ButtonVariant::Accent: return filled(ThemeRole::Accent);
    case ButtonVariant::Danger: return filled(ThemeRole::Danger);
    case ButtonVariant::Bordered: return color(ThemeRole::RaisedSurface);
    case ButtonVariant::Ghost: break;
  }
  return Qt::transparent;
}

QColor Button::border_color() const {
  switch (variant_) {
    case ButtonVariant::Accent:
    case ButtonVariant::Danger: return background_color();
    case ButtonVariant::Bordered: return color(ThemeRole::StrongBorder);
    case ButtonVariant::Ghost: break;
  }
  return Qt::transparent;
}

QColor Button::text_color() const {
  QColor text = color(ThemeRole::SecondaryText);
  switch (variant_) {
    case ButtonVariant::Accent:
    case ButtonVariant::Danger: text = color(ThemeRole::TextOnAccent); break;
    case ButtonVariant::Bordered: text = color(ThemeRole::Text); break;
    case ButtonVariant::Ghost: break;
  }
  // The override comes before the usable() test, so a custom role gets the contrast correction
  // too.
  if (text_role_) text = color(*text_role_);
  if (usable()) return text;
  // The faded fill over the panel behind the button decides what still reads.
  const QColor behind = color(ThemeRole::Surface);
  const QColor fill = background_color();
  // The fill is blended with the same opacity paintEvent gives the panel, so contrast is judged
  // against the faded fill.
  return with_contrast(blend(text, behind, 0.7), blend(fill, behind, kDisabledOpacity));
}

// An explicit icon colour is used as given, even when the button is not usable; otherwise the icon
// follows the text.
QColor Button::icon_tint() const { return icon_color_ ? *icon_color_ : text_color(); }

void Button::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!usable()) p.setOpacity(kDisabledOpacity);
  else if (isDown()) p.setOpacity(0.85);
  paint_panel(p, rect(), 6, background_color(), border_color());
  // Only the panel is painted at the disabled opacity. text_color() has already faded the label,
  // and fading it again here would undo its contrast.
  p.setOpacity(isDown() ? 0.85 : 1.0);
  const int pad = text().isEmpty() ? 0 : (large_ ? 12 : 7);
  QRectF content = QRectF(rect()).adjusted(pad, 0, -pad, 0);
  qreal x = content.left();
  if (text().isEmpty()) {
    if (icon_) paint_icon(p, rect(), *icon_, 16, icon_tint());
  } else {
    if (icon_) {
      paint_icon(p, QRectF(x, 0, 16, height()), *icon_, 16, icon_tint());
      x += 16 + 6;
    }
    label_picture_.paint(p, QRectF(x, 0, content.right() - x, height()).toRect(),
                         Qt::AlignVCenter | Qt::AlignLeft, text(), font(), text_color());
  }
  if (hasFocus() && focusPolicy() != Qt::NoFocus && isEnabled())
    paint_focus_ring(p, QRectF(rect()), 6, background_color());
}

void Button::keyPressEvent(QKeyEvent* event) {
  // QAbstractButton presses on Space alone; Enter presses a focused button too.
  const int key = event->key();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && is_click_key(event) && takes_enter(this)) {
    // Accepted before the usable() test, so Enter on an unusable button stops here instead of
    // travelling to the parent.
    event->accept();
    if (usable()) click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void Button::enterEvent(QEnterEvent* event) {
  // Recorded even while unusable; background_color() does the filtering, so the hover fill appears
  // as soon as the button becomes usable under the pointer.
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void Button::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void Button::changeEvent(QEvent* event) {
  // Covers setEnabled called directly or on a parent, which bypasses set_disabled and would leave
  // the old cursor.
  if (event->type() == QEvent::EnabledChange) refresh();
  QAbstractButton::changeEvent(event);
}

}  // namespace tavoln::ui
