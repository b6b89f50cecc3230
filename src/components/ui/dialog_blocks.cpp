// The data dialogs' blocks: colours by role, section, notice, option row, delimiter chip.
#include "components/ui/dialog_blocks.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "components/ui/button.h"
#include "components/ui/style.h"

namespace tavoln::ui {
namespace {

QHBoxLayout* bare_row(QWidget* owner, int gap) {
  // The layout is installed on `owner`, which from then on owns it and the widgets added to it.
  auto* row = new QHBoxLayout(owner);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(gap);
  return row;
}

// A text that takes no clicks, so its row receives them.
ThemedLabel* passive_label(const QString& text, ThemeRole role, qreal size, int weight) {
  auto* l = new ThemedLabel(text, role, size, weight);
  l->setAttribute(Qt::WA_TransparentForMouseEvents);
  return l;
}

}  // namespace

// --- ElidedText ---------------------------------------------------------------------------

ElidedText::ElidedText(const QString& text, ThemeRole role, const QFont& font, QWidget* parent)
    : QWidget(parent), text_(text), role_(role) {
  setFont(font);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Clicks and hover pass through to the widget below, so a row holding this text still gets them.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ElidedText::set_text(const QString& text) {
  if (text == text_) return;
  text_ = text;
  hint_.reset();
  // No widget has the width -1, so the next paint is sure to cut the text again.
  cut_width_ = -1;
  // The layout has to ask for the size again, since the hint follows the text.
  updateGeometry();
  update();
}

void ElidedText::set_role(ThemeRole role) {
  // The colour does not affect the measures, so the cached hint and cut line stay valid.
  role_ = role;
  update();
}

QString ElidedText::shown() const {
  QString out = text_;
  for (QChar& c : out) {
    // The symbols lie in the order of the control codes: a tab (0x09) becomes U+2409 and a line
    // feed (0x0A) U+240A. Delete (0x7F) falls outside that run and has its own symbol, U+2421. One
    // character replaces one, so the length does not change.
    if (c.unicode() < 0x20) c = QChar(0x2400 + c.unicode());
    else if (c.unicode() == 0x7F) c = QChar(0x2421);
  }
  return out;
}

bool ElidedText::elided() const {
  // Up to half a pixel of overhang counts as fitting: 100.4 px of text in a width of 100 is not
  // reported as cut, 100.6 px is.
  return QFontMetricsF(font()).horizontalAdvance(shown()) > width() + 0.5;
}

QSize ElidedText::sizeHint() const {
  if (!hint_) {
    QFontMetricsF fm(font());
    // Rounding up gives a text of 80.2 px a hint of 81, so at its own hint width it has room for
    // the last fraction.
    hint_ = QSize(static_cast<int>(std::ceil(fm.horizontalAdvance(shown()))),
                  static_cast<int>(std::ceil(fm.height())));
  }
  return *hint_;
}

// The zero width lets a layout squeeze the text; the height is kept because the text stays on one
// line.
QSize ElidedText::minimumSizeHint() const { return {0, sizeHint().height()}; }

void ElidedText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(color(role_));
  p.setFont(font());
  // Repaints at the same width reuse the cut line. A new text or font resets cut_width_, and a
  // resize makes it differ from width().
  if (cut_width_ != width()) {
    cut_ = QFontMetricsF(font()).elidedText(shown(), Qt::ElideRight, width());
    cut_width_ = width();
  }
  p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, cut_);
}

void ElidedText::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // Both caches were measured in the old font.
    hint_.reset();
    cut_width_ = -1;
  }
}

// --- ProgressTrack --------------------------------------------------------------------------

ProgressTrack::ProgressTrack(float fraction, QWidget* parent) : QWidget(parent) {
  setFixedHeight(6);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The starting value goes through the setter, so it is clamped like later ones.
  set_fraction(fraction);
}

void ProgressTrack::set_fraction(float fraction) {
  // Clamping comes before the comparison, so 1.2 set on a full track equals the stored 1 and
  // causes no repaint.
  fraction = std::clamp(fraction, 0.0f, 1.0f);
  if (fraction == fraction_) return;
  fraction_ = fraction;
  update();
}

int ProgressTrack::fill_width() const {
  // In a 250 px track a fraction of 0.333 gives 83.25, hence 83 px.
  return static_cast<int>(std::lround(static_cast<double>(width()) * fraction_));
}

void ProgressTrack::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // With half a pixel taken off each side, the 6 px track leaves r 5 px high, so the radius is 2.5
  // and the ends are half circles.
  paint_panel(p, r, r.height() / 2, color(ThemeRole::SunkenSurface), color(ThemeRole::Border));
  // A small fraction can round to no pixels: 0.001 of 250 px is 0.25, and the track stays empty.
  if (fill_width() <= 0) return;
  p.setPen(Qt::NoPen);
  p.setBrush(color(ThemeRole::Accent));
  p.drawRoundedRect(QRectF(0, 0, fill_width(), height()), height() / 2.0, height() / 2.0);
}

// --- IconDisc -------------------------------------------------------------------------------

IconDisc::IconDisc(int size, Icon icon, int icon_size, ThemeRole fill, ThemeRole tint,
                   QWidget* parent)
    : QWidget(parent), size_(size), icon_(icon), icon_size_(icon_size), fill_(fill), tint_(tint) {
  setFixedSize(size, size);
}

void IconDisc::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color(fill_));
  p.drawEllipse(QRectF(rect()));
  // The icon goes on after the disc, which would otherwise cover it.
  paint_icon(p, QRectF(rect()), icon_, icon_size_, color(tint_));
}

// --- section ------------------------------------------------------------------------------

DialogSection::DialogSection(const QString& title, QWidget* extra, QWidget* parent)
    : QWidget(parent) {
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(8);
  auto* header = new QWidget;
  header->setFixedHeight(20);
  auto* row = bare_row(header, 8);
  // QString::toUpper maps the whole text (ç to Ç, ã to Ã), not ASCII alone.
  title_ = passive_label(title.toUpper(), ThemeRole::MutedText, 11, QFont::DemiBold);
  title_->setObjectName(QStringLiteral("section-title"));
  row->addWidget(title_, 0, Qt::AlignVCenter);
  // The stretch takes the spare width and so pushes `extra` to the right edge.
  row->addStretch(1);
  if (extra) row->addWidget(extra, 0, Qt::AlignVCenter);
  column_->addWidget(header);
}

// Adding to the layout makes the control a child of the section, which then destroys it.
void DialogSection::add(QWidget* control) { column_->addWidget(control); }

DialogSection* dialog_section_title(const QString& title, QWidget* extra) {
  // The section is returned without a parent, so the caller owns it until a layout or parent takes
  // it.
  return new DialogSection(title, extra);
}

// --- notice -------------------------------------------------------------------------------

namespace {
constexpr QMargins kNoticePadding(12, 9, 12, 9);
constexpr int kNoticeGap = 8;
constexpr int kNoticeIcon = 14;
}  // namespace

NoticeBox::NoticeBox(const QString& text, bool is_error, QWidget* parent)
    : QWidget(parent), is_error_(is_error) {
  setObjectName(QStringLiteral("notice-box"));
  auto* row = bare_row(this, kNoticeGap);
  row->setContentsMargins(kNoticePadding);
  row->addWidget(
      new IconMark(Icon::Alert, kNoticeIcon, is_error ? ThemeRole::Danger : ThemeRole::Warning), 0,
      Qt::AlignTop);
  label_ = new ThemedLabel(text, ThemeRole::Text, 12);
  // Wrapping makes the label's height depend on its width, so the box grows downwards as it gets
  // narrower.
  label_->setWordWrap(true);
  // The text column may shrink to nothing: a long message wraps, the dialog keeps its width.
  label_->setMinimumWidth(1);
  label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(label_, 1);
}

QColor NoticeBox::fill_color() const {
  return color(is_error_ ? ThemeRole::DangerSoft : ThemeRole::WarningSoft);
}

QColor NoticeBox::border_color() const {
  return color(is_error_ ? ThemeRole::DangerMedium : ThemeRole::Border);
}

void NoticeBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint_panel(p, QRectF(rect()), 7, fill_color(), border_color());
}

NoticeBox* notice_box(const QString& text, bool is_error) { return new NoticeBox(text, is_error); }

// --- option row ---------------------------------------------------------------------------

OptionCheckbox::OptionCheckbox(const QString& id, bool checked, const QString& title,
                               const QString& caption, std::function<void()> toggle,
                               QWidget* parent)
    : ClickableWidget(parent) {
  setObjectName(id);
  setCursor(Qt::PointingHandCursor);
  // The inner box is not put in the keyboard mode, so the whole option is one Tab stop and not
  // two.
  take_keyboard_clicks();
  auto* row = bare_row(this, 10);
  row->setContentsMargins(0, 2, 0, 2);
  // The holder's 1 px top padding lines the box up with the title's first line.
  auto* holder = new QWidget;
  auto* hl = new QVBoxLayout(holder);
  hl->setContentsMargins(0, 1, 0, 0);
  box_ = new CheckBox(id + QStringLiteral("-box"), checked);
  hl->addWidget(box_);
  holder->setFixedWidth(16);
  row->addWidget(holder, 0, Qt::AlignTop);
  auto* texts = new QWidget;
  // Title and caption let the mouse through, so a click on the text reaches the row itself.
  texts->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* col = new QVBoxLayout(texts);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(1);
  auto* title_label = passive_label(title, ThemeRole::Text, 13, QFont::Normal);
  title_label->setWordWrap(true);
  col->addWidget(title_label);
  auto* caption_label = caption_text(caption);
  caption_label->setAttribute(Qt::WA_TransparentForMouseEvents);
  caption_label->setWordWrap(true);
  col->addWidget(caption_label);
  row->addWidget(texts, 1, Qt::AlignTop);
  // Both connections call one function object, so state captured in `toggle` is shared and not
  // copied per click target. It must hold a callable, as an empty std::function throws when
  // called.
  auto shared = std::make_shared<std::function<void()>>(std::move(toggle));
  // The box does not ignore the release it handles, so the event does not travel on to the row and
  // a click on the box toggles once.
  connect(box_, &ClickableWidget::clicked, this, [shared] { (*shared)(); });
  connect(this, &ClickableWidget::clicked, this, [shared] { (*shared)(); });
}

void OptionCheckbox::paintEvent(QPaintEvent*) {
  // The child widgets paint themselves; the ring is all this row draws. ClickableWidget repaints
  // the row as the focus comes and goes.
  if (!hasFocus()) return;
  // The focus ring goes round the box, where the keyboard acts.
  QPainter p(this);
  // The ring extends past the box, where the box widget cannot paint, so the row draws it and
  // needs the box's place in its own coordinates.
  const QRectF box(box_->mapTo(this, QPoint(0, 0)), box_->size());
  paint_focus(p, box.adjusted(-3, -3, 3, 3), 7);
}

OptionCheckbox* option_checkbox(const QString& id, bool checked, const QString& title,
                                const QString& caption, std::function<void()> toggle) {
  return new OptionCheckbox(id, checked, title, caption, std::move(toggle));
}

// --- delimiter chip -----------------------------------------------------------------------

std::string_view csv_delimiter_variant_name(db::CsvDelimiter delimiter) {
  switch (delimiter) {
    case db::CsvDelimiter::Comma: return "Comma";
    case db::CsvDelimiter::Semicolon: return "Semicolon";
    case db::CsvDelimiter::Tab: return "Tab";
    case db::CsvDelimiter::Pipe: return "Pipe";
  }
  // Reached for a value outside the four enumerators; such a chip would carry the comma's id.
  return "Comma";
}

QString csv_delimiter_label(db::CsvDelimiter delimiter) {
  switch (delimiter) {
    case db::CsvDelimiter::Comma: return QStringLiteral("Vírgula ( , )");
    case db::CsvDelimiter::Semicolon: return QStringLiteral("Ponto e vírgula ( ; )");
    case db::CsvDelimiter::Tab: return QStringLiteral("Tab");
    case db::CsvDelimiter::Pipe: return QStringLiteral("Barra ( | )");
  }
  // Unlike the name above, a value outside the enumerators gets an empty label.
  return {};
}

Button* delimiter_chip(const QString& prefix, db::CsvDelimiter value, db::CsvDelimiter current,
                       std::function<void(db::CsvDelimiter)> pick) {
  const std::string_view name = csv_delimiter_variant_name(value);
  // A string_view need not end in a null, so its length is passed along. Prefix "sep-" with Tab
  // gives the id "sep-Tab".
  auto* chip = new Button(prefix + QString::fromLatin1(name.data(), static_cast<int>(name.size())),
                          ButtonVariant::Ghost);
  chip->set_label(csv_delimiter_label(value)).set_selected(value == current);
  // The chip keeps its own copy of `value`. A click does not change which chip is selected: that
  // is settled here, when the chip is built.
  chip->on_click([pick = std::move(pick), value] { pick(value); });
  return chip;
}

}  // namespace tavoln::ui
