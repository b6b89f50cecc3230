// Drawing of the toasts of one window and the clicks on their buttons.
#include "components/toast/toast_layer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/style.h"

namespace tavoln::ui {

namespace {

// Turns the toasts a ToastStack holds for one window into cards stacked in that window's
// bottom-right corner. The stack's changed() signal runs ToastLayer::sync(), which matches cards
// to toasts by id, creates or retires cards, and has place() work out heights and positions.
// Clicks, hover and focus on a card go back as calls on the stack, and the resulting change
// returns through sync() to update_from(). A timer in the card drives its fade, its entry slide
// and the bar of time left. Cards are siblings of the layer, not its children, so their geometry
// is in window coordinates.
constexpr int kRightMargin = 14;
constexpr int kBottomMargin = 64;
constexpr int kShadowRoom = 18;  // left, right and below the column for the painted shadows

// `color` tints the badge's icon and the time bar; `soft` fills the disc behind the icon.
struct KindLook {
  Icon icon;
  ThemeRole color, soft;
};

KindLook kind_look(ToastKind kind) {
  switch (kind) {
    case ToastKind::Error: return {Icon::Alert, ThemeRole::Danger, ThemeRole::DangerSoft};
    case ToastKind::Notice: return {Icon::Sparkles, ThemeRole::Accent, ThemeRole::AccentSoft};
    case ToastKind::Refusal: return {Icon::Alert, ThemeRole::Warning, ThemeRole::WarningSoft};
    case ToastKind::Success:
    case ToastKind::Brief: break;
  }
  return {Icon::Check, ThemeRole::Success, ThemeRole::SuccessSoft};
}

constexpr int kTopRoom = 44;  // below the title bar, for an expanded card

// The widgets whose windows' toasts stay clear of them.
std::vector<QPointer<QWidget>>& kept_clear() {
  // Entries are QPointers, so a destroyed widget reads as null: place() skips it and the next
  // keep_toasts_above() removes it.
  static std::vector<QPointer<QWidget>> widgets;
  return widgets;
}

// Looks at direct children only; a null window, or one without a toast layer, gives null.
ToastLayer* layer_of(QWidget* window) {
  return window ? window->findChild<ToastLayer*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// Places the toasts again when a widget kept clear shows, hides, moves or changes size.
class KeepClearWatch : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Returns false in every case, so the watched widget still handles its own event. A hidden layer
  // is left alone because it has no column to move.
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::Move:
      case QEvent::Resize:
        if (auto* w = qobject_cast<QWidget*>(watched)) {
          if (ToastLayer* layer = layer_of(w->window()); layer && layer->isVisible()) layer->sync();
        }
        break;
      default: break;
    }
    return false;
  }
};

// The part of `w` the user sees, in `window`'s coordinates (empty when hidden or scrolled
// away).
QRect seen_rect(const QWidget* w, const QWidget* window) {
  // `window` must be `w` itself or one of its ancestors, as mapTo() requires; place() checks
  // w->window() before calling.
  if (!w->isVisible()) return {};
  const QRect seen = w->visibleRegion().boundingRect();
  return seen.isEmpty() ? QRect() : seen.translated(w->mapTo(window, QPoint(0, 0)));
}

// Fast start, slow end: t = 0.5 already gives 1 - 0.5^5 = 0.96875. The clamp keeps the result at
// exactly 1 however long ago the animation ended.
double ease_out_quint(double t) { return 1.0 - std::pow(1.0 - std::clamp(t, 0.0, 1.0), 5); }

// The 22 x 22 badge of the kind.
class KindBadge : public QWidget {
 public:
  explicit KindBadge(ToastKind kind) : kind_(kind) {
    setObjectName(QStringLiteral("toast-badge"));
    setFixedSize(22, 22);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    KindLook look = kind_look(kind_);
    p.setPen(Qt::NoPen);
    p.setBrush(color(look.soft));
    p.drawEllipse(rect());
    paint_icon(p, rect(), look.icon, 13, color(look.color));
  }

 private:
  ToastKind kind_;
};

// The copy and close boxes: 22 x 22, radius 5, hover tint.
class ToastIconButton : public QWidget {
 public:
  ToastIconButton(const QString& id, Icon icon, ThemeRole tint, std::function<void()> on_click)
      : icon_(icon), tint_(tint), on_click_(std::move(on_click)) {
    setObjectName(id);
    setFixedSize(22, 22);
    setCursor(Qt::PointingHandCursor);
  }
  void set_look(Icon icon, ThemeRole tint) {
    icon_ = icon;
    tint_ = tint;
    update();
  }
  Icon icon() const { return icon_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The hover state is read while painting, so the enter and leave handlers below must request a
    // repaint or the tint would not follow the pointer.
    if (underMouse()) paint_panel(p, rect(), 5, hover_tint(), Qt::transparent);
    paint_icon(p, rect(), icon_, 12, color(tint_));
  }
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Acts on release inside the box, so dragging off it before letting go cancels the click.
    if (e->button() == Qt::LeftButton && rect().contains(e->pos()) && on_click_) on_click_();
  }

 private:
  Icon icon_;
  ThemeRole tint_;
  std::function<void()> on_click_;
};

}  // namespace

void keep_toasts_above(QWidget* widget) {
  if (!widget) return;
  std::erase_if(kept_clear(), [](const QPointer<QWidget>& w) { return w.isNull(); });
  kept_clear().emplace_back(widget);
  // The filter is a child of the widget it watches, so it is destroyed along with it and needs no
  // removal.
  widget->installEventFilter(new KeepClearWatch(widget));
}

// --- ToastCard -------------------------------------------------------------------

ToastCard::ToastCard(ToastStack* stack, const Toast& toast, QWidget* window, QWidget* parent)
    : QWidget(parent),
      stack_(stack),
      id_(toast.id),
      kind_(toast.kind),
      shown_at_ms_(QDateTime::currentMSecsSinceEpoch()),
      anim_start_ms_(shown_at_ms_) {
  setObjectName(QStringLiteral("toast-%1").arg(toast.id));
  setFixedWidth(ToastLayer::kWidth);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 9, 6, 9);
  row->setSpacing(10);
  // No alignment of the row itself: an aligned layout keeps only its size hint's height,
  // which wraps the message wider than it is drawn and cuts its last line.
  row->addWidget(new KindBadge(toast.kind), 0, Qt::AlignTop);
  auto* message = new ThemedLabel(QString::fromStdString(toast.message), ThemeRole::Text, 13);
  message->setObjectName(QStringLiteral("toast-message"));
  message->setWordWrap(true);
  message->setContentsMargins(0, 2, 0, 0);
  // Selectable, so a capped message can be copied whole.
  message->setTextInteractionFlags(Qt::TextSelectableByMouse);
  message->setMinimumWidth(0);
  message->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  // With the Ignored policy the label's own width hint does not count; it gets what the badge and
  // buttons leave over, and the text wraps to that.
  message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // Unaligned, so it takes the card's whole height; its text sits at the top.
  row->addWidget(message, 1);
  message_ = message;
  const std::uint64_t id = toast.id;
  // The callbacks below capture guarded pointers and the id, never the Toast: its reference is
  // into the stack's vector, which later changes may move or erase.
  QPointer<ToastStack> guard(stack);
  QPointer<QWidget> in_window(window);
  if (toast.action) {
    auto* action = new Button(QStringLiteral("toast-action-%1").arg(id), ButtonVariant::Accent);
    action->set_label(QString::fromStdString(toast.action->label));
    // Copied into the callback, so it stays callable after the toast has left the stack.
    auto handler = toast.action->handler;
    action->on_click([guard, id, handler, in_window] {
      if (guard) guard->run_action(id, handler, in_window.data());
    });
    // Lets eventFilter() see the button gain and lose focus, which holds the toast just as the
    // pointer does.
    action->installEventFilter(this);
    action_ = action;
    row->addWidget(action, 0, Qt::AlignTop);
  }
  if (toast.kind == ToastKind::Error) {
    auto* copy = new ToastIconButton(QStringLiteral("toast-copy-%1").arg(id), Icon::Copy,
                                     ThemeRole::MutedText, [guard, id] {
                                       if (guard) guard->copy_message(id);
                                     });
    copy->setToolTip(QStringLiteral("Copiar o erro"));
    copy_ = copy;
    row->addWidget(copy, 0, Qt::AlignTop);
  }
  row->addWidget(new ToastIconButton(QStringLiteral("toast-close-%1").arg(id), Icon::Close,
                                     ThemeRole::MutedText,
                                     [guard, id] {
                                       if (guard) guard->dismiss(id);
                                     }),
                 0, Qt::AlignTop);
  fade_ = new QGraphicsOpacityEffect(this);
  // Starts invisible, so the card does not flash at full strength before the first tick.
  fade_->setOpacity(0);
  setGraphicsEffect(fade_);
  tick_ = new QTimer(this);
  tick_->setInterval(30);
  // A tick sets the opacity, moves the column while the card is still sliding in, and repaints the
  // time bar. It keeps running after the entry ends because the bar goes on shrinking. Exits only
  // fade, so they need no new placement.
  connect(tick_, &QTimer::timeout, this, [this] {
    double e = eased();
    fade_->setOpacity(leaving_ ? 1 - e : e);
    if (layer_ && !leaving_ && e < 1) layer_->sync();
    update();
  });
  tick_->start();
  // Comes last because it uses copy_, and brings a card made for an older toast up to its present
  // state, such as already copied or leaving.
  update_from(toast);
}

void ToastCard::update_from(const Toast& toast) {
  // The change to leaving happens once and is not undone. Restarting the clock takes eased() back
  // to 0, which the tick then reads in reverse as a fade-out.
  if (toast.leaving && !leaving_) {
    leaving_ = true;
    restart_animation();
  }
  held_ = toast.held;
  // A new wait (the toast let go after a hold) starts the time bar again.
  if (wait_ != toast.wait) {
    // wait_ is 0 until the first update, so a new card keeps its creation time; a later change,
    // such as from 1 to 2 after a hold, refills the bar.
    if (wait_ != 0) shown_at_ms_ = QDateTime::currentMSecsSinceEpoch();
    wait_ = toast.wait;
  }
  // Null for kinds other than Error, which have no copy box. The cast relies on the constructor
  // storing nothing but a ToastIconButton here.
  if (auto* copy = static_cast<ToastIconButton*>(copy_)) {
    copy->set_look(toast.copied ? Icon::Check : Icon::Copy,
                   toast.copied ? ThemeRole::Success : ThemeRole::MutedText);
    copy->setToolTip(toast.copied ? QStringLiteral("Copiado") : QStringLiteral("Copiar o erro"));
  }
}

// Summed here rather than asked of the row: the box layout's own height for a width wraps a
// long message wider than the room it then gives it.
int ToastCard::whole_height() const {
  auto* row = static_cast<QHBoxLayout*>(layout());
  const QMargins m = row->contentsMargins();
  int others = 0, tallest = 0, shown = 0;
  for (int i = 0; i < row->count(); ++i) {
    QLayoutItem* item = row->itemAt(i);
    // Hidden items take up neither width nor a spacing gap.
    if (item->isEmpty()) continue;
    ++shown;
    if (item->widget() == message_) continue;
    others += item->sizeHint().width();
    tallest = std::max(tallest, item->sizeHint().height());
  }
  // For an error without an action, the badge and two boxes take 66 px, three gaps 30 and the side
  // margins 16, leaving 380 - 112 = 268 px for the text.
  const int message_width =
      ToastLayer::kWidth - m.left() - m.right() - others - row->spacing() * std::max(0, shown - 1);
  return m.top() + m.bottom() + std::max(tallest, message_->heightForWidth(message_width));
}

void ToastCard::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  expanded_ = true;
  hold_while_used();
  if (layer_) layer_->sync();
}

void ToastCard::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  expanded_ = false;
  hold_while_used();
  if (layer_) layer_->sync();
}

bool ToastCard::eventFilter(QObject* watched, QEvent* event) {
  if (watched == action_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
    hold_while_used();
  return QWidget::eventFilter(watched, event);
}

void ToastCard::hold_while_used() {
  // Asked after the event is handled: the stack's change rebuilds the layer's cards.
  QPointer<ToastCard> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self || !self->stack_) return;
    // Either reason is enough: moving the pointer away does not release the toast while its action
    // button has the focus. Repeated reports of the same state are dropped by set_held().
    const bool focused = self->action_ && self->action_->hasFocus();
    self->stack_->set_held(self->id_, self->expanded_ || focused);
  });
}

void ToastCard::restart_animation() { anim_start_ms_ = QDateTime::currentMSecsSinceEpoch(); }

double ToastCard::eased() const {
  return ease_out_quint((QDateTime::currentMSecsSinceEpoch() - anim_start_ms_) /
                        double(ToastStack::kExitMs));
}

double ToastCard::time_left() const {
  // A held toast shows a full bar because its release starts the whole wait again. Otherwise an
  // error 1625 ms old has 1 - 1625/6500 = 0.75 left.
  if (held_) return 1.0;
  double t =
      (QDateTime::currentMSecsSinceEpoch() - shown_at_ms_) / double(ToastStack::duration_ms(kind_));
  return std::clamp(1.0 - t, 0.0, 1.0);
}

void ToastCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paint_panel(p, rect(), 9, color(ThemeRole::RaisedSurface), color(ThemeRole::StrongBorder));
  if (!leaving_) {
    QRectF track(10, height() - 3 - 2, width() - 20, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(color(ThemeRole::Border));
    p.drawRoundedRect(track, 1, 1);
    QColor bar = color(kind_look(kind_).color);
    bar.setAlphaF(bar.alphaF() * 0.7);
    p.setBrush(bar);
    p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * time_left(), 2), 1, 1);
  }
}

// --- ToastLayer ------------------------------------------------------------------

ToastLayer::ToastLayer(QWidget* window, ToastStack* stack)
    : Overlay(window, OverlayLayer::Toasts), stack_(stack) {
  setObjectName(QStringLiteral("toast-layer"));
  // The layer only paints the shadows; the cards are the window's own children above it, so
  // presses beside the toasts reach the screen below.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  if (stack) connect(stack, &ToastStack::changed, this, &ToastLayer::sync);
  // Picks up toasts that were in the stack before this layer connected to it.
  sync();
}

ToastLayer::~ToastLayer() {
  // The cards belong to the window, so deleting the layer alone would leave them behind.
  for (auto& [id, c] : cards_) delete c;
}

ToastCard* ToastLayer::card(std::uint64_t id) const {
  auto it = cards_.find(id);
  return it == cards_.end() ? nullptr : it->second;
}

QPoint ToastLayer::anchor() const {
  QSize s = parentWidget() ? parentWidget()->size() : QSize();
  double inset = stack_ ? stack_->inset(parentWidget()) : 0;
  return {s.width() - kRightMargin, s.height() - kBottomMargin - qRound(inset)};
}

void ToastLayer::sync() {
  // These pointers lead into the stack's own vector and hold only while the stack is not changed.
  std::vector<const Toast*> visible =
      stack_ ? stack_->visible_in(parentWidget()) : std::vector<const Toast*>{};
  std::map<std::uint64_t, ToastCard*> kept;
  for (const Toast* t : visible) {
    ToastCard* c = card(t->id);
    if (!c) {
      c = new ToastCard(stack_, *t, parentWidget(), parentWidget());
      // Set after construction, so the card's code has to allow for a null layer_.
      c->layer_ = this;
      // may_act() in actions.cpp reads this mark. It is needed on the card itself, since a focused
      // action button has the card, not the layer, among its ancestors.
      c->setProperty("tavoln-overlay", static_cast<int>(OverlayLayer::Toasts));
    } else {
      c->update_from(*t);
    }
    kept.emplace(t->id, c);
  }
  // Deferred deletion, because sync() can run from inside a card's own event or button handler.
  for (auto& [id, c] : cards_)
    if (!kept.count(id)) c->deleteLater();
  cards_ = std::move(kept);
  if (visible.empty()) {
    hide();
    return;
  }
  if (!isVisible()) show_overlay();
  else place(parentWidget()->size());
  restack_overlays(parentWidget());
}

void ToastLayer::place(const QSize&) {
  std::vector<const Toast*> visible =
      stack_ ? stack_->visible_in(parentWidget()) : std::vector<const Toast*>{};
  QPoint a = anchor();
  // An expanded card may take the window's height above the column's lowest bottom.
  const int room = std::max(0, a.y() - kTopRoom);
  int total = 0;
  std::vector<std::pair<ToastCard*, int>> heights;
  for (const Toast* t : visible) {
    ToastCard* c = card(t->id);
    if (!c) continue;
    int h = c->whole_height();
    h = std::min(h, c->expanded() ? std::max(room, kCappedHeight) : kCappedHeight);
    heights.emplace_back(c, h);
    total += h + (heights.size() > 1 ? kGap : 0);
  }
  // Rise above every widget kept clear that the column would cover.
  int bottom = a.y();
  // Repeats until nothing moves, since rising above one widget may put the column over another
  // already checked. It ends because each move sets bottom above that widget's top, so the same
  // widget cannot match again. With bottom 636, a bar whose top is at 600 lifts it to 592.
  for (bool moved = true; moved;) {
    moved = false;
    for (const QPointer<QWidget>& w : kept_clear()) {
      if (!w || w->window() != parentWidget()) continue;
      const QRect r = seen_rect(w, parentWidget());
      if (r.isEmpty() || r.right() < a.x() - kWidth || r.left() > a.x()) continue;
      if (r.top() < bottom && r.bottom() >= bottom - total) {
        bottom = r.top() - kGap;
        moved = true;
      }
    }
  }
  // The extra 24 px on the left come on top of the shadow room, so the cards' resting x is this x
  // plus 18 + 24, which is a.x() - kWidth again.
  setGeometry(a.x() - kWidth - kShadowRoom - 24, bottom - total - kShadowRoom,
              kWidth + 2 * kShadowRoom + 24, total + 2 * kShadowRoom);
  int y = kShadowRoom;
  for (auto& [c, h] : heights) {
    // Entering cards slide 24 px in from the left.
    int slide = c->leaving() ? 0 : qRound((1 - c->eased()) * 24);
    c->setGeometry(QRect(pos() + QPoint(kShadowRoom + 24 + slide, y), QSize(kWidth, h)));
    c->show();
    y += h + kGap;
  }
  update();
}

void ToastLayer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  for (auto& [id, c] : cards_) {
    if (!c->isVisible()) continue;
    // The same curve as the card's opacity effect, so shadow and card fade together. The effect
    // does not reach the shadow, which is painted by the layer.
    p.setOpacity(c->leaving() ? 1 - c->eased() : c->eased());
    paint_shadows(p, c->geometry().translated(-pos()), 9, kLargeShadow);
  }
}

}  // namespace tavoln::ui
