// Menu rows, panels and the context-menu overlay.
#include "components/menu/menu.h"

#include <cmath>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "components/ui/key_scope.h"
#include "components/ui/kit_env.h"
#include "components/ui/style.h"

namespace tavoln::ui {

namespace {
// The constructor's width sums and paintEvent both use these numbers; changing a gap in one place
// alone would cut labels short or leave stray room.
constexpr int kRowPadX = 8, kGap = 10, kIcon = 14;
constexpr int kWindowMargin = 8;

// box_height and row_rect both take heights from here, so the widget's size, the painted rows and
// the hit test agree.
int item_height(const MenuItem& item) {
  return item.is_separator() ? MenuPanel::kSeparatorHeight : MenuPanel::kRowHeight;
}
}  // namespace

// A separator falls through to the last line and counts as not enabled, so mouse and activation
// code can reject it with this one test. Check rows have no disabled state.
bool MenuItem::enabled() const {
  if (auto* a = std::get_if<Action>(&v)) return !a->disabled;
  if (auto* s = std::get_if<Submenu>(&v)) return !s->disabled;
  return std::holds_alternative<Check>(v);
}

MenuItem menu_item_shortcut(MenuItem item, std::string_view command_id) {
  if (auto* a = std::get_if<MenuItem::Action>(&item.v)) {
    // Looked up on every call, so a binding changed in the settings shows in the next menu.
    if (auto label = shortcut_text(command_id)) a->shortcut = *label;
  }
  return item;
}

// --- MenuPanel -------------------------------------------------------------------

int MenuPanel::box_height(const std::vector<MenuItem>& items) {
  // Padding above and below plus the two 1 px borders. Three rows and one separator give 10 + 3 *
  // 28 + 9 = 103.
  int h = 2 * kPadding + 2;
  for (const MenuItem& i : items) h += item_height(i);
  return h;
}

// Measures the rows once and fixes the widget's size; the items don't change afterwards. Rows are
// measured with the same fonts and gaps that paintEvent draws with.
MenuPanel::MenuPanel(std::vector<MenuItem> items, int min_width, QWidget* parent)
    : QWidget(parent), items_(std::move(items)) {
  setFont(ui_font(13));
  setMouseTracking(true);
  // Fractional advances, rounded up: an integer advance can fall short of what the text draws
  // at, and the label is then cut by its last letters.
  QFontMetricsF fm(font());
  QFontMetricsF small(ui_font(11));
  // The icon column exists only when a row of this panel has an icon to put there.
  for (const MenuItem& i : items_) {
    if (auto* a = std::get_if<MenuItem::Action>(&i.v); a && a->leading_icon)
      icon_room_ = kIcon + kGap;
    if (auto* s = std::get_if<MenuItem::Submenu>(&i.v); s && s->leading_icon)
      icon_room_ = kIcon + kGap;
  }
  // The widest row decides. With no icon column, a label of 60.3 and a shortcut of 30.2 give
  // 106.5, rounded up to 107, and 123 with the row's side padding.
  int content = 0;
  for (const MenuItem& i : items_) {
    qreal w = 0;
    if (auto* a = std::get_if<MenuItem::Action>(&i.v)) {
      w = icon_room_ + fm.horizontalAdvance(QString::fromStdString(a->label));
      if (a->shortcut) w += 16 + small.horizontalAdvance(QString::fromStdString(*a->shortcut));
    } else if (auto* s = std::get_if<MenuItem::Submenu>(&i.v)) {
      w = icon_room_ + fm.horizontalAdvance(QString::fromStdString(s->label)) + kGap + 12;
    } else if (auto* c = std::get_if<MenuItem::Check>(&i.v)) {
      w = fm.horizontalAdvance(QString::fromStdString(c->label)) + 8 + 12;
    }
    content = std::max(content, static_cast<int>(std::ceil(w)) + 2 * kRowPadX);
  }
  // `min_width` applies to the visible box, not the widget: a content width of 123 needs a box of
  // 133, and the shadow room on both sides makes the widget 165 wide.
  const int box_w = std::max(min_width, content + 2 * kPadding + 2);
  setFixedSize(box_w + 2 * kShadow, box_height(items_) + 2 * kShadow);
}

QRect MenuPanel::box() const { return rect().adjusted(kShadow, kShadow, -kShadow, -kShadow); }

// Sums the heights of the rows above. With an action and a separator before it, row 2 starts at 16
// + 1 + 4 + 28 + 9 = 58. An index past the end gives a rectangle of height 0 below the last row;
// the index must not be negative.
QRect MenuPanel::row_rect(int index) const {
  int y = box().top() + 1 + kPadding;
  for (int i = 0; i < index && i < int(items_.size()); ++i) y += item_height(items_[i]);
  int h = index < int(items_.size()) ? item_height(items_[index]) : 0;
  return QRect(box().left() + 1 + kPadding, y, box().width() - 2 - 2 * kPadding, h);
}

// Separators and disabled rows are found too, so callers check the row before acting on it.
int MenuPanel::row_at(QPoint pos) const {
  for (int i = 0; i < int(items_.size()); ++i)
    if (row_rect(i).contains(pos)) return i;
  return -1;
}

void MenuPanel::set_highlighted(int index) {
  if (highlighted_ == index) return;
  highlighted_ = index;
  update();
}

// Only marks the row as the open one; ContextMenu creates and places the submenu's panel and reads
// this index back in place().
void MenuPanel::set_open_submenu(std::optional<int> index) {
  open_submenu_ = index;
  update();
}

// `step` is 1 or -1. With no highlight, the walk starts at the first or last row, depending on the
// direction. At most n rows are tried, so a panel without an enabled row keeps its highlight
// unchanged instead of looping forever.
void MenuPanel::move_highlight(int step) {
  const int n = int(items_.size());
  if (n == 0) return;
  int i = highlighted_;
  for (int tries = 0; tries < n; ++tries) {
    // Adding n before the remainder keeps it from going negative: from row 0 of 5, a step of -1
    // gives (0 - 1 + 5) % 5 = 4.
    i = i < 0 ? (step > 0 ? 0 : n - 1) : (i + step + n) % n;
    if (!items_[i].is_separator() && items_[i].enabled()) {
      set_highlighted(i);
      return;
    }
  }
}

void MenuPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paint_shadows(p, box(), 8, kLargeShadow);
  paint_panel(p, box(), 8, color(ThemeRole::RaisedSurface), color(ThemeRole::StrongBorder));
  QFont small = ui_font(11);
  for (int i = 0; i < int(items_.size()); ++i) {
    const MenuItem& item = items_[i];
    QRect r = row_rect(i);
    if (item.is_separator()) {
      p.fillRect(QRect(r.left(), r.top() + 4, r.width(), 1), color(ThemeRole::StrongBorder));
      continue;
    }
    const bool enabled = item.enabled();
    p.setOpacity(enabled ? 1.0 : 0.4);
    const auto* action = std::get_if<MenuItem::Action>(&item.v);
    const bool destructive = action && action->destructive;
    // The row of an open submenu stays marked although leaveEvent clears the highlight when the
    // pointer moves over to the submenu's panel.
    const bool marked = (enabled && i == highlighted_) || (open_submenu_ && *open_submenu_ == i);
    if (marked) {
      p.setPen(Qt::NoPen);
      p.setBrush(color(destructive ? ThemeRole::DangerSoft : ThemeRole::HoverOverlay));
      p.drawRoundedRect(r, 5, 5);
    }
    QColor text = color(destructive ? ThemeRole::Danger : ThemeRole::Text);
    int x = r.left() + kRowPadX;
    int right = r.left() + r.width() - kRowPadX;  // QRect::right() is one short of the edge
    // Draws from the current `x`, which is captured by reference, up to `until`. Check rows call
    // it before `x` moves past the icon column, so their labels start at the row's padding, as the
    // constructor measured them.
    auto draw_label = [&](const std::string& label, int until) {
      p.setPen(text);
      p.setFont(font());
      QString s =
          p.fontMetrics().elidedText(QString::fromStdString(label), Qt::ElideRight, until - x);
      p.drawText(QRect(x, r.top(), until - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft, s);
    };
    if (const auto* check = std::get_if<MenuItem::Check>(&item.v)) {
      if (check->is_current)
        paint_icon(p, QRect(right - 12, r.top(), 12, r.height()), Icon::Check, 12,
                   color(ThemeRole::Accent));
      draw_label(check->label, right - 12 - 8);
      continue;
    }
    std::optional<Icon> icon =
        action ? action->leading_icon : std::get<MenuItem::Submenu>(item.v).leading_icon;
    // Where the panel has an icon column, rows without icons keep their labels in line.
    if (icon && icon_room_)
      paint_icon(p, QRect(x, r.top(), kIcon, r.height()), *icon, kIcon,
                 color(destructive ? ThemeRole::Danger : ThemeRole::SecondaryText));
    x += icon_room_;
    // The shortcut is laid out first from the right edge, because its width decides where the
    // label must stop and be elided.
    if (action) {
      int until = right;
      if (action->shortcut) {
        p.setFont(small);
        QString sc = QString::fromStdString(*action->shortcut);
        int w = p.fontMetrics().horizontalAdvance(sc);
        p.setPen(color(ThemeRole::MutedText));
        p.drawText(QRect(right - w, r.top(), w, r.height()), Qt::AlignVCenter | Qt::AlignRight, sc);
        until = right - w - 16;
      }
      draw_label(action->label, until);
    } else {
      const auto& sub = std::get<MenuItem::Submenu>(item.v);
      paint_icon(p, QRect(right - 12, r.top(), 12, r.height()), Icon::ChevronRight, 12,
                 color(ThemeRole::MutedText));
      draw_label(sub.label, right - 12 - kGap);
    }
  }
}

void MenuPanel::mouseMoveEvent(QMouseEvent* event) {
  int i = row_at(event->position().toPoint());
  // Moves within the highlighted row end here, so they cause no repaint and no repeated signal.
  if (i == highlighted_) return;
  set_highlighted(i >= 0 && !items_[i].is_separator() && items_[i].enabled() ? i : -1);
  if (i < 0 || items_[i].is_separator()) return;
  // Entering a submenu row opens it; entering any other row closes an open submenu.
  if (std::holds_alternative<MenuItem::Submenu>(items_[i].v)) {
    if (items_[i].enabled()) emit submenu_requested(i);
  } else {
    emit submenu_requested(std::nullopt);
  }
}

void MenuPanel::mousePressEvent(QMouseEvent* event) {
  event->accept();  // presses on the panel never reach what lies beneath
}

// Rows act on release, not press. The panel's own highlight plays no part: the row under the
// pointer is looked up again.
void MenuPanel::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  int i = row_at(event->position().toPoint());
  if (i < 0 || !items_[i].enabled()) return;
  if (std::holds_alternative<MenuItem::Submenu>(items_[i].v)) emit submenu_requested(i);
  else emit activated(i);
}

void MenuPanel::leaveEvent(QEvent*) { set_highlighted(-1); }

// --- ContextMenu -----------------------------------------------------------------

ContextMenu::ContextMenu(QWidget* window, QPoint at, std::vector<MenuItem> items, int min_width,
                         std::function<void()> on_done)
    : Overlay(window, OverlayLayer::Menu),
      at_(at),
      min_width_(min_width),
      on_done_(std::move(on_done)) {
  setObjectName(QStringLiteral("context-menu-layer"));
  // The menu itself takes the focus, so keys arrive in its keyPressEvent, which passes them on to
  // the main or the submenu panel.
  setFocusPolicy(Qt::StrongFocus);
  panel_ = new MenuPanel(std::move(items), min_width, this);
  panel_->setObjectName(QStringLiteral("context-menu"));
  connect(panel_, &MenuPanel::activated, this, [this](int i) { activate(i); });
  connect(panel_, &MenuPanel::submenu_requested, this,
          [this](std::optional<int> i) { open_submenu(i); });
  show_overlay();
  // Must be read before setFocus below; after it, the focus widget would be this menu and the way
  // back would be lost.
  return_focus_ = QApplication::focusWidget();
  return_focus_shown_ = return_focus_ && focus_shown(return_focus_);
  setFocus(Qt::PopupFocusReason);
}

// Covers the whole window, so presses beside the panels land on this widget and close the menu. It
// is also called from open_submenu to position a new submenu panel.
void ContextMenu::place(const QSize& window_size) {
  setGeometry(QRect(QPoint(0, 0), window_size));
  const int s = MenuPanel::kShadow;
  // Shifted by the shadow room so that the visible box's corner, not the widget's, lands on the
  // requested point.
  QPoint top_left = at_ - QPoint(s, s);
  // The widget may reach 8 px beyond the window's edge because its outer 16 px are shadow. In a
  // window 800 wide, a widget of 232 goes no further right than 576; its box then ends at 792,
  // leaving the 8 px margin.
  top_left.setX(std::clamp(top_left.x(), kWindowMargin - s,
                           window_size.width() - panel_->width() + s - kWindowMargin));
  top_left.setY(std::clamp(top_left.y(), kWindowMargin - s,
                           window_size.height() - panel_->height() + s - kWindowMargin));
  panel_->move(top_left);
  if (sub_ && panel_->open_submenu()) {
    QRect row = panel_->row_rect(*panel_->open_submenu()).translated(panel_->pos());
    // The submenu's box starts just right of the main box, and its first row is level with the
    // parent row: padding, border and shadow are taken off the row's top.
    QPoint p(panel_->geometry().right() - 2 * s + 2, row.top() - MenuPanel::kPadding - 1 - s);
    // If the submenu's box would pass the right margin, it goes to the left of the main panel,
    // ending 2 px before that box.
    if (p.x() + sub_->width() - s > window_size.width() - kWindowMargin)
      p.setX(panel_->x() + s - sub_->width() + s - 2);
    p.setY(std::clamp(p.y(), kWindowMargin - s,
                      window_size.height() - sub_->height() + s - kWindowMargin));
    sub_->move(p);
  }
}

// Replaces the open submenu by that of row `index`, or just closes it when there is none. With
// `focus_first`, a newly opened submenu takes the keys and highlights its first enabled row.
void ContextMenu::open_submenu(std::optional<int> index, bool focus_first) {
  // A click on the row of an open submenu asks for it again; returning here keeps its panel from
  // being torn down and rebuilt.
  if (panel_->open_submenu() == index && (sub_ || !index)) return;
  if (sub_) {
    // The panel lives on until the event loop deletes it, so the pointer is cleared at once and no
    // later code reaches it.
    sub_->deleteLater();
    sub_ = nullptr;
  }
  keyboard_in_sub_ = false;
  panel_->set_open_submenu(std::nullopt);
  if (!index) return;
  const auto* sub = std::get_if<MenuItem::Submenu>(&panel_->items()[*index].v);
  if (!sub || sub->disabled) return;
  panel_->set_open_submenu(index);
  sub_ = new MenuPanel(sub->items, 170, this);
  sub_->setObjectName(QStringLiteral("context-submenu"));
  connect(sub_, &MenuPanel::activated, this, [this](int i) { activate(i, true); });
  // A child created while its parent is already visible stays hidden until shown. place() then
  // needs both `sub_` and the open index, which are set above.
  sub_->show();
  place(size());
  if (focus_first) {
    keyboard_in_sub_ = true;
    sub_->move_highlight(1);
  }
}

// Shared by clicks and keys. The index and the enabled state are checked again here, since this
// method is public and callers may pass a row that can't run.
void ContextMenu::activate(int index, bool in_submenu) {
  MenuPanel* from = in_submenu ? sub_ : panel_;
  if (!from || index < 0 || index >= int(from->items().size())) return;
  const MenuItem& item = from->items()[index];
  if (!item.enabled()) return;
  // The handler is copied out of the item, so running it doesn't depend on the panel still holding
  // its items after the close.
  std::function<void()> handler;
  if (auto* a = std::get_if<MenuItem::Action>(&item.v)) handler = a->handler;
  else if (auto* c = std::get_if<MenuItem::Check>(&item.v)) handler = c->handler;
  else if (std::holds_alternative<MenuItem::Submenu>(item.v)) {
    // Submenus open one level deep: a submenu row inside a submenu does nothing.
    if (!in_submenu) open_submenu(index, true);
    return;
  }
  // The menu is closed before the handler runs, so a handler that opens a dialog or another
  // menu finds this one gone.
  close_menu();
  if (handler) handler();
}

void ContextMenu::close_menu() {
  // A second call must not run `on_done_` again or move the focus once more.
  if (closed_) return;
  closed_ = true;
  QWidget* focus = QApplication::focusWidget();
  // The focus is given back only while it is still inside the menu; if something else has taken
  // it, it stays there. This comes before hide(), because Qt moves the focus on by itself when the
  // focused widget is hidden.
  if (focus && (focus == this || isAncestorOf(focus)) && return_focus_ &&
      return_focus_->isVisible() && return_focus_->isEnabled())
    return_focus_->setFocus(return_focus_shown_ ? Qt::PopupFocusReason : Qt::MouseFocusReason);
  hide();
  deleteLater();
  // Runs last, when the menu is hidden; the object still exists, as deleteLater waits for the
  // event loop.
  if (on_done_) on_done_();
}

void ContextMenu::mousePressEvent(QMouseEvent* event) {
  event->accept();
  close_menu();
}

void ContextMenu::keyPressEvent(QKeyEvent* event) {
  // A submenu opened by hovering leaves the keys with the main panel; `keyboard_in_sub_` is set
  // only when it was opened with `focus_first`.
  MenuPanel* current = keyboard_in_sub_ && sub_ ? sub_ : panel_;
  switch (event->key()) {
    case Qt::Key_Down: current->move_highlight(1); break;
    case Qt::Key_Up: current->move_highlight(-1); break;
    case Qt::Key_Home:
      // Clearing the highlight makes move_highlight start from the end of the list it is heading
      // away from, so Home finds the first enabled row and End the last.
      current->set_highlighted(-1);
      current->move_highlight(1);
      break;
    case Qt::Key_End:
      current->set_highlighted(-1);
      current->move_highlight(-1);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (current->highlighted() >= 0) activate(current->highlighted(), current == sub_);
      break;
    case Qt::Key_Right:
      if (current == panel_ && panel_->highlighted() >= 0 &&
          std::holds_alternative<MenuItem::Submenu>(panel_->items()[panel_->highlighted()].v))
        open_submenu(panel_->highlighted(), true);
      break;
    case Qt::Key_Left:
      if (current == sub_) open_submenu(std::nullopt);
      break;
    case Qt::Key_Escape:
      // Escape steps back one level: from the submenu to the main panel, and from there out of the
      // menu.
      if (current == sub_) open_submenu(std::nullopt);
      else close_menu();
      break;
    // Returns without accepting, so keys the menu doesn't use get QWidget's default handling.
    default: return QWidget::keyPressEvent(event);
  }
  event->accept();
}

bool menu_may_reopen(std::optional<std::chrono::steady_clock::time_point> closed_at,
                     std::chrono::steady_clock::time_point now) {
  if (!closed_at) return true;
  if (*closed_at > now) return false;
  // The limit itself is allowed: 149 ms after the close gives false, 150 ms gives true.
  return now - *closed_at >= std::chrono::milliseconds(kMenuReopenMs);
}

}  // namespace tavoln::ui
