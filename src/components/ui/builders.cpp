// The themed builders, the check cell, the small icon button and the loading dots.
#include "components/ui/builders.h"

#include <chrono>
#include <cmath>
#include <functional>

#include <fmt/format.h>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QStyleOption>
#include <QTimer>
#include <QVBoxLayout>

#include "components/ui/check_box.h"
#include "components/ui/kit_env.h"
#include "components/ui/style.h"

namespace tavoln::ui {

// --- ThemedLabel -----------------------------------------------------------------

ThemedLabel::ThemedLabel(const QString& text, ThemeRole role, qreal pixel_size, int weight,
                         QWidget* parent)
    : QLabel(text, parent), role_(role) {
  // Labels show names, queries and messages from servers and files: never read as markup
  // (an <img> would load a file, a font-size would blow the panel up).
  setTextFormat(Qt::PlainText);
  setFont(ui_font(pixel_size, weight));
  // Set now, the first paint finds the colour in place and asks for no second one.
  take_colour();
}

void ThemedLabel::set_role(ThemeRole role) {
  role_ = role;
  update();
}

void ThemedLabel::take_colour() {
  const QColor want = color(role_);
  if (palette().color(QPalette::WindowText) != want) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, want);
    p.setColor(QPalette::Text, want);
    setPalette(p);
  }
}

int ThemedLabel::heightForWidth(int width) const {
  if (!wordWrap()) return QLabel::heightForWidth(width);
  HeightKey key{text(), font(), contentsMargins(), margin(), indent(), minimumSize()};
  if (key != height_key_) {
    height_key_ = std::move(key);
    heights_.clear();
  }
  for (const auto& [w, h] : heights_) {
    if (w == width) return h;
  }
  const std::optional<int> fast = fast_height_for_width(width);
  const int h = fast ? *fast : QLabel::heightForWidth(width);
  if (heights_.size() == 4) heights_.erase(heights_.begin());
  heights_.emplace_back(width, h);
  return h;
}

namespace {

// The hints of labels seen lately, by ThemedLabel::hint_key; emptied when full. UI thread only.
struct LabelHints {
  QHash<QString, QSize> size, minimum;
};
LabelHints& label_hints() {
  static LabelHints hints;
  return hints;
}
constexpr qsizetype kLabelHintsKept = 4096;

QSize remembered(QHash<QString, QSize>& kept, const QString& key,
                 const std::function<QSize()>& measure) {
  if (key.isEmpty()) return measure();
  if (auto it = kept.constFind(key); it != kept.constEnd()) return *it;
  if (kept.size() >= kLabelHintsKept) kept.clear();
  const QSize hint = measure();
  kept.insert(key, hint);
  return hint;
}

}  // namespace

QString ThemedLabel::hint_key() const {
  // A long text (a server's message, a value) is measured as it comes: the kept keys stay small.
  constexpr qsizetype kLongestKept = 512;
  if (textFormat() != Qt::PlainText || !pixmap().isNull() || movie() || buddy() ||
      text().size() > kLongestKept)
    return {};
  const QMargins m = contentsMargins();
  const QSize least = minimumSize();
  return QString::fromUtf8(fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|", int(alignment()),
                                       wordWrap(), margin(), indent(), frameWidth(), m.left(),
                                       m.top(), m.right(), m.bottom(), least.width(),
                                       least.height(), maximumWidth(), int(layoutDirection()))) +
         font().key() + QChar(0x1f) + text();
}

QSize ThemedLabel::sizeHint() const {
  return remembered(label_hints().size, hint_key(), [this] { return QLabel::sizeHint(); });
}

QSize ThemedLabel::minimumSizeHint() const {
  return remembered(label_hints().minimum, hint_key(),
                    [this] { return QLabel::minimumSizeHint(); });
}

std::optional<int> ThemedLabel::fast_height_for_width(int width) const {
  // QLabel measures with QFontMetrics::boundingRect, which shapes the text anew at every call;
  // the kept layout shapes it once and its lines serve the paint at that width. Texts that
  // boundingRect rewrites (tabs, mnemonics, length variants) and justified ones take QLabel's.
  if (width < 0 || !plain_text_paint() || (alignment() & Qt::AlignJustify)) return std::nullopt;
  const QString shown = text();
  for (QChar c : shown) {
    if (c == u'\t' || c == u'\r' || c == u'&' || c == QChar(ushort(0x9c))) return std::nullopt;
  }
  if (minimumWidth() > 0) width = std::max(width, minimumWidth());
  const QMargins m = contentsMargins();
  const int h = laid_.height_for_width(width - m.left() - m.right(), paint_flags(), shown, font());
  return std::max(h + m.top() + m.bottom(), minimumHeight());
}

int ThemedLabel::paint_flags() const {
  int flags = QStyle::visualAlignment(Qt::LeftToRight, alignment()) | Qt::TextForceLeftToRight;
  if (wordWrap()) flags |= Qt::TextWordWrap;
  return flags;
}

bool ThemedLabel::plain_text_paint() const {
  const QString shown = text();
  const Qt::TextFormat format = textFormat();
  const bool rich = format == Qt::RichText || format == Qt::MarkdownText ||
                    (format == Qt::AutoText && Qt::mightBeRichText(shown));
  return !rich && !shown.isRightToLeft() && isEnabled() && frameWidth() == 0 && margin() == 0 &&
         indent() <= 0 && !buddy() && pixmap().isNull() && !movie() &&
         !(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));
}

void ThemedLabel::paintEvent(QPaintEvent* event) {
  // The colour is read at paint time, so a theme change shows at the next redraw.
  take_colour();
  if (!plain_text_paint()) {
    QLabel::paintEvent(event);
    return;
  }
  // The same call QLabel makes, laid out once per text, size and colour instead of every paint.
  QStyleOption option;
  option.initFrom(this);
  QPainter p(this);
  p.setPen(option.palette.brush(foregroundRole()).color());
  laid_.paint(p, contentsRect(), paint_flags(), text(), font());
}

// --- KeyCap ----------------------------------------------------------------------

void TintedBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color(fill_));
  p.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

KeyCap::KeyCap(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  setFont(ui_font(11));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize KeyCap::sizeHint() const {
  QFontMetrics fm(font());
  return {fm.horizontalAdvance(text_) + 12, fm.height() + 4};
}

void KeyCap::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint_panel(p, rect(), 4, color(ThemeRole::SunkenSurface), color(ThemeRole::StrongBorder));
  p.setPen(color(ThemeRole::MutedText));
  p.drawText(rect(), Qt::AlignCenter, text_);
}

// --- CheckCell -------------------------------------------------------------------

CheckCell::CheckCell(const QString& id, bool checked, bool enabled, QWidget* parent)
    : ClickableWidget(parent), checked_(checked) {
  setObjectName(id);
  setEnabled(enabled);
  setFixedSize(58, 20);
  if (enabled) setCursor(Qt::PointingHandCursor);
  take_keyboard_clicks();
}

void CheckCell::set_checked(bool checked) {
  checked_ = checked;
  update();
}

void CheckCell::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRectF box(width() / 2.0 - 8, height() / 2.0 - 8, kCheckBoxSize, kCheckBoxSize);
  paint_check_box(p, box, {checked_, isEnabled(), hovered()});
  paint_focus(p, box.adjusted(-3, -3, 3, 3).intersected(QRectF(rect())), 7);
}

// --- IconMark --------------------------------------------------------------------

IconMark::IconMark(Icon icon, int size, ThemeRole role, QWidget* parent)
    : QWidget(parent), icon_(icon), size_(size), role_(role) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconMark::set_icon(Icon icon) {
  if (icon_ == icon) return;
  icon_ = icon;
  update();
}

void IconMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint_icon(p, QRectF(rect()), icon_, size_, color(role_));
}

// --- SmallIconButton -------------------------------------------------------------

SmallIconButton::SmallIconButton(const QString& id, Icon icon, const QString& tooltip, bool active,
                                 QWidget* parent)
    : ClickableWidget(parent), icon_(icon), active_(active) {
  setObjectName(id);
  setFixedSize(20, 20);
  setCursor(Qt::PointingHandCursor);
  setToolTip(tooltip);
}

void SmallIconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (hovered()) paint_panel(p, rect(), 4, hover_tint(), Qt::transparent);
  paint_icon(p, rect(), icon_, 13,
             color(active_ ? ThemeRole::SecondaryText : ThemeRole::MutedText));
}

// --- LoadingDots -----------------------------------------------------------------

double loading_dot_opacity(int index, double t) {
  double x = index / 3.0 + t;
  x -= std::floor(x);
  return 0.25 + 0.75 * (1.0 - std::fabs(2.0 * x - 1.0));
}

LoadingDots::LoadingDots(const QString& id, QWidget* parent)
    : QWidget(parent), started_ms_(QDateTime::currentMSecsSinceEpoch()), timer_(new QTimer(this)) {
  setObjectName(id);
  setFixedSize(sizeHint());
  timer_->setInterval(33);
  connect(timer_, &QTimer::timeout, this, [this] {
    ++ticks_;
    update();
  });
}

void LoadingDots::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  timer_->start();
}

// Also reached when an ancestor hides (a tab in the background, a closed panel).
void LoadingDots::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_->stop();
}

void LoadingDots::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color(ThemeRole::Accent));
  double t = std::fmod((QDateTime::currentMSecsSinceEpoch() - started_ms_) / 900.0, 1.0);
  for (int i = 0; i < 3; ++i) {
    p.setOpacity(loading_dot_opacity(i, t));
    p.drawEllipse(QRectF(i * 8, 0, 5, 5));
  }
}

// --- builders --------------------------------------------------------------------

namespace {

QWidget* box(QBoxLayout* layout, int gap) {
  auto* w = new QWidget;
  layout->setParent(nullptr);
  w->setLayout(layout);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(gap);
  return w;
}

}  // namespace

QWidget* kbd(const QString& text) { return new KeyCap(text); }

QWidget* page_header(const QString& title, const QString& subtitle, QWidget* body) {
  auto* col = new QVBoxLayout;
  QWidget* w = box(col, 6);
  col->addWidget(new ThemedLabel(title, ThemeRole::Text, 24, QFont::Bold), 0, Qt::AlignHCenter);
  col->addWidget(new ThemedLabel(subtitle, ThemeRole::SecondaryText, 14), 0, Qt::AlignHCenter);
  auto* holder = new QWidget;
  auto* hl = new QVBoxLayout(holder);
  hl->setContentsMargins(0, 24, 0, 0);
  if (body) hl->addWidget(body);
  col->addWidget(holder, 0, Qt::AlignHCenter);
  return w;
}

QLabel* body_text(const QString& text) {
  return new ThemedLabel(text, ThemeRole::SecondaryText, 13);
}
QLabel* caption_text(const QString& text) {
  return new ThemedLabel(text, ThemeRole::MutedText, 12);
}
QLabel* hint_text(const QString& text) { return caption_text(text); }
QLabel* field_label(const QString& text) {
  return new ThemedLabel(text, ThemeRole::SecondaryText, 12, QFont::Medium);
}

QWidget* labeled_field(const QString& label, QWidget* control) {
  auto* col = new QVBoxLayout;
  QWidget* w = box(col, 6);
  col->addWidget(field_label(label));
  col->addWidget(control);
  return w;
}

QWidget* padded_block(QWidget* child) {
  auto* row = new QHBoxLayout;
  QWidget* w = box(row, 0);
  row->setContentsMargins(24, 0, 24, 0);
  w->setFont(ui_font(13));
  row->addWidget(child, 0, Qt::AlignCenter);
  return w;
}

QWidget* form_row(const QString& label, QWidget* control) {
  auto* row = new QHBoxLayout;
  QWidget* w = box(row, 12);
  auto* l = new ThemedLabel(label, ThemeRole::SecondaryText, 13);
  l->setFixedWidth(90);
  row->addWidget(l);
  row->addWidget(control, 1);
  return w;
}

namespace {

// A row's wrapped text. The row's column decides its width and heightForWidth its height:
// QLabel's own size hints would lay the text out at three or four more widths, each a new
// shaping, for figures the row never uses.
class RowText : public ThemedLabel {
 public:
  RowText(const QString& text, ThemeRole role, qreal pixel_size)
      : ThemedLabel(text, role, pixel_size) {
    setWordWrap(true);
  }
  QSize sizeHint() const override { return minimumSizeHint(); }
  QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }
};

}  // namespace

QWidget* settings_row(const QString& title, const QString& description, QWidget* control) {
  auto* row = new QHBoxLayout;
  QWidget* w = box(row, 16);
  row->setContentsMargins(0, 10, 0, 10);
  // The columns are layouts, not widgets: a settings page has many rows, and every widget
  // costs its own paint and show.
  auto* left = new QVBoxLayout;
  left->setSpacing(2);
  // Both texts wrap: a long description takes more lines, never a cut.
  left->addWidget(new RowText(title, ThemeRole::Text, 13));
  left->addWidget(new RowText(description, ThemeRole::SecondaryText, 12));
  row->addLayout(left, 1);
  // The control sits at the right of a column of fixed width.
  auto* right = new QVBoxLayout;
  right->setSpacing(0);
  right->addSpacerItem(new QSpacerItem(210, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
  right->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
  row->addLayout(right);
  return w;
}

namespace {
class ChoiceTrack : public QWidget {
 public:
  ChoiceTrack() {
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(2, 2, 2, 2);
    l->setSpacing(2);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paint_panel(p, rect(), 7, color(ThemeRole::SunkenSurface), color(ThemeRole::Border));
  }
};
}  // namespace

QWidget* choice_track() { return new ChoiceTrack; }

QWidget* shortcut_row(const std::string& command_id, const QString& label) {
  std::optional<std::string> keys = shortcut_text(command_id);
  if (!keys) return nullptr;
  auto* row = new QHBoxLayout;
  QWidget* w = box(row, 32);
  w->setFixedWidth(260);
  row->addWidget(new ThemedLabel(label, ThemeRole::SecondaryText, 12));
  row->addStretch(1);
  row->addWidget(kbd(QString::fromStdString(*keys)));
  return w;
}

// --- formatters ------------------------------------------------------------------

std::string relative_time_text(std::int64_t unix_seconds) {
  return relative_time_text(unix_seconds, QDateTime::currentSecsSinceEpoch());
}

std::string relative_time_text(std::int64_t t, std::int64_t now) {
  std::int64_t elapsed = now > t ? now - t : 0;
  if (elapsed < 60) return "agora";
  if (elapsed < 3600) return fmt::format("há {} min", elapsed / 60);
  if (elapsed < 86400) return fmt::format("há {} h", elapsed / 3600);
  if (elapsed < 172800) return "ontem";
  if (elapsed < 604800) return fmt::format("há {} dias", elapsed / 86400);
  // The user's own calendar date, not UTC's (late evening west of UTC is already tomorrow there).
  QDate d = QDateTime::fromSecsSinceEpoch(t).toLocalTime().date();
  return fmt::format("{:02}/{:02}/{}", d.day(), d.month(), d.year());
}

std::string format_thousands(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back('.');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace tavoln::ui
