// Dropdown trigger, the one open list per thread and its rows.
#include "components/menu/dropdown.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "components/ui/actions.h"
#include "components/ui/key_scope.h"
#include "components/ui/kit_env.h"
#include "components/ui/style.h"

namespace tavoln::ui {

namespace {

// Runs a select control: a trigger that shows the choice, and an overlay that draws the options
// while open. Dropdown::toggle takes the thread's open slot, closes the dropdown that held it and
// creates the list; close undoes this and may be called when already closed. Picks by key or
// pointer go through choose, which emits changed only for a different option. The list reads
// options and selection from its owner and keeps just highlight and scroll. The slot's QPointers
// turn null when their widgets are destroyed.
struct OpenSlot {
  QPointer<QWidget> window;
  QPointer<Dropdown> dropdown;
};
// OPEN_DROPDOWN: one entry per UI thread.
thread_local OpenSlot open_slot;

// Counts from its first call, so only the difference between two readings means anything.
qint64 now_ms() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}

// Space between the panel's border and its rows. The height, the row rectangles, the scrolling and
// the paint clip all count on it, together with a 1 px border.
constexpr int kPanelPad = 4;
// Where the trigger's text starts; the list's rows start theirs at the same x.
constexpr int kTriggerTextX = 8;

}  // namespace

Dropdown* open_dropdown() { return open_slot.dropdown.data(); }

Dropdown::Dropdown(std::vector<std::string> options, std::string placeholder,
                   std::optional<std::size_t> selected, int list_width, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      placeholder_(std::move(placeholder)),
      list_width_(list_width) {
  setObjectName(QStringLiteral("dropdown-trigger"));
  setFont(ui_font(12));
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(kControlHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  set_keyboard_focusable(true);
  // Needs options_ already filled, since it checks the index against them.
  set_selected(selected);
}

Dropdown::~Dropdown() {
  // The list is built on the window, not on this trigger, so it is disposed of here.
  if (list_) list_->deleteLater();
}

// An index past the end selects nothing. No signal is sent: changed comes from choose alone.
void Dropdown::set_selected(std::optional<std::size_t> index) {
  selected_ = index && *index < options_.size() ? index : std::nullopt;
  update();
}

// The trigger's rectangle in window coordinates, none while it is hidden; toggle and the list's
// place both depend on it.
std::optional<QRect> Dropdown::anchor() const {
  if (!isVisible() || !window()) return std::nullopt;
  return QRect(mapTo(window(), QPoint(0, 0)), size());
}

void Dropdown::set_keyboard_focusable(bool on) {
  // Tab's alone: a click opens the list and leaves the focus where it was.
  setFocusPolicy(on ? Qt::TabFocus : Qt::NoFocus);
  set_takes_enter(this, on);
}

void Dropdown::keyPressEvent(QKeyEvent* event) {
  // Leaving early without options also keeps `size() - 1` below from wrapping around.
  if (focusPolicy() == Qt::NoFocus || options_.empty()) {
    QWidget::keyPressEvent(event);
    return;
  }
  const std::size_t last = options_.size() - 1;
  // Open, the keys walk the list's highlight and Enter or Space picks it; closed, the arrows
  // pick the next option at once and Enter or Space opens the list.
  const bool listing = open_ && list_;
  const std::size_t at =
      listing ? std::size_t(std::max(0, list_->highlighted())) : selected_.value_or(0);
  // Tells "no row yet" from row 0, as `at` is 0 in both cases.
  const bool none = listing ? list_->highlighted() < 0 : !selected_;
  auto go = [&](std::size_t i) {
    if (listing) list_->set_highlighted(int(i));
    else choose(i);
  };
  switch (event->key()) {
    // The arrows stop at the ends: with three options, Down at 2 gives min(3, 2) = 2. With nothing
    // chosen, either arrow goes to the first.
    case Qt::Key_Up: go(!none && at > 0 ? at - 1 : 0); break;
    case Qt::Key_Down: go(none ? 0 : std::min(at + 1, last)); break;
    case Qt::Key_Home: go(0); break;
    case Qt::Key_End: go(last); break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (listing && !none) {
        choose(at);
        break;
      }
      // The reopen guard is meant for the mouse; without this reset, Enter soon after a close
      // would do nothing. If the list is open with no row highlighted, toggle closes it.
      closed_at_ms_.reset();
      toggle();
      if (open_ && list_ && selected_) list_->set_highlighted(int(*selected_));
      break;
    case Qt::Key_Escape:
      // With no list to close, Escape is passed on so that a parent can use it.
      if (!open_) {
        QWidget::keyPressEvent(event);
        return;
      }
      close();
      break;
    default: QWidget::keyPressEvent(event); return;
  }
  event->accept();
}

void Dropdown::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

// A popup or a switch to another window leaves the list open; any other loss of focus closes it.
void Dropdown::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // The list goes with the focus (Tab away from an open list).
  if (open_ && event->reason() != Qt::PopupFocusReason &&
      event->reason() != Qt::ActiveWindowFocusReason)
    close();
  update();
}

void Dropdown::toggle() {
  // The press that closed the list from outside is followed by this click: stay closed.
  if (open_ || (closed_at_ms_ && now_ms() - *closed_at_ms_ < kReopenGuardMs)) {
    close();
    return;
  }
  if (!anchor()) return;  // never laid out: no list yet
  // The slot is taken before the previous dropdown closes, so that its close finds the slot no
  // longer its own and leaves the new entry alone.
  OpenSlot previous = std::exchange(open_slot, OpenSlot{window(), this});
  if (previous.dropdown && previous.dropdown != this) previous.dropdown->close();
  open_ = true;
  // While the list is open, Escape is this trigger's before any context around it.
  set_key_context(this, "DropdownOpen");
  if (KitEnv* env = kit_env())
    env->actions().register_on(this, "dropdown::Close", [this] { close(); });
  list_ = new DropdownList(window(), this);
  list_->show_overlay();
  update();
}

void Dropdown::close() {
  // Stamped only on a real close. The guarded click in toggle also calls close, and must not
  // extend the guard.
  if (open_) closed_at_ms_ = now_ms();
  open_ = false;
  set_key_context(this, "");
  if (open_slot.dropdown == this) open_slot = {};
  if (list_) {
    list_->hide();
    // Deleted later, not at once: close can be running inside the list's own mouse handler, by way
    // of choose.
    list_->deleteLater();
    list_ = nullptr;
  }
  update();
}

// Closes before anything else, so handlers of changed find the list gone and the new selection in
// place. Picking the current option, or an index out of range, only closes.
void Dropdown::choose(std::size_t i) {
  close();
  if (i < options_.size() && selected_ != i) {
    selected_ = i;
    update();
    emit changed();
  }
  update();
}

void Dropdown::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor border = hovered_ ? color(ThemeRole::MutedText)
                  : open_ || (hasFocus() && focusPolicy() != Qt::NoFocus)
                      ? color(ThemeRole::TranslucentAccent)
                      : color(ThemeRole::StrongBorder);
  paint_panel(p, rect(), 5, color(ThemeRole::SunkenSurface), border);
  // The right inset of 26 is the icon's 12, its margin of 8 and a gap of 6; the icon's rectangle
  // below uses the same numbers.
  QRect label = rect().adjusted(kTriggerTextX, 0, -8 - 12 - 6, 0);
  QString text = selected_ ? QString::fromStdString(options_[*selected_])
                           : QString::fromStdString(placeholder_);
  label_picture_.paint(p, label, Qt::AlignVCenter | Qt::AlignLeft, text, font(),
                       color(selected_ ? ThemeRole::Text : ThemeRole::MutedText), Qt::ElideRight);
  paint_icon(p, QRect(width() - 8 - 12, 0, 12, height()), Icon::ChevronDown, 12,
             color(ThemeRole::MutedText));
  if (hasFocus() && focusPolicy() != Qt::NoFocus)
    paint_focus_ring(p, QRectF(rect()), 5, color(ThemeRole::SunkenSurface));
}

void Dropdown::mouseReleaseEvent(QMouseEvent* event) {
  // Acts on release over the trigger, so dragging off before letting go cancels the click.
  if (event->button() == Qt::LeftButton && rect().contains(event->pos())) toggle();
}
void Dropdown::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}
void Dropdown::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

// --- DropdownList ----------------------------------------------------------------

DropdownList::DropdownList(QWidget* window, Dropdown* owner)
    : Overlay(window, OverlayLayer::Dropdown), owner_(owner) {
  setObjectName(QStringLiteral("dropdown-menu"));
  setMouseTracking(true);
  setFont(ui_font(12));
}

// Marks the row as reached by key, which lets it wear the focus ring until the pointer moves to
// another row.
void DropdownList::set_highlighted(int row) {
  hovered_ = row;
  keyed_ = true;
  // The highlighted row scrolled into the panel.
  if (row >= 0 && panel_.isValid()) {
    // Height left for rows: a panel of 210 leaves 200 after two borders and two pads. A row above
    // the view becomes its top one, a row below its bottom one, and a visible row leaves the
    // scroll as it is.
    const int inner = panel_.height() - 2 - 2 * kPanelPad;
    const int top = row * kRowHeight;
    if (top < scroll_) scroll_ = top;
    else if (top + kRowHeight > scroll_ + inner) scroll_ = top + kRowHeight - inner;
  }
  update();
}

int DropdownList::content_height() const {
  return owner_ ? int(owner_->options().size()) * kRowHeight + 2 * kPanelPad + 2 : 0;
}

// In the overlay's coordinates with the scroll already taken off, so painting and hit tests agree.
// A scrolled row may lie outside the panel; callers check for that.
QRect DropdownList::row_rect(std::size_t i) const {
  return QRect(panel_.left() + 1 + kPanelPad,
               panel_.top() + 1 + kPanelPad + int(i) * kRowHeight - scroll_,
               panel_.width() - 2 - 2 * kPanelPad, kRowHeight);
}

void DropdownList::place(const QSize& window_size) {
  // The overlay covers the whole window, not just the panel, so that presses beside the panel
  // reach it and close the list.
  setGeometry(QRect(QPoint(0, 0), window_size));
  if (!owner_ || !owner_->anchor()) return;
  QRect a = *owner_->anchor();
  // At the trigger's width, its options' text under the trigger's own.
  const int w = a.width();
  const int h = std::min(content_height(), kMaxHeight);
  // QRect::bottom() is the last pixel inside, so 1 steps past the trigger and 2 is the gap.
  QRect r(a.left(), a.bottom() + 1 + 2, w, h);
  // std::clamp needs its upper bound no lower than its lower one; std::max ensures it when the
  // window is too small, and the panel then sits at the margin.
  r.moveLeft(std::clamp(r.left(), kMargin, std::max(kMargin, window_size.width() - kMargin - w)));
  r.moveTop(std::clamp(r.top(), kMargin, std::max(kMargin, window_size.height() - kMargin - h)));
  panel_ = r;
}

void DropdownList::paintEvent(QPaintEvent*) {
  if (!owner_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paint_shadows(p, panel_, 8, kLargeShadow);
  paint_panel(p, panel_, 8, color(ThemeRole::RaisedSurface), color(ThemeRole::StrongBorder));
  // Keeps half-scrolled rows off the padding and the border.
  p.setClipRect(panel_.adjusted(1, 1 + kPanelPad, -1, -1 - kPanelPad));
  const auto& options = owner_->options();
  for (std::size_t i = 0; i < options.size(); ++i) {
    QRect r = row_rect(i);
    if (!r.intersects(panel_)) continue;
    const bool chosen = owner_->selected() == i;
    if (chosen || int(i) == hovered_) {
      p.setPen(Qt::NoPen);
      p.setBrush(int(i) == hovered_ && !chosen ? hover_tint() : color(ThemeRole::AccentSoft));
      p.drawRoundedRect(r, 4, 4);
    }
    // Puts the text at the trigger's x: the row starts 1 + 4 = 5 inside the panel, and 8 - 1 - 4 =
    // 3 more makes 8.
    QRect label = r.adjusted(kTriggerTextX - 1 - kPanelPad, 0, chosen ? -8 - 12 - 6 : -8, 0);
    p.setPen(color(ThemeRole::Text));
    p.drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(QString::fromStdString(options[i]), Qt::ElideRight,
                                          label.width()));
    if (chosen)
      paint_icon(p, QRect(r.right() - 8 - 12, r.top(), 12, r.height()), Icon::Check, 12,
                 color(ThemeRole::Accent));
    // The row the keys walked to wears the focus ring; the pointer's has its tint alone.
    if (keyed_ && int(i) == hovered_ && owner_->hasFocus())
      paint_focus_ring(p, QRectF(r), 4, chosen ? color(ThemeRole::AccentSoft) : QColor());
  }
}

void DropdownList::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (!panel_.contains(event->pos()) && owner_) owner_->close();
}

void DropdownList::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // The panel test matters beyond the row test, as rows scrolled out of view still have
  // rectangles.
  if (!owner_ || event->button() != Qt::LeftButton || !panel_.contains(event->pos())) return;
  for (std::size_t i = 0; i < owner_->options().size(); ++i)
    if (row_rect(i).contains(event->pos())) {
      owner_->choose(i);
      // The loop must end here: choose has closed this list.
      return;
    }
}

void DropdownList::mouseMoveEvent(QMouseEvent* event) {
  int h = -1;
  if (owner_ && panel_.contains(event->pos()))
    for (std::size_t i = 0; i < owner_->options().size(); ++i)
      if (row_rect(i).contains(event->pos())) h = int(i);
  // Only a change of row drops the key highlight; moving within the same row keeps its ring.
  // Outside the rows the highlight becomes -1.
  if (h != hovered_) {
    hovered_ = h;
    keyed_ = false;
    update();
  }
}

void DropdownList::wheelEvent(QWheelEvent* event) {
  // Zero when everything fits, which pins the scroll at the top.
  const int max_scroll = std::max(0, content_height() - panel_.height());
  // A usual wheel notch of 120 moves the rows 30 px; turning it up is positive and lowers the
  // scroll.
  scroll_ = std::clamp(scroll_ - event->angleDelta().y() / 4, 0, max_scroll);
  update();
  event->accept();
}

}  // namespace tavoln::ui
