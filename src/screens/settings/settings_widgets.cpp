// Section card, keystroke chip, icon glyph and message box of the settings dialog.
#include "screens/settings/settings_widgets.h"

#include <optional>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "components/ui/style.h"

namespace tavoln::ui {
namespace {

// The card: a rounded border and a line under every row but the last.
class SectionCard : public QWidget {
 public:
  SectionCard() {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(14, 0, 14, 0);
    col->setSpacing(0);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the outline on pixel centres, where a one-pixel line fills whole
    // pixels and is not smeared over two. A card 100 px wide is outlined from 0.5 to 99.5.
    paint_panel(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, Qt::transparent,
                color(ThemeRole::Border));
    // The separators lie on whole pixels and need no smoothing.
    p.setRenderHint(QPainter::Antialiasing, false);
    // Rows the search hid take no room and get no line.
    QLayout* l = layout();
    // The last visible row met so far. The lines are painted by the card, beneath its children, so
    // a row with an opaque background would cover its own line.
    std::optional<QRect> above;
    for (int i = 0; i < l->count(); ++i) {
      QLayoutItem* item = l->itemAt(i);
      if (item->isEmpty()) continue;
      // A line is drawn only once another visible row is found below, so the last visible one gets
      // none: of rows A, B and C with C hidden, only A is underlined. QRect::bottom() is the row's
      // last pixel line, so a row at y 0 and 30 px high gets its line at y 29.
      if (above)
        p.fillRect(QRect(above->left(), above->bottom(), above->width(), 1),
                   color(ThemeRole::Border));
      above = item->geometry();
    }
  }
};

// The 10 px Close icon with 3 px padding and corner radius 3.
class ChipButton : public ClickableWidget {
 public:
  ChipButton(const QString& id, const QString& tip, const QColor& tint) : tint_(tint) {
    setObjectName(id);
    setToolTip(tip);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(16, 16);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hovered()) {
      p.setPen(Qt::NoPen);
      // Painted before the icon, so the tint stays behind the cross.
      p.setBrush(hover_tint());
      p.drawRoundedRect(QRectF(rect()), 3, 3);
    }
    paint_icon(p, QRectF(rect()), Icon::Close, 10, tint_);
  }

 private:
  QColor tint_;
};

}  // namespace

QWidget* settings_section(const QString& title, const std::vector<QWidget*>& rows) {
  // Has no parent yet; the caller takes it over by adding it to a layout.
  auto* section = new QWidget;
  auto* col = new QVBoxLayout(section);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* heading = new ThemedLabel(title, ThemeRole::SecondaryText, 12, QFont::DemiBold);
  heading->setContentsMargins(0, 16, 0, 6);
  col->addWidget(heading);
  auto* card = new SectionCard;
  // Adding a row to the card's layout makes the card its parent, so the rows are destroyed with
  // the section.
  for (QWidget* row : rows) card->layout()->addWidget(row);
  col->addWidget(card);
  return section;
}

KeyChip::KeyChip(const QString& text, bool accent, const QString& remove_id,
                 const QString& remove_tip, std::function<void()> on_remove, QWidget* parent)
    : QWidget(parent), text_(text), accent_(accent) {
  auto* row = new QHBoxLayout(this);
  // The right margin is narrower than the left because the close button brings 3 px of padding of
  // its own.
  row->setContentsMargins(accent ? 8 : 7, 1, 2, 1);
  row->setSpacing(2);
  auto* label =
      new ThemedLabel(text, accent ? ThemeRole::TextOnAccent : ThemeRole::Text, accent ? 12 : 12);
  // Keystrokes are set in the fixed-width font; the accent chip holds a sentence and keeps the
  // normal one.
  if (!accent) label->setFont(mono_font(12));
  row->addWidget(label);
  auto* remove = new ChipButton(
      remove_id, remove_tip, accent ? color(ThemeRole::TextOnAccent) : color(ThemeRole::MutedText));
  // The callback is moved into the connection, which ends with the chip. An empty one is allowed
  // and makes the click do nothing.
  connect(remove, &ClickableWidget::clicked, this, [on_remove = std::move(on_remove)] {
    if (on_remove) on_remove();
  });
  row->addWidget(remove);
  // Holds the chip to its size hint, so spare room in the row does not stretch it.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KeyChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // The accent chip uses one colour for fill and border, so no edge shows; the plain one has a
  // border that stands out from its fill.
  if (accent_) paint_panel(p, box, 5, color(ThemeRole::Accent), color(ThemeRole::Accent));
  else paint_panel(p, box, 5, color(ThemeRole::SunkenSurface), color(ThemeRole::StrongBorder));
}

SettingsDropdown::SettingsDropdown(const QString& id, std::vector<std::string> options,
                                   std::optional<std::size_t> selected, QWidget* parent)
    : Dropdown(std::move(options), "—", selected, 180, parent) {
  setObjectName(id);
  setFixedWidth(180);
  // A click focuses it too, so the Escape after a click closes its list, not the dialog.
  setFocusPolicy(Qt::StrongFocus);
}

// `button` may be null. One that is given becomes a child of the box through the layout and is
// destroyed with it.
QWidget* message_box(const QString& message, QWidget* button) {
  auto* box = new TintedBox(ThemeRole::WarningSoft, 6);
  box->setObjectName(QStringLiteral("shortcut-message"));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(10, 6, 10, 6);
  row->setSpacing(10);
  row->addWidget(new IconMark(Icon::Alert, 13, ThemeRole::Warning), 0, Qt::AlignVCenter);
  auto* text = new ThemedLabel(message, ThemeRole::SecondaryText, 12);
  text->setObjectName(QStringLiteral("shortcut-message-text"));
  text->setWordWrap(true);
  // The stretch of 1 gives the text the width that the icon and the button leave, and within that
  // it wraps.
  row->addWidget(text, 1);
  if (button) row->addWidget(button, 0, Qt::AlignVCenter);
  return box;
}

}  // namespace tavoln::ui
