// The onboarding's painted pieces.
#include "screens/onboarding/onboarding_widgets.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSvgRenderer>
#include <QTimer>
#include <QWindow>

#include "components/ui/style.h"
#include "components/ui/switch.h"
#include "components/ui/window_cover.h"
#include "host/host.h"
#include "screens/onboarding/onboarding_motion.h"

namespace tavoln::ui {
namespace {

constexpr int kFrameMs = 16;
// The settled welcome stage: sparkles fading in and out need no more than this.
constexpr int kSettledFrameMs = 66;

QColor role_of(const ThemePalette& p, ThemeRole role) { return palette_color(p, role).to_qcolor(); }

void fill_round(QPainter& p, const QRectF& r, qreal radius, const QColor& c) {
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawRoundedRect(r, radius, radius);
}

// A 1 or 2 px border inside `r`.
void stroke_round(QPainter& p, const QRectF& r, qreal radius, const QColor& c, qreal width) {
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(c, width));
  // A pen is centred on its path; moving the path in by half the width keeps the whole line inside
  // `r`, 1 px for a 2 px border.
  const qreal half = width / 2;
  p.drawRoundedRect(r.adjusted(half, half, -half, -half), radius, radius);
}

bool activates(const QKeyEvent* e) {
  return e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
}

}  // namespace

// --- AnimatedWidget -----------------------------------------------------------------

// The one timer of every animated widget: each has its due time, the timer fires at the
// earliest. A widget whose window went off screen waits for that window's next expose or
// state change.
class AnimatedWidget::Clock : public QObject {
 public:
  // The clock belongs to the application object and goes with it; the QPointer then reads null and
  // the next call makes a new one.
  static Clock& get() {
    static QPointer<Clock> clock;
    if (!clock) clock = new Clock(QCoreApplication::instance());
    return *clock;
  }

  void schedule(AnimatedWidget* w, int ms) {
    held_.erase(w);
    due_[w] = now_ms() + ms;
    arm();
  }
  // Frames wait until the window of `w` is on screen again.
  void hold(AnimatedWidget* w) {
    due_.erase(w);
    QWidget* top = w->window();
    held_[w] = top;
    // Expose arrives at the QWindow and WindowStateChange at the widget, so both are watched.
    // Several widgets may wait on one window; installing the same filter again does not make it
    // run twice.
    top->installEventFilter(this);
    if (QWindow* handle = top->windowHandle()) handle->installEventFilter(this);
    arm();
  }
  void cancel(AnimatedWidget* w) {
    due_.erase(w);
    held_.erase(w);
    arm();
  }
  int count() const { return static_cast<int>(due_.size()); }
  bool due(const AnimatedWidget* w) const { return due_.contains(const_cast<AnimatedWidget*>(w)); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Expose && event->type() != QEvent::WindowStateChange) return false;
    // After the event has been handled: the window's state is the new one then.
    QTimer::singleShot(0, this, [this] { wake_held(); });
    return false;
  }

 private:
  explicit Clock(QObject* parent) : QObject(parent) {
    clock_.start();
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { fire(); });
    // A window that comes out from under others shows again.
    connect(&WindowCover::get(), &WindowCover::changed, this,
            [this] { QTimer::singleShot(0, this, [this] { wake_held(); }); });
  }
  qint64 now_ms() const { return clock_.elapsed(); }

  void arm() {
    if (due_.empty()) {
      timer_.stop();
      return;
    }
    qint64 first = due_.begin()->second;
    for (const auto& [w, at] : due_) first = std::min(first, at);
    // An overdue widget gives 0 rather than a negative wait: due at 1016, it waits 6 ms at 1010
    // and 0 at 1020.
    const int wait = static_cast<int>(std::max<qint64>(0, first - now_ms()));
    if (!timer_.isActive() || timer_.remainingTime() != wait) timer_.start(wait);
  }

  // Takes the due widgets out of the map first and ticks them after, because a tick changes the
  // map through schedule, hold and cancel. The QPointers turn null for widgets deleted by an
  // earlier tick.
  void fire() {
    const qint64 now = now_ms();
    std::vector<QPointer<AnimatedWidget>> ready;
    for (auto it = due_.begin(); it != due_.end();) {
      if (it->second <= now) {
        ready.emplace_back(it->first);
        it = due_.erase(it);
      } else {
        ++it;
      }
    }
    // A frame may start, stop or delete other animated widgets.
    for (const QPointer<AnimatedWidget>& w : ready)
      if (w) w->tick();
    // Needed although schedule arms too: a ready widget deleted before its turn arms nothing, and
    // the others could be left without a timer.
    arm();
  }

  void wake_held() {
    std::vector<QPointer<AnimatedWidget>> back;
    for (const auto& [w, top] : held_)
      if (!top || w->window_on_screen()) back.emplace_back(w);
    for (const QPointer<AnimatedWidget>& w : back) {
      if (!w) continue;
      // The tick of an earlier widget may have cancelled this one. The lookup then adds an empty
      // entry, which the erase below removes, and running_ is false.
      const QPointer<QWidget> top = held_[w.data()];
      held_.erase(w.data());
      // The filter goes when the last widget waiting on this window is released. This comes before
      // the tick, which may hold the widget again and install it anew.
      if (top && std::ranges::none_of(held_, [&](const auto& h) { return h.second == top; })) {
        top->removeEventFilter(this);
        if (QWindow* handle = top->windowHandle()) handle->removeEventFilter(this);
      }
      // The frame now, as the window shows again.
      if (w->running_) w->tick();
    }
  }

  QElapsedTimer clock_;
  QTimer timer_;
  // A widget is in at most one of the two maps: here with its due time in ms of clock_, or in
  // held_ with the window it waits for. The keys are raw pointers, so a widget must be cancelled
  // before it dies; ~AnimatedWidget does that.
  std::map<AnimatedWidget*, qint64> due_;
  std::map<AnimatedWidget*, QPointer<QWidget>> held_;
};

// Time counts from construction, not from the first show, until restart() sets it back.
AnimatedWidget::AnimatedWidget(QWidget* parent) : QWidget(parent) { clock_.start(); }

AnimatedWidget::~AnimatedWidget() { stop_frames(); }

// While frozen the set time stands in for the clock, which runs on behind it; after a release the
// animation jumps to the real time.
double AnimatedWidget::elapsed() const {
  if (frozen_) return *frozen_;
  return static_cast<double>(clock_.nsecsElapsed()) / 1e9;
}

void AnimatedWidget::start_frames() {
  running_ = true;
  Clock::get().schedule(this, frame_interval());
}

void AnimatedWidget::stop_frames() {
  if (!running_) return;
  running_ = false;
  Clock::get().cancel(this);
}

void AnimatedWidget::restart() {
  clock_.restart();
  if (isVisible() && !frozen_ && wants_frames()) start_frames();
  frame();
}

void AnimatedWidget::freeze_at(std::optional<double> seconds) {
  frozen_ = seconds;
  if (frozen_) stop_frames();
  else if (isVisible() && wants_frames()) start_frames();
  frame();
}

bool AnimatedWidget::frames_running() const { return running_ && Clock::get().due(this); }

int AnimatedWidget::running_count() { return Clock::get().count(); }

bool AnimatedWidget::window_on_screen() const {
  const QWidget* top = window();
  if (top->isMinimized()) return false;
  const QWindow* handle = top->windowHandle();
  return handle && handle->isExposed() && !WindowCover::get().covered(handle);
}

void AnimatedWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  WindowCover::get().watch(window()->windowHandle());
  if (!frozen_ && wants_frames()) start_frames();
}

// The time runs on while hidden: showEvent resumes at the elapsed time, or starts no frames if the
// animation has ended by then.
void AnimatedWidget::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  stop_frames();
}

int AnimatedWidget::frame_interval() const { return kFrameMs; }

void AnimatedWidget::tick() {
  // An earlier widget's frame in the same round may have stopped this one.
  if (!running_) return;
  if (!isVisible()) {
    stop_frames();
    return;
  }
  // Nothing of it can be seen: no frames until the window is back.
  if (!window_on_screen()) {
    Clock::get().hold(this);
    return;
  }
  // Comes before the question below so that the end state is reached: the page slide's frame after
  // 0.42 s has its progress clamped to 1, and then the frames stop.
  frame();
  if (!wants_frames()) stop_frames();
  else Clock::get().schedule(this, frame_interval());
}

// --- WelcomeStage -------------------------------------------------------------------

WelcomeStage::WelcomeStage(QWidget* parent)
    : AnimatedWidget(parent), mark_(new QSvgRenderer(QStringLiteral(":/brand/tavoln-mark.svg"))) {
  setObjectName(QStringLiteral("welcome-stage"));
  setFixedSize(sizeHint());
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

WelcomeStage::~WelcomeStage() { delete mark_; }

// A square of this size around the middle of the logo. Logo and rings share the centre, so the
// largest square covers the others, which moving_region relies on.
QRectF WelcomeStage::centred(double size) const {
  const double cx = kSide + kBox / 2.0;
  const double cy = kBox / 2.0;
  return {cx - size / 2, cy - size / 2, size, size};
}

// Two ring pulses of 2.4 s and 0.1 s more: 16 ms frames up to 4.9 s, then one every 66 ms for the
// sparkles.
int WelcomeStage::frame_interval() const {
  // One fast frame past the end clears the last ring.
  return elapsed() < motion::kStageSettleSeconds + 0.1 ? kFrameMs : kSettledFrameMs;
}

// The parts that may look different from the last frame; frame() leaves the rest of the stage
// alone. Anything that paintEvent draws and that moves has to be in here, or it leaves traces.
QRegion WelcomeStage::moving_region() const {
  const double t = elapsed();
  double ring = 0;
  for (int i = 0; i < 2; ++i) {
    // A ring grows within its pulse, so its present size covers the one before. For 0.1 s after
    // its end the full 96 + 90 = 186 px are repainted, to wipe what was drawn last.
    if (motion::ring_shown(i, t))
      ring = std::max(ring,
                      motion::ring_look(i, motion::progress(t, motion::kRingSeconds, true)).size);
    else if (motion::ring_shown(i, t - 0.1))  // the frames just after its end clear it
      ring = std::max(ring, motion::kLogoSize + 90.0);
  }
  // The logo overshoots while it grows in; afterwards it stays still.
  if (t < motion::kLogoSeconds + 0.1)
    ring = std::max(ring, motion::logo_look(motion::progress(t, motion::kLogoSeconds, false)).size);
  QRegion region;
  if (ring > 0) region += centred(ring).toAlignedRect().adjusted(-2, -2, 2, 2);
  // The same offsets as in paintEvent: the first sparkle, at -120 and -40, has its 18 px box at x
  // = kSide - 10 and y = 70.
  for (const motion::Sparkle& s : motion::kSparkles)
    region += QRect(kSide + 110 + int(s.x), 110 + int(s.y), 18, 18);
  return region;
}

void WelcomeStage::frame() { update(moving_region()); }

void WelcomeStage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double t = elapsed();
  for (int i = 0; i < 2; ++i) {
    if (!motion::ring_shown(i, t)) continue;
    const motion::Look ring = motion::ring_look(i, motion::progress(t, motion::kRingSeconds, true));
    p.setOpacity(ring.opacity);
    // The corner radius grows with the ring, from 0.27 * 96 = 25.9 px to 0.27 * 186 = 50.2 px, so
    // it keeps the logo's shape.
    stroke_round(p, centred(ring.size), motion::kCornerRatio * ring.size, color(ThemeRole::Accent),
                 2);
  }
  const motion::Look logo = motion::logo_look(motion::progress(t, motion::kLogoSeconds, false));
  if (logo.size > 0.5) {
    p.setOpacity(logo.opacity);
    const QRectF tile = centred(logo.size);
    const qreal ratio = devicePixelRatioF();
    const QPixmap& pm = logo_tile(logo.size, ratio);
    p.drawPixmap(tile, pm, QRectF(QPointF(0, 0), QSizeF(pm.size())));
  }
  for (const motion::Sparkle& s : motion::kSparkles) {
    p.setOpacity(
        motion::sparkle_opacity(s.phase, motion::progress(t, motion::kSparkleSeconds, true)));
    paint_icon(p, QRectF(kSide + 110 + s.x, 110 + s.y, 18, 18), Icon::Sparkles, 18,
               color(ThemeRole::AccentVariant));
  }
}

// Keeps one rendered tile. While the logo grows, the size changes and the mark is rendered again;
// at rest the clamped progress gives the very same size, and later frames reuse the tile. The
// reference shows the new tile after the next call that renders.
const QPixmap& WelcomeStage::logo_tile(double size, qreal ratio) {
  if (size == logo_size_ && logo_.devicePixelRatio() == ratio && !logo_.isNull()) return logo_;
  const int side = std::max(1, static_cast<int>(std::ceil(size * ratio)));
  logo_ = QPixmap(side, side);
  logo_.fill(Qt::transparent);
  QPainter p(&logo_);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF tile(0, 0, side, side);
  QPainterPath clip;
  clip.addRoundedRect(tile, motion::kCornerRatio * side, motion::kCornerRatio * side);
  p.setClipPath(clip);
  if (mark_->isValid()) mark_->render(&p, tile);
  else p.fillRect(tile, color(ThemeRole::Accent));
  p.end();
  // Set after painting, which works in device pixels; set earlier, it would make the painter scale
  // the tile beyond the pixmap. The painter is ended first, as it must not be active while the
  // pixmap changes.
  logo_.setDevicePixelRatio(ratio);
  logo_size_ = size;
  return logo_;
}

// --- SwitchCard ---------------------------------------------------------------------

SwitchCard::SwitchCard(const QString& id, Icon icon, const QString& title, const QString& subtitle,
                       QWidget* parent)
    : ClickableWidget(parent), icon_(icon), title_(title), subtitle_(subtitle) {
  setObjectName(id);
  take_keyboard_clicks();
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(title);
  QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  switch_ = new Switch(id + QStringLiteral("-switch"), false, this);
  // The card is the Tab stop; a click on the switch is the card's (the card does not see it).
  switch_->setFocusPolicy(Qt::NoFocus);
  connect(switch_, &ClickableWidget::clicked, this, [this] { click(); });
  // A click just asks for a change; on_ and the switch follow when set_on is called with the new
  // state.
  on_click([this] { emit toggled(); });
}

void SwitchCard::set_on(bool on) {
  if (on_ == on) return;
  on_ = on;
  switch_->set_on(on);
  update();
}

void SwitchCard::resizeEvent(QResizeEvent* event) {
  ClickableWidget::resizeEvent(event);
  switch_->move(width() - 14 - kSwitchWidth, (height() - kSwitchHeight) / 2);
}

// 126 px go to the rest: 14 + 38 + 14 up to the text's left edge in title_rect, and 14 + 32 + 14
// on the right, where the switch sits. A 480 px card leaves 354.
int SwitchCard::text_width(int card_width) const {
  return card_width - 14 - 38 - 14 - 14 - 32 - 14;
}

// Tile or text, whichever is taller, plus 14 px above and below. A 16 px title with a 30 px
// subtitle makes 48 + 28 = 76; a short text still gets 38 + 28 = 66. The fonts have to be those of
// paintEvent.
int SwitchCard::heightForWidth(int width) const {
  const QFontMetrics title(ui_font(13, QFont::Medium));
  const QFontMetrics sub(ui_font(12));
  const int sub_h =
      sub.boundingRect(QRect(0, 0, text_width(width), 10000), Qt::TextWordWrap, subtitle_).height();
  return std::max(38, title.height() + 2 + sub_h) + 28;
}

QSize SwitchCard::sizeHint() const { return {kWidth, heightForWidth(kWidth)}; }

QRect SwitchCard::title_rect() const {
  const QFontMetrics title(ui_font(13, QFont::Medium));
  const int text_h = height() - 28;
  const int block = title.height() + 2 + subtitle_needed().height();
  // Centres title and subtitle as one block. At a height of 66 a block of 34 px starts at 14 + (38
  // - 34) / 2 = 16; one that is too tall starts at 14.
  const int top = 14 + std::max(0, (text_h - block) / 2);
  return {14 + 38 + 14, top, text_width(width()), title.height()};
}

QRect SwitchCard::subtitle_needed() const {
  const QFontMetrics sub(ui_font(12));
  return sub.boundingRect(QRect(0, 0, text_width(width()), 10000), Qt::TextWordWrap, subtitle_);
}

QRect SwitchCard::subtitle_rect() const {
  const QRect t = title_rect();
  // QRect::bottom() is the last row inside, so + 1 reaches the edge and + 2 is the gap.
  return {t.left(), t.bottom() + 1 + 2, t.width(), subtitle_needed().height()};
}

void SwitchCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF card = QRectF(rect());
  fill_round(p, card, 10, color(ThemeRole::Surface));
  stroke_round(p, card, 10, on_ ? color(ThemeRole::Accent) : color(ThemeRole::Border), 1);
  // Inside the border with a gap: on the border, the ring of a card switched on would read
  // as its accent border.
  paint_focus(p, card.adjusted(kFocusInset, kFocusInset, -kFocusInset, -kFocusInset),
              10 - kFocusInset, color(ThemeRole::Surface));

  const QRectF tile(14, (height() - 38) / 2.0, 38, 38);
  fill_round(p, tile, 8, color(ThemeRole::AccentSoft));
  paint_icon(p, QRectF(tile.center() - QPointF(10, 10), QSizeF(20, 20)), icon_, 20,
             color(ThemeRole::Accent));

  p.setPen(color(ThemeRole::Text));
  p.setFont(ui_font(13, QFont::Medium));
  p.drawText(title_rect(), Qt::AlignLeft | Qt::AlignVCenter, title_);
  p.setPen(color(ThemeRole::MutedText));
  p.setFont(ui_font(12));
  p.drawText(subtitle_rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, subtitle_);
}

// --- theme cards --------------------------------------------------------------------

void paint_theme_preview(QPainter& p, const QRectF& box, const ThemePalette& palette) {
  p.save();
  QPainterPath clip;
  clip.addRoundedRect(box, 6, 6);
  // Within any clip the caller set (a half of the "follow the system" card).
  p.setClipPath(clip, p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  p.fillRect(box, role_of(palette, ThemeRole::Background));
  const QColor bar = role_of(palette, ThemeRole::StrongBorder);
  const QColor text_bar = role_of(palette, ThemeRole::MutedText);
  // The sidebar with its four entries.
  const QRectF side(box.left(), box.top(), 46, box.height());
  p.fillRect(side, role_of(palette, ThemeRole::Surface));
  p.fillRect(QRectF(side.right() - 1, side.top(), 1, side.height()),
             role_of(palette, ThemeRole::Border));
  const double widths[] = {26, 30, 22, 28};
  double y = side.top() + 7;
  for (double w : widths) {
    fill_round(p, QRectF(side.left() + 7, y, w, 5), 2, bar);
    y += 5 + 6;
  }
  // The main column: header bar, four rows (odd ones striped) and the accent button.
  const QRectF main(side.right() + 8, box.top() + 8, box.right() - side.right() - 16,
                    box.height() - 16);
  fill_round(p, QRectF(main.left(), main.top(), 60, 5), 2, role_of(palette, ThemeRole::Text));
  y = main.top() + 5 + 6;
  const double cells[] = {30, 40, 18};
  // Header bar 11 px, four rows of 15 and the 10 px button make 81 of the 88 px in a 104 px box; a
  // fifth row would not fit.
  for (int i = 0; i < 4; ++i) {
    const QRectF row(main.left(), y, main.width(), 9);
    if (i % 2 == 1) fill_round(p, row, 2, role_of(palette, ThemeRole::HoverOverlay));
    double x = row.left() + 2;
    for (double w : cells) {
      fill_round(p, QRectF(x, row.top() + 2, w, 5), 2, i == 0 ? bar : text_bar);
      x += w + 5;
    }
    y += 9 + 6;
  }
  fill_round(p, QRectF(main.right() - 36, y, 36, 10), 3, role_of(palette, ThemeRole::Accent));
  // Back to the caller's clip: the rounded one no longer cuts the border, while a half of the
  // System card still ends at its middle. The antialiasing is set again because restore brings
  // back the caller's painter settings.
  p.restore();
  p.setRenderHint(QPainter::Antialiasing);
  stroke_round(p, box, 6, role_of(palette, ThemeRole::Border), 1);
}

ThemeCard::ThemeCard(ThemeMode mode, QWidget* parent) : QWidget(parent), mode_(mode) {
  static const char* const names[] = {"theme-System", "theme-Dark", "theme-Light"};
  // The enum's value is the index, so the names have to stay in the order of ThemeMode.
  setObjectName(QString::fromLatin1(names[static_cast<int>(mode)]));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(label());
  setFixedSize(sizeHint());
}

QString ThemeCard::label() const {
  switch (mode_) {
    case ThemeMode::System: return QStringLiteral("Seguir o sistema");
    case ThemeMode::Dark: return QStringLiteral("Escuro");
    case ThemeMode::Light: return QStringLiteral("Claro");
  }
  return {};
}

void ThemeCard::set_selected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

QRect ThemeCard::label_rect() const {
  // Fits a card 200 px wide: left 32, top 124 below the preview, 138 wide, so the text ends at
  // 170, 6 px before the check mark at 176.
  return {10 + 16 + 6, 10 + 104 + 10, 200 - 20 - 16 - 6 - 6 - 14, 20};
}

void ThemeCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF card = QRectF(rect());
  fill_round(p, card, 10, color(ThemeRole::Surface));
  stroke_round(p, card, 10, selected_ ? color(ThemeRole::Accent) : color(ThemeRole::Border), 2);
  // Inside the 2 px border.
  if (hasFocus()) paint_focus_ring(p, card.adjusted(2, 2, -2, -2), 8, color(ThemeRole::Surface));

  const QRectF preview(10, 10, 180, 104);
  if (mode_ == ThemeMode::System) {
    // The left half of the dark window beside the right half of the light one.
    p.save();
    // Both halves paint the whole preview and let the clip choose 90 of its 180 px, so they meet
    // as one window.
    p.setClipRect(QRectF(preview.left(), preview.top(), 90, preview.height()));
    paint_theme_preview(p, preview, host().palette_of(false));
    p.restore();
    p.save();
    p.setClipRect(QRectF(preview.left() + 90, preview.top(), 90, preview.height()));
    paint_theme_preview(p, preview, host().palette_of(true));
    p.restore();
  } else {
    paint_theme_preview(p, preview, host().palette_of(mode_ == ThemeMode::Light));
  }

  const Icon icon = mode_ == ThemeMode::System ? Icon::Window
                    : mode_ == ThemeMode::Dark ? Icon::Moon
                                               : Icon::Sun;
  const QRect lr = label_rect();
  paint_icon(p, QRectF(10, lr.center().y() - 7, 16, 16), icon, 16,
             selected_ ? color(ThemeRole::Accent) : color(ThemeRole::SecondaryText));
  p.setPen(color(ThemeRole::Text));
  p.setFont(ui_font(13, QFont::Medium));
  p.drawText(lr, Qt::AlignLeft | Qt::AlignVCenter, label());
  if (selected_)
    paint_icon(p, QRectF(width() - 10 - 14, lr.center().y() - 6, 14, 14), Icon::Check, 14,
               color(ThemeRole::Accent));
}

void ThemeCard::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    emit chosen();
}

void ThemeCard::keyPressEvent(QKeyEvent* event) {
  if (activates(event)) {
    event->accept();
    emit chosen();
    return;
  }
  QWidget::keyPressEvent(event);
}

// --- ProgressDots -------------------------------------------------------------------

ProgressDots::ProgressDots(int count, QWidget* parent) : AnimatedWidget(parent), count_(count) {
  setObjectName(QStringLiteral("onboarding-progress"));
  setFixedSize(sizeHint());
}

// Room for one dot of 24 px and the others of 6, with gaps of 6: four dots take 3 * 12 + 24 = 60
// px.
QSize ProgressDots::sizeHint() const { return {(count_ - 1) * (6 + 6) + 24, 6}; }

void ProgressDots::set_current(int current) {
  if (current == current_) return;
  current_ = current;
  restart();
}

bool ProgressDots::wants_frames() const { return elapsed() < motion::kDotSeconds; }

double ProgressDots::dot_width(int index) const {
  // The dot left behind drops to 6 px at once; only the current one is animated.
  if (index != current_) return 6;
  return motion::dot_width(motion::progress(elapsed(), motion::kDotSeconds, false));
}

void ProgressDots::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  double x = 0;
  for (int i = 0; i < count_; ++i) {
    const double w = dot_width(i);
    fill_round(p, QRectF(x, 0, w, 6), 3,
               i <= current_ ? color(ThemeRole::Accent) : color(ThemeRole::StrongBorder));
    x += w + 6;
  }
}

// --- SkeletonRows -------------------------------------------------------------------

SkeletonRows::SkeletonRows(const QString& id, QWidget* parent) : AnimatedWidget(parent) {
  setObjectName(id);
  setFixedSize(sizeHint());
}

void SkeletonRows::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double t = motion::progress(elapsed(), 1.2, true);
  const double widths[] = {1.0, 0.8, 0.6};
  for (int i = 0; i < 3; ++i) {
    // Each row runs 0.15 of the 1.2 s period, or 0.18 s, behind the one above. The pulse goes from
    // 0 to 1 and the opacity from 0.45 to 0.85: the first row peaks at t = 0.25, the second at t =
    // 0.40. The sine repeats with each whole t, so the wrap does not show.
    const double pulse = 0.5 + 0.5 * std::sin(2 * M_PI * (t - i * 0.15));
    p.setOpacity(0.45 + 0.4 * pulse);
    fill_round(p, QRectF(0, i * 18, width() * widths[i], 10), 4, color(ThemeRole::StrongBorder));
  }
}

}  // namespace tavoln::ui
