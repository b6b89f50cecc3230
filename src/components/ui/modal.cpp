// Modal backdrop, panel painting and the focus trap.
#include "components/ui/modal.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "components/ui/actions.h"
#include "components/ui/key_scope.h"
#include "components/ui/kit_env.h"
#include "components/ui/style.h"

namespace tavoln::ui {

namespace {
constexpr int kShadowRoomTop = 14, kShadowRoomSide = 40, kShadowRoomBottom = 64;
constexpr int kRadius = ModalFrame::kRadius;

// The modal shadow of a panel whose box is `box`: its rings drawn once, at the smallest size
// that holds their corners, and stretched along the edges (along a straight edge every ring
// is the same from one end to the other).
void paint_modal_shadow(QPainter& p, const QRect& box, qreal ratio) {
  static_assert(std::size(kModalShadow) == 1);
  const Shadow& s = kModalShadow[0];
  const int grow = qCeil(s.blur / 2) + 1;  // the rings reach this far past their base
  const int side = 2 * kRadius + 2;        // corners of radius kRadius and 2 px of edge
  const int tile = 2 * grow + side;
  static QImage cache;
  if (cache.isNull() || cache.devicePixelRatio() != ratio) {
    cache = QImage(QSize(tile, tile) * ratio, QImage::Format_ARGB32_Premultiplied);
    cache.setDevicePixelRatio(ratio);
    cache.fill(Qt::transparent);
    QPainter t(&cache);
    t.setRenderHint(QPainter::Antialiasing);
    // The box whose shadow base is the square at (grow, grow).
    const QRectF base(grow, grow, side, side);
    paint_shadows(t,
                  base.translated(-s.dx, -s.dy).adjusted(s.spread, s.spread, -s.spread, -s.spread),
                  kRadius, kModalShadow);
  }
  const QRect base = box.translated(int(s.dx), int(s.dy))
                         .adjusted(-int(s.spread), -int(s.spread), int(s.spread), int(s.spread));
  const QRect out = base.adjusted(-grow, -grow, grow, grow);
  // Source columns and rows: the corner part, the one stretched, the far corner part.
  const int near = grow + kRadius, far = tile - near - 1;
  const int xs[] = {0, near, near + 1, tile}, ys[] = {0, near, near + 1, tile};
  const int dx[] = {out.left(), out.left() + near, out.right() + 1 - far, out.right() + 1};
  const int dy[] = {out.top(), out.top() + near, out.bottom() + 1 - far, out.bottom() + 1};
  if (dx[2] < dx[1] || dy[2] < dy[1]) {  // too small to stretch
    paint_shadows(p, box, kRadius, kModalShadow);
    return;
  }
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      const QRect target(QPoint(dx[col], dy[row]), QPoint(dx[col + 1] - 1, dy[row + 1] - 1));
      const QRectF source(xs[col] * ratio, ys[row] * ratio, (xs[col + 1] - xs[col]) * ratio,
                          (ys[row + 1] - ys[row]) * ratio);
      if (!target.isEmpty()) p.drawImage(QRectF(target), cache, source);
    }
  }
}

bool is_tab_stop(const QWidget* w) {
  return w->isVisibleTo(w->window()) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus);
}
}  // namespace

bool cycle_focus_within(QWidget* scope, bool forward) {
  // The scope's stops in the window's focus chain order. The whole chain is walked: a window
  // holds hundreds of widgets between a modal's last stop and its first.
  std::vector<QWidget*> stops;
  const int bound = int(scope->window()->findChildren<QWidget*>().size()) + 2;
  QWidget* w = scope;
  for (int i = 0; i < bound; ++i) {
    w = w->nextInFocusChain();
    if (!w || w == scope) break;
    if (scope->isAncestorOf(w) && is_tab_stop(w)) stops.push_back(w);
  }
  QWidget* start = QApplication::focusWidget();
  if (stops.empty()) {
    if (start) start->setFocus();
    return false;
  }
  const auto at = std::find(stops.begin(), stops.end(), start);
  std::size_t next = 0;
  if (at == stops.end()) next = forward ? 0 : stops.size() - 1;
  else {
    const std::size_t i = std::size_t(at - stops.begin());
    next = forward ? (i + 1) % stops.size() : (i + stops.size() - 1) % stops.size();
  }
  stops[next]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

// The panel: painted box and shadow; presses on it stop here and never reach the backdrop.
class ModalPanel : public QWidget {
 public:
  explicit ModalPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("modal"));
    setFont(ui_font(13));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(kShadowRoomSide, kShadowRoomTop, kShadowRoomSide, kShadowRoomBottom);
    l->setSpacing(0);
    // Tab and Shift+Tab reach the panel after every focused child that keeps them itself.
    if (KitEnv* env = kit_env()) {
      env->actions().register_on(this, "text_input::Tab",
                                 [this] { cycle_focus_within(this, true); });
      env->actions().register_on(this, "text_input::ShiftTab",
                                 [this] { cycle_focus_within(this, false); });
    }
  }
  QRect box() const {
    return rect().adjusted(kShadowRoomSide, kShadowRoomTop, -kShadowRoomSide, -kShadowRoomBottom);
  }

 protected:
  bool focusNextPrevChild(bool next) override { return cycle_focus_within(this, next) || true; }
  void paintEvent(QPaintEvent*) override {
    // Shadow and box are drawn once per size and theme: a dialog opens on one picture.
    const qreal ratio = devicePixelRatioF();
    const QColor fill = color(ThemeRole::RaisedSurface), border = color(ThemeRole::StrongBorder);
    if (picture_.isNull() || picture_.size() != size() * ratio ||
        picture_.devicePixelRatio() != ratio || picture_fill_ != fill ||
        picture_border_ != border) {
      picture_ = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
      picture_.setDevicePixelRatio(ratio);
      picture_.fill(Qt::transparent);
      QPainter p(&picture_);
      p.setRenderHint(QPainter::Antialiasing);
      // The opaque panel covers the shadow's middle: its rings are blended only around it.
      const QRect inside = box().adjusted(kRadius, kRadius, -kRadius, -kRadius);
      p.setClipRegion(QRegion(rect()) - QRegion(inside));
      paint_modal_shadow(p, box(), ratio);
      p.setClipping(false);
      paint_panel(p, box(), kRadius, fill, border);
      picture_fill_ = fill;
      picture_border_ = border;
    }
    QPainter p(this);
    p.drawImage(QPoint(0, 0), picture_);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (box().contains(e->pos())) e->accept();
    else e->ignore();  // the shadow area belongs to the backdrop
  }

 private:
  QImage picture_;
  QColor picture_fill_, picture_border_;
};

ModalFrame::ModalFrame(QWidget* window, int panel_width, QWidget* content,
                       std::function<void()> dismiss)
    : Overlay(window, OverlayLayer::Modal),
      panel_width_(panel_width),
      panel_(new ModalPanel(this)),
      content_(content),
      dismiss_(std::move(dismiss)) {
  setObjectName(QStringLiteral("modal-backdrop"));
  set_modal_scope(this);
  content->setParent(panel_);
  panel_->layout()->addWidget(content);
  content->installEventFilter(this);  // the panel follows the content's size
}

bool ModalFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == content_ && event->type() == QEvent::LayoutRequest && isVisible() &&
      parentWidget())
    place(parentWidget()->size());
  return Overlay::eventFilter(watched, event);
}

QWidget* ModalFrame::panel() const { return panel_; }

void ModalFrame::open() {
  // The window's last frame is still in its backing store: the first paint darkens it in
  // place instead of having every widget beneath paint again under the veil.
  QWidget* top = window();
  veil_last_frame_ = top && top != this && top->isVisible() && top->testAttribute(Qt::WA_Mapped);
  // Repaints still due (this frame's own veil just hidden, a widget beneath changed) are
  // made first, so that the frame darkened is the one on screen.
  if (veil_last_frame_) QCoreApplication::sendPostedEvents(top, QEvent::UpdateRequest);
  setAttribute(Qt::WA_OpaquePaintEvent, veil_last_frame_);
  show_overlay();
  cycle_focus_within(panel_, true);
}

void ModalFrame::place(const QSize& window_size) {
  setGeometry(0, kTitleBarHeight, window_size.width(),
              std::max(0, window_size.height() - kTitleBarHeight));
  const int width = std::min(panel_width_, window_size.width() - kSideRoom);
  const int inner_h = content_->hasHeightForWidth() ? content_->heightForWidth(width)
                                                    : content_->sizeHint().height();
  const int outer_w = width + 2 * kShadowRoomSide,
            outer_h = inner_h + kShadowRoomTop + kShadowRoomBottom;
  const int box_y = top_offset_ ? *top_offset_ : (height() - inner_h) / 2;
  panel_->setGeometry((this->width() - width) / 2 - kShadowRoomSide, box_y - kShadowRoomTop,
                      outer_w, outer_h);
}

void ModalFrame::place_now() {
  if (parentWidget()) place(parentWidget()->size());
}

void ModalFrame::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  // Over the light palette a dark veil reads as a different window; it dims less there.
  p.fillRect(event->rect(), QColor(0, 0, 0, qRound((light_theme() ? 0.28 : 0.55) * 255)));
  // Later paints darken what the widgets beneath paint again, or the veil would add up.
  if (veil_last_frame_) {
    veil_last_frame_ = false;
    setAttribute(Qt::WA_OpaquePaintEvent, false);
  }
}

void ModalFrame::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier || !dismiss_) {
    Overlay::keyPressEvent(event);
    return;
  }
  event->accept();
  auto dismiss = dismiss_;  // the handler may delete this frame
  dismiss();
}

void ModalFrame::mousePressEvent(QMouseEvent* event) {
  event->accept();  // nothing behind the backdrop sees the press
  if (event->button() == Qt::LeftButton && dismiss_) {
    auto dismiss = dismiss_;  // the handler may delete this frame
    dismiss();
  }
}

}  // namespace tavoln::ui
