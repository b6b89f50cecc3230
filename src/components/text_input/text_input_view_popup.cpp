// TextInputView's completion popup: when it shows, where it sits, and the list it draws.
#include "components/text_input/text_input_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QTextLayout>
#include <QToolTip>

#include "components/syntax/boundaries.h"
#include "components/syntax/syntax.h"
#include "components/text_input/view_text.h"
#include "components/ui/palette.h"
#include "components/ui/style.h"

namespace tavoln::ui {

using view_text::utf16_positions;

// Keeps the completion list in step with the model's completion_popup, which the editor and the
// popup widget both read through owner_. update_popup decides whether the list shows and hands
// over to sync, which places it, settles the scroll and shows it. paintEvent then copies badges,
// details and footer from images drawn earlier, and lays out only the labels afresh. Mouse presses
// go back to the model as a row index, and row_at must mirror the row positions used in painting.
// While visible, the popup also watches presses across the application.
void TextInputView::update_popup(bool redraw) {
  bool want =
      model_.multiline && hasFocus() && model_.completion_popup && !model_.rows.empty() && window();
  if (!want) {
    if (popup_) popup_->hide();
    return;
  }
  if (!popup_) {
    // The parent is the window, not the editor, so the list can reach past the editor's edges.
    // sync maps its coordinates accordingly.
    popup_ = new CompletionPopupView(this, window());
    redraw = true;
  }
  popup_->sync(redraw);
}

CompletionPopupView::CompletionPopupView(TextInputView* owner, QWidget* window)
    : QWidget(window), owner_(owner) {
  // update_popup requires the editor to have focus, so a popup that took focus on a click would
  // get itself hidden.
  setFocusPolicy(Qt::NoFocus);
  // Without tracking, moves arrive only while a button is held and hover would not follow the
  // pointer.
  setMouseTracking(true);
  setAttribute(Qt::WA_ShowWithoutActivating);
}

namespace {

// Drawn parts are copied past their boxes' edges by this much, for glyphs that reach beyond.
constexpr int kOverhang = 4;

QFont popup_font(const QString& family, int px, bool bold = false) {
  QFont f(family);
  f.setPixelSize(px);
  if (bold) f.setWeight(QFont::Bold);
  return f;
}

QImage transparent_image(QSize size, qreal dpr) {
  // The buffer is sized in device pixels but painted in logical ones: a 26 by 26 image at ratio 2
  // holds 52 by 52 pixels. The fill is needed because a new QImage starts with undefined contents.
  QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  return image;
}

// Indexed by the item's kind, capped at 7 in paintEvent. The colours in draw_parts use the same
// index, so both lists must keep the same order.
const char* const kBadges[] = {"c", "a", "K", "\xC6\x92", "T", "V", "S", "{}"};

}  // namespace

void CompletionPopupView::prepare() {
  hide();
  ensurePolished();
  draw_parts();
  // Once per process: the glyphs the rows draw in, matched and rasterised ahead of the first
  // showing (labels, their matched part in bold, details).
  static bool fonts_loaded = false;
  // The return comes after draw_parts because the drawn parts belong to each popup, while the
  // warmed fonts serve the whole process.
  if (fonts_loaded) return;
  fonts_loaded = true;
  const TextInputStyle& st = owner_->style_;
  QString ascii;
  for (char c = ' '; c <= '~'; ++c) ascii += QLatin1Char(c);
  const QString accented = QStringLiteral("áàâãçéêíóôõúÁÀÂÃÇÉÊÍÓÔÕÚ");
  QImage scratch(1024, 16, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&scratch);
  p.setRenderHint(QPainter::Antialiasing, true);
  // These families, sizes and weights repeat the ones used by detail_image and paintEvent; a
  // change there needs the same change here, or the warm-up covers the wrong glyphs.
  for (const auto& [family, px, bold] :
       {std::tuple{st.interface_family, 11, false}, std::tuple{st.monospace_family, 12, false},
        std::tuple{st.monospace_family, 12, true}}) {
    p.setFont(popup_font(family, px, bold));
    p.drawText(QPointF(0, 12), ascii);
    p.drawText(QPointF(0, 12), accented);
  }
}

// The footer with the key hints, and the badge of each kind.
void CompletionPopupView::draw_parts() {
  const TextInputStyle& st = owner_->style_;
  const qreal dpr = devicePixelRatioF();
  // paintEvent compares this serial to notice a style change. The cached details go too, since
  // they hold the old colours, fonts and pixel ratio and are keyed by text alone.
  parts_serial_ = owner_->style_serial_;
  details_.clear();

  footer_ = transparent_image(QSize(kWidth, kFooter), dpr);
  {
    QPainter p(&footer_);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(st.border, 1));
    // At y 0.5 a pen of width 1 fills exactly the first logical row; at 0 it would straddle the
    // edge and blur.
    p.drawLine(QPointF(1, 0.5), QPointF(kWidth - 1, 0.5));
    const QFont small = popup_font(st.interface_family, 11);
    p.setFont(small);
    QFontMetrics fm(small);
    double x = 10;
    // Each hint advances x for the next: a key 40 wide and a word 45 wide starting at 10 put the
    // next one at 10 + 40 + 4 + 45 + 12 = 111. A right-aligned hint overwrites x, so it has to
    // come last.
    auto hint = [&](const QString& key, const QString& what, bool right) {
      int kw = fm.horizontalAdvance(key), ww = fm.horizontalAdvance(what);
      if (right) x = kWidth - 10 - kw - 4 - ww;
      p.setPen(st.text_secondary);
      p.drawText(QRectF(x, 0, kw, kFooter), Qt::AlignVCenter, key);
      p.setPen(st.text_muted);
      p.drawText(QRectF(x + kw + 4, 0, ww, kFooter), Qt::AlignVCenter, what);
      x += kw + 4 + ww + 12;
    };
    hint(QStringLiteral("↑↓/Tab"), QStringLiteral("navegar"), false);
    hint(QStringLiteral("Enter"), QStringLiteral("inserir"), false);
    hint(QStringLiteral("Esc"), QStringLiteral("fechar"), false);
    hint(QStringLiteral("Ctrl+Espaço"), QStringLiteral("abrir"), true);
  }

  const QColor kinds[] = {st.tone_gold,    st.swatch_pink, st.tone_violet,   st.tone_blue,
                          st.accent_hover, st.swatch_teal, st.swatch_purple, st.warning};
  const QFont badge = popup_font(st.monospace_family, 11, true);
  for (std::size_t k = 0; k < badges_.size(); ++k) {
    badges_[k] = transparent_image(QSize(18 + 2 * kOverhang, 18 + 2 * kOverhang), dpr);
    QPainter p(&badges_[k]);
    p.setRenderHint(QPainter::Antialiasing, true);
    QColor soft = kinds[k];
    soft.setAlphaF(0.16f);
    const QRectF b(kOverhang, kOverhang, 18, 18);
    p.setPen(Qt::NoPen);
    p.setBrush(soft);
    p.drawRoundedRect(b, 4, 4);
    p.setPen(kinds[k]);
    p.setFont(badge);
    p.drawText(b, Qt::AlignCenter, QString::fromUtf8(kBadges[k]));
  }
}

// A row's detail, elided to its room, left-aligned in a box as wide as the elided text.
const CompletionPopupView::DrawnDetail& CompletionPopupView::detail_image(
    const std::string& detail) {
  // Clearing happens before the lookup, so the returned reference holds until a later call clears
  // the cache. Callers must finish with one detail before asking for the next.
  if (details_.size() > 64) details_.clear();
  auto [entry, fresh] = details_.try_emplace(detail);
  if (!fresh) return entry->second;
  const TextInputStyle& st = owner_->style_;
  const QFont small = popup_font(st.interface_family, 11);
  QFontMetrics dm(small);
  const QString shown = dm.elidedText(qs(detail), Qt::ElideRight, 150);
  const int dw = dm.horizontalAdvance(shown);
  DrawnDetail& d = entry->second;
  d.width = dw;
  // The overhang is added at the sides only, so paintEvent shifts the image left by kOverhang but
  // not up.
  d.image = transparent_image(QSize(dw + 2 * kOverhang, kRowHeight), devicePixelRatioF());
  QPainter p(&d.image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setFont(small);
  p.setPen(st.text_muted);
  p.drawText(QRectF(kOverhang, 0, dw, kRowHeight), Qt::AlignVCenter | Qt::AlignLeft, shown);
  return d;
}

int CompletionPopupView::list_height() const {
  const auto& p = *owner_->model_.completion_popup;
  // The 8 is 4 pixels of padding above the rows and 4 below. The popup must exist in the model
  // here; callers check that first.
  return std::min(kListMax, static_cast<int>(p.items.size()) * kRowHeight + 8);
}

void CompletionPopupView::sync(bool redraw) {
  const TextInput& m = owner_->model_;
  auto& popup = *owner_->model_.completion_popup;
  // Anchor under the word being completed.
  std::size_t a = popup.replace_start;
  std::size_t i = m.row_of_offset(a);
  const DisplayRow& row = m.rows[i];
  std::size_t ts = row.start / row.scale;
  // Offsets in the row are scale times those in the text. With scale 3, a row of length 15
  // starting at 0 and a at 2, idx is 3 * min(5, 2) = 6. An anchor before the row gives 0 instead
  // of wrapping the unsigned subtraction.
  std::size_t idx = row.scale * std::min(row.len / row.scale, a > ts ? a - ts : 0);
  double x = m.shaped(i).x_for_index(idx);
  QPointF local(m.text_origin.x + x - 8,
                m.text_origin.y + static_cast<double>(i + 1) * m.line_height + 2);
  QPoint at = owner_->viewport()->mapTo(parentWidget(), local.toPoint());
  int h = list_height() + kFooter;
  QRect win = parentWidget()->rect();
  if (at.x() + kWidth > win.right()) at.rx() -= kWidth;
  // Flips the list above the row. With a line height of 20, a height of 200 and a row spanning 480
  // to 500, y goes from 502 to 278, so the list ends at 478, 2 pixels above the row.
  if (at.y() + h > win.bottom()) at.ry() -= h + static_cast<int>(m.line_height) + 4;
  setGeometry(at.x(), at.y(), kWidth, h);
  // Keep the selected row in view when asked.
  const int scrolled = scroll_;
  // Scrolls by the least that shows the whole row. With rows 20 high and a view of 100, row 7 has
  // its top at 140, so scroll_ becomes 60 and the row sits last. The request is cleared so that
  // later syncs don't repeat it.
  if (popup.scroll_request) {
    int top = static_cast<int>(*popup.scroll_request) * kRowHeight;
    int view = list_height() - 8;
    if (top < scroll_) scroll_ = top;
    else if (top + kRowHeight > scroll_ + view) scroll_ = top + kRowHeight - view;
    popup.scroll_request.reset();
  }
  if (popup.selected == 0) scroll_ = 0;  // a new or refreshed list starts at its top
  raise();
  // Moving or showing it repaints it already; a second paint of the same list would be waste.
  if (redraw || scroll_ != scrolled) update();
  show();
}

int CompletionPopupView::row_at(QPoint p) const {
  if (!owner_->model_.completion_popup) return -1;
  if (p.y() < 4 || p.y() >= list_height() - 4) return -1;
  // Inverse of the top computed in paintEvent: with rows 20 high and scroll_ at 20, y 34 gives (34
  // - 4 + 20) / 20, row 2. The x position is not considered.
  int r = (p.y() - 4 + scroll_) / kRowHeight;
  return r < static_cast<int>(owner_->model_.completion_popup->items.size()) ? r : -1;
}

void CompletionPopupView::paintEvent(QPaintEvent*) {
  if (!owner_->model_.completion_popup) return;
  const auto& popup = *owner_->model_.completion_popup;
  const TextInputStyle& st = owner_->style_;
  const qreal dpr = devicePixelRatioF();
  // The pixel ratio can change when the window moves to another screen, and images drawn for the
  // old one would be rescaled.
  if (parts_serial_ != owner_->style_serial_ || footer_.devicePixelRatio() != dpr) draw_parts();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(st.border_strong, 1));
  p.setBrush(st.bg_surface);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  const QFont mono = popup_font(st.monospace_family, 12);
  const QFontMetrics lm(mono);

  // Rows, badges and details sit on whole pixels: the drawn parts copy as drawn in place.
  const int lh = list_height();
  p.save();
  // Keeps rows that are partly scrolled out off the border, the padding and the footer.
  p.setClipRect(QRect(1, 4, width() - 2, lh - 8));
  for (std::size_t n = 0; n < popup.items.size(); ++n) {
    int top = 4 + static_cast<int>(n) * kRowHeight - scroll_;
    if (top + kRowHeight < 0 || top > lh) continue;
    QRectF row(4, top, width() - 8, kRowHeight);
    const auto& item = popup.items[n];
    if (n == popup.selected) {
      p.setPen(Qt::NoPen);
      p.setBrush(st.accent_soft);
      p.drawRoundedRect(row, 5, 5);
    } else if (static_cast<int>(n) == hover_) {
      p.setPen(Qt::NoPen);
      p.setBrush(st.hover_overlay);
      p.drawRoundedRect(row, 5, 5);
    }
    int k = std::min<int>(7, static_cast<int>(item.kind));
    QRectF b(row.left() + 6, row.top() + 4, 18, 18);
    p.drawImage(QPointF(b.left() - kOverhang, b.top() - kOverhang), badges_[k]);
    // Detail on the right, label in the rest.
    const DrawnDetail& detail = detail_image(item.detail);
    QRectF d(row.right() - 6 - detail.width, row.top(), detail.width, row.height());
    p.drawImage(QPointF(d.left() - kOverhang, d.top()), detail.image);
    // The label gets what the badge and detail leave. In a popup 300 wide with a detail of 50, the
    // detail starts at 240 and the label runs from 36 to 232.
    QRectF l(b.right() + 8, row.top(), d.left() - 8 - (b.right() + 8), row.height());
    QString label = qs(item.label);
    QString shown = lm.elidedText(label, Qt::ElideRight, static_cast<int>(l.width()));
    QTextLayout tl(shown, mono);
    QList<QTextLayout::FormatRange> fr;
    QTextLayout::FormatRange base;
    base.start = 0;
    base.length = static_cast<int>(shown.size());
    base.format.setForeground(st.text_primary);
    fr.append(base);
    // The range is in bytes of the full label. An end equal to the size is valid, as
    // utf16_positions has one extra entry for the end.
    if (item.match_range && item.match_range->second <= item.label.size()) {
      auto u16 = utf16_positions(item.label);
      QTextLayout::FormatRange hi;
      // Layout formats count UTF-16 units: in "ação", bytes 0 to 3 cover "aç", which becomes start
      // 0 and length 2.
      hi.start = u16[item.match_range->first];
      hi.length = u16[item.match_range->second] - hi.start;
      hi.format.setForeground(st.accent_hover);
      hi.format.setFontWeight(QFont::Bold);
      fr.append(hi);
    }
    tl.setFormats(fr);
    tl.beginLayout();
    QTextLine line = tl.createLine();
    // No line width is set because the text is already elided to fit. The line gets its final
    // layout here, so its height is read only afterwards.
    tl.endLayout();
    tl.draw(&p, QPointF(l.left(), row.top() + (row.height() - line.height()) / 2));
  }
  // The clip has to be lifted before the footer, which lies below the list area.
  p.restore();

  // Footer with the key hints.
  p.drawImage(QPointF(0, lh), footer_);
}

void CompletionPopupView::mousePressEvent(QMouseEvent* event) {
  // Accepted before the button check, so that other buttons don't pass through to the window
  // behind.
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  int r = row_at(event->position().toPoint());
  // Kept as the last step, so nothing here reads the popup after the model has acted.
  if (r >= 0) owner_->model_.accept_completion(static_cast<std::size_t>(r));
}

void CompletionPopupView::mouseMoveEvent(QMouseEvent* event) {
  int r = row_at(event->position().toPoint());
  if (r != hover_) {
    hover_ = r;
    update();
  }
}

void CompletionPopupView::leaveEvent(QEvent*) {
  hover_ = -1;
  update();
}

// A press anywhere outside the list closes it (a press in the editor closes it too,
// through the editor's own press handling).
void CompletionPopupView::showEvent(QShowEvent*) { qApp->installEventFilter(this); }
void CompletionPopupView::hideEvent(QHideEvent*) { qApp->removeEventFilter(this); }

bool CompletionPopupView::eventFilter(QObject* watched, QEvent* event) {
  // Presses are also delivered to objects that are not widgets, such as the native window object,
  // for which the cast below would be invalid.
  if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
    auto* w = static_cast<QWidget*>(watched);
    if (w != this && !isAncestorOf(w) && w != owner_ && !owner_->isAncestorOf(w)) {
      // Closing runs model code that may lead to this popup being destroyed, so the pointer is
      // checked before going on.
      QPointer<CompletionPopupView> self(this);
      owner_->model_.close_completions();
      if (!self) return false;
    }
  }
  // The press is not consumed: the click that closes the list still reaches its target.
  return false;
}

void CompletionPopupView::wheelEvent(QWheelEvent* event) {
  if (!owner_->model_.completion_popup) return;
  int total = static_cast<int>(owner_->model_.completion_popup->items.size()) * kRowHeight;
  // A usual wheel notch of 120 moves 30 pixels. With 400 pixels of rows and a view of 200,
  // scrolling down from 190 stops at 200. The inner max keeps the upper bound from falling below
  // 0, which clamp does not allow.
  scroll_ = std::clamp(scroll_ - event->angleDelta().y() / 4, 0,
                       std::max(0, total - (list_height() - 8)));
  update();
  event->accept();
}
}  // namespace tavoln::ui
