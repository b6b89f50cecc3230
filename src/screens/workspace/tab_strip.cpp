// The painted tab bar.
#include "screens/workspace/tab_strip.h"

#include <algorithm>

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "components/ui/button.h"
#include "components/ui/shown_name.h"
#include "components/ui/style.h"
#include "screens/workspace/workspace_host.h"
#include "store/keymap.h"
#include "store/settings_values.h"

namespace tavoln::ui {

namespace {

// relayout() and paintEvent() both step through a tab with these paddings, as well as the literal
// 10 around a badge number and 7 for the dot. A change on one side only would make the drawn parts
// miss the room reserved for them.
constexpr int kPadLeft = 12, kPadRight = 6, kGap = 8, kIcon = 14, kClose = 24;
// Room around "+" and the arrows; one arrow press scrolls this far.
constexpr int kButtonGap = 6, kArrowStep = 160;

QFont caption_font() { return ui_font(13); }
QFont badge_font() { return ui_font(10.5); }

}  // namespace

// The three buttons are children of the strip, so Qt deletes them with it. The workspace is only
// pointed to and must stay alive while the strip can paint or take input.
TabStrip::TabStrip(WorkspaceHost* workspace, QWidget* parent)
    : QWidget(parent), workspace_(workspace) {
  setObjectName(QStringLiteral("tabs"));
  // Without tracking, Qt sends move events only while a button is held, and hovered_ would not
  // follow the pointer.
  setMouseTracking(true);
  setFixedHeight(kHeight);
  add_ = new Button(QStringLiteral("add-tab"), ButtonVariant::Ghost, this);
  add_->set_icon(Icon::Plus)
      .set_tooltip(QString::fromStdString(
          label_with_shortcut("Nova consulta", "new-query", current_keybindings())));
  add_->on_click([this] { workspace_->new_query_tab(); });
  left_ = new Button(QStringLiteral("tabs-scroll-left"), ButtonVariant::Ghost, this);
  left_->set_icon(Icon::ChevronLeft);
  left_->on_click([this] { scroll_by(-kArrowStep); });
  right_ = new Button(QStringLiteral("tabs-scroll-right"), ButtonVariant::Ghost, this);
  right_->set_icon(Icon::ChevronRight);
  right_->on_click([this] { scroll_by(kArrowStep); });
  // The arrows stay hidden until relayout() finds that the tabs do not fit.
  left_->hide();
  right_->hide();
}

void TabStrip::refresh() {
  relayout();
  update();
}

// Follows the shown tab, so narrowing the window cannot leave it outside the band.
void TabStrip::resizeEvent(QResizeEvent*) { relayout(true); }

// The offset may overshoot here; relayout() clamps it. It is called without `follow`, or the shown
// tab would be pulled back into view and the user could not scroll away from it.
void TabStrip::scroll_by(int dx) {
  scroll_ += dx;
  relayout();
  update();
}

void TabStrip::wheelEvent(QWheelEvent* event) {
  // Touchpads may report pixels, which are used as they are. Otherwise the angle is halved, so a
  // usual wheel notch of 120 moves the row 60 pixels.
  const QPoint d = event->pixelDelta().isNull() ? event->angleDelta() / 2 : event->pixelDelta();
  const int step = d.y() != 0 ? d.y() : d.x();
  if (step == 0) return;
  // A positive delta moves back toward the first tab, hence the sign change.
  scroll_by(-step);
  event->accept();
}

// Works in row coordinates first, with the first tab at 0, then places the buttons and the band,
// settles scroll_, and only then shifts the rectangles into widget coordinates. placed_ is rebuilt
// from scratch with one entry per workspace tab, in the same order.
void TabStrip::relayout(bool follow) {
  placed_.clear();
  const QFontMetrics fm(caption_font());
  const QFontMetrics bm(badge_font());
  int x = 0;
  for (std::size_t i = 0; i < workspace_->tab_count(); ++i) {
    const TabView* view = workspace_->tab_view(i);
    // A name's bidirectional controls would reorder the caption; they are shown instead.
    const QString caption = QString::fromStdString(shown_name(view->tab_title()));
    // The fixed parts take 12 + 14 + 8 + 8 + 24 + 6 = 72 pixels, leaving 168 of the 240 for a
    // caption; the dot takes 15 more, leaving 153. Room for the close box is reserved even while
    // it is not drawn, so hovering does not change a width.
    int extras = kPadLeft + kIcon + kGap + kGap + kClose + kPadRight;
    if (auto n = workspace_->tab_copy_number(i))
      extras += bm.horizontalAdvance(QString::number(*n)) + 10 + kGap;
    const bool dirty = view->tab_is_dirty();
    if (dirty) extras += 7 + kGap;
    const int text_room = std::max(0, kMaxTabWidth - extras);
    const int text_w = fm.horizontalAdvance(caption);
    Placed p;
    p.dirty = dirty;
    p.cut = text_w > text_room;
    p.caption = p.cut ? fm.elidedText(caption, Qt::ElideRight, text_room) : caption;
    const int w = std::min(kMaxTabWidth, extras + std::min(text_w, text_room));
    p.rect = QRect(x, 0, w, kHeight);
    placed_.push_back(p);
    x += w;
  }
  const int content_w = x;
  const QSize add = add_->sizeHint();
  const QSize arrow = left_->sizeHint();
  const int button_y = (kHeight - add.height()) / 2, arrow_y = (kHeight - arrow.height()) / 2;
  // The test includes "+" with a gap on both sides, so the arrows appear as soon as the button
  // would no longer fit behind the last tab.
  const bool overflow = content_w + kButtonGap + add.width() + kButtonGap > width();
  left_->setVisible(overflow);
  right_->setVisible(overflow);
  if (overflow) {
    // [<] tabs [>] [+]: "+" keeps its place at the right end.
    const int add_x = width() - kButtonGap - add.width();
    const int right_x = add_x - kButtonGap - arrow.width();
    add_->setGeometry(add_x, button_y, add.width(), add.height());
    right_->setGeometry(right_x, arrow_y, arrow.width(), arrow.height());
    left_->setGeometry(0, arrow_y, arrow.width(), arrow.height());
    // In a very narrow strip the right arrow can lie left of the band's start; the width then
    // stops at 0.
    area_ = QRect(arrow.width(), 0, std::max(0, right_x - arrow.width()), kHeight);
  } else {
    area_ = QRect(0, 0, width(), kHeight);
  }
  const auto active = workspace_->active();
  const std::optional<std::uint64_t> active_id = active && *active < placed_.size()
                                                     ? std::optional(workspace_->tab_id(*active))
                                                     : std::nullopt;
  // A new shown tab or a changed tab count brings the tab into view. Otherwise a repeated layout,
  // such as one from refresh(), leaves the place the user scrolled to. Comparing ids rather than
  // indexes notices another tab arriving at the same index.
  if (active_id != followed_id_ || placed_.size() != followed_count_) follow = true;
  followed_id_ = active_id;
  followed_count_ = placed_.size();
  if (follow && active_id) {
    // The rectangle is still in row coordinates here, as scroll_ is. QRect::right() is the last
    // pixel inside, hence the + 1: a tab at 480 that is 240 wide ends at 720, so a 500-pixel band
    // scrolls to 220.
    const QRect shown = placed_[*active].rect;
    if (shown.left() < scroll_) scroll_ = shown.left();
    if (shown.right() + 1 > scroll_ + area_.width()) scroll_ = shown.right() + 1 - area_.width();
  }
  // Must come after following and before the shift: closing tabs shortens the row and can leave
  // the old offset past its end. A row that fits gets 0.
  scroll_ = std::clamp(scroll_, 0, std::max(0, content_w - area_.width()));
  for (Placed& p : placed_) {
    // From here on the rectangles are what is painted and hit-tested. The close box is derived
    // from the shifted tab, so it needs no shift of its own.
    p.rect.translate(area_.left() - scroll_, 0);
    p.close =
        QRect(p.rect.right() + 1 - kPadRight - kClose, (kHeight - kClose) / 2, kClose, kClose);
  }
  left_->set_disabled(scroll_ == 0);
  right_->set_disabled(scroll_ >= content_w - area_.width());
  if (!overflow) add_->setGeometry(content_w + kButtonGap, button_y, add.width(), add.height());
}

QRect TabStrip::tab_rect(std::size_t index) const {
  return index < placed_.size() ? placed_[index].rect : QRect();
}
QRect TabStrip::close_rect(std::size_t index) const {
  return index < placed_.size() ? placed_[index].close : QRect();
}
bool TabStrip::caption_cut(std::size_t index) const {
  return index < placed_.size() && placed_[index].cut;
}
QString TabStrip::shown_caption(std::size_t index) const {
  return index < placed_.size() ? placed_[index].caption : QString();
}

std::optional<std::size_t> TabStrip::tab_at(QPoint p) const {
  // Tabs scrolled out of the band keep their rectangles, which can lie under the arrows or "+";
  // without this test a point there would hit them.
  if (!area_.contains(p)) return std::nullopt;
  for (std::size_t i = 0; i < placed_.size(); ++i)
    if (placed_[i].rect.contains(p)) return i;
  return std::nullopt;
}

void TabStrip::paintEvent(QPaintEvent*) {
  // A tab can gain its unsaved dot without telling the strip (a transaction opened by a
  // run): its width must grow for the dot before it is drawn, or the dot lands on the close
  // box.
  bool stale = placed_.size() != workspace_->tab_count();
  // Runs only while both counts agree, so the index is valid on both sides. The first difference
  // ends the search.
  for (std::size_t i = 0; !stale && i < placed_.size(); ++i)
    stale = placed_[i].dirty != workspace_->tab_view(i)->tab_is_dirty();
  if (stale) relayout();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), color(ThemeRole::Background));
  p.fillRect(QRect(0, height() - 1, width(), 1), color(ThemeRole::Border));
  const auto active = workspace_->active();
  const auto menu_id = workspace_->menu_tab_id();
  // Keeps partly scrolled tabs from painting into the space of the arrows and "+".
  p.setClipRect(area_);
  for (std::size_t i = 0; i < placed_.size(); ++i) {
    const Placed& t = placed_[i];
    const TabView* view = workspace_->tab_view(i);
    const bool shown = active && *active == i;
    const bool menu_open = menu_id == workspace_->tab_id(i);
    if (shown) p.fillRect(t.rect, color(ThemeRole::Surface));
    else if ((hovered_ && *hovered_ == i) || menu_open) p.fillRect(t.rect, hover_tint());
    p.fillRect(QRect(t.rect.right(), 0, 1, kHeight), color(ThemeRole::Border));
    if (shown) p.fillRect(QRect(t.rect.left(), 0, t.rect.width(), 2), color(ThemeRole::Accent));
    // From here x takes the same steps as the widths added up in relayout(): icon, caption, badge,
    // dot.
    int x = t.rect.left() + kPadLeft;
    paint_icon(p, QRectF(x, (kHeight - kIcon) / 2.0, kIcon, kIcon), view->tab_icon(), kIcon,
               color(shown ? ThemeRole::Accent : ThemeRole::MutedText));
    x += kIcon + kGap;
    p.setFont(caption_font());
    p.setPen(color(shown ? ThemeRole::Text : ThemeRole::SecondaryText));
    const int text_w = QFontMetrics(caption_font()).horizontalAdvance(t.caption);
    p.drawText(QRect(x, 0, text_w + 1, kHeight), Qt::AlignVCenter | Qt::AlignLeft, t.caption);
    x += text_w + kGap;
    if (auto n = workspace_->tab_copy_number(i)) {
      const QString num = QString::number(*n);
      const int bw = QFontMetrics(badge_font()).horizontalAdvance(num) + 10;
      const QRectF badge(x, (kHeight - 16) / 2.0, bw, 16);
      p.setPen(Qt::NoPen);
      p.setBrush(selected_tint());
      p.drawRoundedRect(badge, 4, 4);
      p.setFont(badge_font());
      p.setPen(color(ThemeRole::MutedText));
      p.drawText(badge, Qt::AlignCenter, num);
      x += bw + kGap;
    }
    if (t.dirty) {
      p.setPen(Qt::NoPen);
      p.setBrush(color(ThemeRole::Warning));
      p.drawEllipse(QRectF(x, (kHeight - 7) / 2.0, 7, 7));
    }
    // mouseReleaseEvent() uses this same condition, so only a close box that is drawn can be
    // clicked. The 24-pixel box less 5 on each side leaves 14 for the cross.
    if (shown || (hovered_ && *hovered_ == i))
      paint_icon(p, QRectF(t.close).adjusted(5, 5, -5, -5), Icon::Close, 14,
                 color(ThemeRole::MutedText));
  }
}

// Middle and right buttons act on the press. The left one only notes the tab; mouseReleaseEvent()
// finishes the click.
void TabStrip::mousePressEvent(QMouseEvent* event) {
  const auto index = tab_at(event->position().toPoint());
  if (!index) return;
  if (event->button() == Qt::MiddleButton) {
    workspace_->request_close_tab(*index);
  } else if (event->button() == Qt::RightButton) {
    workspace_->open_tab_menu(workspace_->tab_id(*index),
                              mapTo(window(), event->position().toPoint()));
  } else if (event->button() == Qt::LeftButton) {
    pressed_ = index;
  }
}

void TabStrip::mouseReleaseEvent(QMouseEvent* event) {
  const auto index = tab_at(event->position().toPoint());
  const auto pressed = pressed_;
  // Cleared before any return and before the workspace is called, so no release leaves an old
  // index behind for the next click.
  pressed_.reset();
  // Dragging off the tab before letting go cancels the click, as does a release with no noted
  // press.
  if (event->button() != Qt::LeftButton || !index || pressed != index) return;
  const bool close_visible =
      (workspace_->active() && *workspace_->active() == *index) || (hovered_ == index);
  if (close_visible && close_rect(*index).contains(event->position().toPoint()))
    workspace_->request_close_tab(*index);
  else workspace_->activate_tab(*index);
}

void TabStrip::mouseMoveEvent(QMouseEvent* event) {
  const auto index = tab_at(event->position().toPoint());
  // Moves within one tab cause no repaint; only a change of the hovered tab does.
  if (index != hovered_) {
    hovered_ = index;
    update();
  }
}

QString TabStrip::tip_at(const QPoint& pos) const {
  const auto index = tab_at(pos);
  if (!index || !close_rect(*index).contains(pos)) return {};
  return QString::fromStdString(label_with_shortcut("Fechar", "close-tab", current_keybindings()));
}

// No move event arrives once the pointer is outside, so the highlight and close box of the last
// hovered tab have to be dropped here.
void TabStrip::leaveEvent(QEvent*) {
  hovered_.reset();
  update();
}

}  // namespace tavoln::ui
