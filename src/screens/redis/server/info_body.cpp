// Layout and painting of the server pane's body, and its mouse and keyboard handling.
#include "screens/redis/server/info_body.h"

#include <algorithm>
#include <cmath>

#include <QCursor>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "components/ui/qt_text.h"
#include "components/ui/style.h"
#include "screens/redis/server/server_model.h"

namespace tavoln::ui {

namespace {

constexpr int kCardGap = 10;
constexpr int kSectionGap = 16;
constexpr int kRowPadX = 12;
constexpr int kCellGap = 12;
constexpr int kTableNameWidth = 220;
constexpr int kTableCellWidth = 110;
constexpr int kKeyWidth = 300;
constexpr int kMinValueWidth = 80;
constexpr int kRadius = 8;

// Shared by measuring and drawing, so both break lines at the same places. Breaking anywhere is
// allowed as a fallback, which keeps a long value without spaces inside its column.
QTextOption wrap_option(int align) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setAlignment(Qt::Alignment(align));
  return option;
}

// Lays `text` out in lines of `width`; the height it takes.
int lay_out_lines(QTextLayout& layout, int width) {
  // Lines are created until the text runs out and stacked by their own heights. The fractional sum
  // is rounded up once at the end, so three lines of 14.4 px take 44 px. The layout keeps the line
  // positions, and the caller can draw it directly.
  layout.beginLayout();
  qreal y = 0;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  return static_cast<int>(std::ceil(y));
}

int wrapped_height(const QFont& font, const QString& text, int width, int align) {
  QTextLayout layout(text, font);
  layout.setTextOption(wrap_option(align));
  return lay_out_lines(layout, width);
}

// One set of fonts for a whole compute() run. Each text stores the font it was measured with, and
// paintEvent uses that one.
struct Fonts {
  QFont card_label = ui_font(11);
  QFont card_value = ui_font(18, QFont::DemiBold);
  QFont header = ui_font(11, QFont::DemiBold);
  QFont header_count = ui_font(11);
  QFont column = ui_font(10.5, QFont::DemiBold);
  QFont text = ui_font(12);
  QFont mono = mono_font(12);
};

// One line of text cut to `width` with an ellipsis.
BodyText line_text(QRect rect, const QString& full, const QFont& font, ThemeRole role, int align) {
  // The cut happens at layout time, so paintEvent draws the stored string as it is. The uncut text
  // is kept beside it.
  const QString shown = QFontMetrics(font).elidedText(full, Qt::ElideRight, rect.width());
  return {rect, shown, full, font, role, align, false};
}

int table_width(std::size_t columns) {
  // Two border pixels, the row padding on both sides, the name column, then a gap and a cell for
  // each column. Three columns need 2 + 24 + 220 + 3 * 122 = 612 px.
  return 2 + 2 * kRowPadX + kTableNameWidth +
         static_cast<int>(columns) * (kCellGap + kTableCellWidth);
}

}  // namespace

ServerInfoBody::ServerInfoBody(const ServerModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("server-info-body"));
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, move events arrive only while a button is held, and headers would not light
  // up under a plain hover.
  setMouseTracking(true);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Layouts call heightForWidth() only when the size policy says that the height depends on the
  // width.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  layout_ = compute(width());
}

int ServerInfoBody::minimum_body_width() const {
  // The floor for plain key and value rows is 2 + 24 + 300 + 12 + 80 = 418 px. Tables can raise
  // it: two columns need 490, while one column needs 368 and changes nothing. Collapsed sections
  // count too, so folding a table does not change the minimum width.
  int widest = 2 + 2 * kRowPadX + kKeyWidth + kCellGap + kMinValueWidth;
  for (const InfoSection& s : model_.sections())
    if (!s.items.empty())
      if (auto table = metric_table(s))
        widest = std::max(widest, table_width(table->columns.size()));
  return widest + 2 * kBodyPadding;
}

// Builds a complete layout from the model for the given width and changes no member, so
// heightForWidth() can try widths that are not in use. y runs down the page, and the rectangles
// are in widget coordinates. Besides the model and the width, the result depends on
// visible_width_.
BodyLayout ServerInfoBody::compute(int width) const {
  const Fonts f;
  BodyLayout out;
  // Stores the width asked for, not the widened one, because resizeEvent() and heightForWidth()
  // compare against it to see whether the layout still applies.
  out.width = width;
  // Below the minimum, the content keeps its minimum width and runs past the widget's edge instead
  // of squeezing the columns.
  const int content = std::max(width, minimum_body_width()) - 2 * kBodyPadding;
  const int left = kBodyPadding;
  int y = kBodyPadding;
  bool first = true;
  // Adds space before each block except the first. If first is still true at the end, nothing was
  // drawn.
  const auto gap = [&] {
    if (!first) y += kSectionGap;
    first = false;
  };

  const std::vector<SummaryCard> cards = model_.summary_cards();
  if (!cards.empty()) {
    gap();
    const int label_h = QFontMetrics(f.card_label).height();
    const int value_h = QFontMetrics(f.card_value).height();
    const int card_h = 12 + label_h + 4 + value_h + 4 + label_h + 12;
    // Cards wrap at the visible part when a wide table makes the body wider than that, so they can
    // be read without scrolling sideways. With 612 px of content and 400 px visible inside the
    // padding, they wrap at 400. Until a visible width is set, the content width is used.
    const int wrap_at =
        visible_width_ > 0 ? std::min(content, visible_width_ - 2 * kBodyPadding) : content;
    int x = left;
    for (const SummaryCard& c : cards) {
      // The first card of a row is placed even if it is wider than the limit; otherwise a narrow
      // view would begin with an empty row.
      if (x > left && x + kCardWidth > left + wrap_at) {
        x = left;
        y += card_h + kCardGap;
      }
      const QRect box(x, y, kCardWidth, card_h);
      out.cards.push_back(box);
      const int inner = kCardWidth - 24;
      int ty = y + 12;
      out.texts.push_back(line_text({x + 12, ty, inner, label_h}, qs(c.label), f.card_label,
                                    ThemeRole::MutedText, Qt::AlignLeft | Qt::AlignVCenter));
      ty += label_h + 4;
      out.texts.push_back(line_text({x + 12, ty, inner, value_h}, qs(c.value), f.card_value,
                                    ThemeRole::Text, Qt::AlignLeft | Qt::AlignVCenter));
      ty += value_h + 4;
      out.texts.push_back(line_text({x + 12, ty, inner, label_h}, qs(c.subtitle), f.card_label,
                                    ThemeRole::MutedText, Qt::AlignLeft | Qt::AlignVCenter));
      x += kCardWidth + kCardGap;
    }
    // Closes the last row of cards; earlier rows were added when they wrapped.
    y += card_h;
  }

  const int header_text_h = QFontMetrics(f.header).height();
  // At least as tall as the 12 px chevron. A 15 px text gives 7 + 15 + 7 = 29.
  const int header_h = 7 + std::max(12, header_text_h) + 7;
  const int line_h = std::max(QFontMetrics(f.text).height(), QFontMetrics(f.mono).height());
  // Content starts one pixel inside the box, leaving the border's own column free on each side.
  const int inner_left = left + 1;
  const int inner_width = content - 2;
  const int row_left = inner_left + kRowPadX;
  const auto& sections = model_.sections();
  for (std::size_t position = 0; position < sections.size(); ++position) {
    const InfoSection& s = sections[position];
    if (s.items.empty()) continue;
    gap();
    BodySection drawn;
    // Empty sections are skipped, so the index in out.sections can differ from the index in the
    // model. If the second of three is empty, the third is drawn at index 1 with position 2. Focus
    // is kept as a position; hover and press are kept as drawn indexes.
    drawn.position = position;
    drawn.collapsed = model_.section_collapsed(s.name);
    drawn.header = QRect(inner_left, y + 1, inner_width, header_h);
    // QRect::right() is the last pixel inside the rectangle, hence the + 1 terms below. With
    // header_right at 599 and a 40 px count, the count covers 560 to 599 and the name may run to
    // 553.
    const int header_right = drawn.header.right() - kRowPadX;
    int name_right = header_right;
    if (drawn.collapsed) {
      const QString count = qs(section_line_count_text(s.items.size()));
      // Rounded up from the exact advance, so the count is never elided by a fraction.
      const int w =
          static_cast<int>(std::ceil(QFontMetricsF(f.header_count).horizontalAdvance(count))) + 1;
      out.texts.push_back(line_text({header_right - w + 1, drawn.header.top(), w, header_h}, count,
                                    f.header_count, ThemeRole::MutedText,
                                    Qt::AlignRight | Qt::AlignVCenter));
      name_right = header_right - w - 6;
    }
    const int name_left = row_left + 12 + 6;
    out.texts.push_back(line_text(
        {name_left, drawn.header.top(), std::max(0, name_right - name_left + 1), header_h},
        qs(s.name), f.header, ThemeRole::MutedText, Qt::AlignLeft | Qt::AlignVCenter));
    int cy = drawn.header.bottom() + 1;
    if (!drawn.collapsed) {
      out.rules.emplace_back(inner_left, cy, inner_width, 1);
      cy += 1;
      // Sections that metric_table() turns into a table get columns; the others are listed as key
      // and value pairs.
      if (auto table = metric_table(s)) {
        int tallest = QFontMetrics(f.column).height();
        std::vector<int> heights;
        for (const std::string& column : table->columns) {
          // Labels may wrap, so they are all measured before any is placed. The tallest sets the
          // height of the label row.
          heights.push_back(wrapped_height(f.column, qs(metric_column_label(column)),
                                           kTableCellWidth, Qt::AlignRight));
          tallest = std::max(tallest, heights.back());
        }
        int cx = row_left + kTableNameWidth + kCellGap;
        for (std::size_t i = 0; i < table->columns.size(); ++i) {
          const QString label = qs(metric_column_label(table->columns[i]));
          out.texts.push_back(
              {QRect(cx, cy + 5 + tallest - heights[i], kTableCellWidth, heights[i]), label, label,
               f.column, ThemeRole::MutedText, Qt::AlignRight, true});
          cx += kTableCellWidth + kCellGap;
        }
        cy += 5 + tallest + 5;
        out.rules.emplace_back(inner_left, cy, inner_width, 1);
        cy += 1;
        for (const MetricTable::Row& row : table->rows) {
          out.texts.push_back(line_text({row_left, cy + 3, kTableNameWidth, line_h}, qs(row.name),
                                        f.text, ThemeRole::SecondaryText,
                                        Qt::AlignLeft | Qt::AlignVCenter));
          cx = row_left + kTableNameWidth + kCellGap;
          // Cells are placed by their order alone, so a row must list them in the order of
          // table->columns.
          for (const std::string& cell : row.cells) {
            out.texts.push_back(line_text({cx, cy + 3, kTableCellWidth, line_h}, qs(cell), f.mono,
                                          ThemeRole::Text, Qt::AlignRight | Qt::AlignVCenter));
            cx += kTableCellWidth + kCellGap;
          }
          cy += 3 + line_h + 3;
        }
      } else {
        const int value_left = row_left + kKeyWidth + kCellGap;
        // At the 418 px minimum content this comes to 416 - 12 - 324 = 80, which is
        // kMinValueWidth. Changing the paddings or the key width here means changing
        // minimum_body_width() as well.
        const int value_width = std::max(0, inner_left + inner_width - kRowPadX - value_left);
        for (const auto& [key, value] : s.items) {
          const QString k = qs(key);
          const QString v = qs(info_value_text(value));
          const int kh = std::max(line_h, wrapped_height(f.text, k, kKeyWidth, Qt::AlignLeft));
          const int vh = wrapped_height(f.mono, v, value_width, Qt::AlignLeft);
          out.texts.push_back({QRect(row_left, cy + 4, kKeyWidth, kh), k, k, f.text,
                               ThemeRole::SecondaryText, Qt::AlignLeft, true});
          out.texts.push_back({QRect(value_left, cy + 4, value_width, vh), v, v, f.mono,
                               ThemeRole::Text, Qt::AlignLeft, true});
          // The taller side sets the row height: a 15 px key beside a 45 px value takes 4 + 45 + 4
          // = 53 px.
          cy += 4 + std::max(kh, vh) + 4;
        }
      }
    }
    // cy is the first free row, and the added pixel is the bottom border. A collapsed section with
    // a 29 px header is 31 px high: the header and two border rows.
    drawn.box = QRect(left, y, content, cy + 1 - y);
    y = drawn.box.bottom() + 1;
    out.sections.push_back(drawn);
  }
  // With no cards and no sections drawn the body asks for no height, not even its padding.
  out.height = first ? 0 : y + kBodyPadding;
  return out;
}

void ServerInfoBody::rebuild() {
  // Computed first, because the hover and focus steps below look up sections in the new layout.
  layout_ = compute(width());
  // A refresh under a resting pointer keeps its header highlighted.
  hovered_ = underMouse() ? section_at(mapFromGlobal(QCursor::pos())) : std::nullopt;
  // The pressed index belonged to the old layout and could now name another section, so a press
  // that spans a refresh toggles nothing.
  pressed_.reset();
  if (focus_position_) {
    // Keep the focus on the same section, or on the next one drawn after it.
    auto it = std::ranges::find_if(
        layout_.sections, [&](const BodySection& s) { return s.position >= *focus_position_; });
    // Nothing is drawn at or after the old position, so the last section takes the focus. With
    // positions 0 and 2 drawn and the focus at 3, it moves to 2. Sections are stored in rising
    // position order, which makes the first match the nearest.
    if (it == layout_.sections.end() && !layout_.sections.empty()) --it;
    focus_position_ =
        it == layout_.sections.end() ? std::nullopt : std::optional<std::size_t>(it->position);
  }
  updateGeometry();
  update();
}

void ServerInfoBody::set_visible_width(int width) {
  if (width == visible_width_) return;
  visible_width_ = width;
  // Only the card wrapping uses the visible width, but another row of cards moves the sections
  // below it, so the whole layout is redone.
  layout_ = compute(this->width());
  updateGeometry();
  update();
}

// Takes a position in the model, not a drawn index. Empty sections and unknown positions give no
// rectangle.
std::optional<QRect> ServerInfoBody::header_rect(std::size_t position) const {
  for (const BodySection& s : layout_.sections)
    if (s.position == position) return s.header;
  return std::nullopt;
}

std::optional<std::size_t> ServerInfoBody::focused_position() const { return focus_position_; }

int ServerInfoBody::heightForWidth(int width) const {
  // A layout may ask about several widths. The current one is answered from the stored layout; any
  // other costs a full compute() whose result is dropped.
  return width == layout_.width ? layout_.height : compute(width).height;
}

QSize ServerInfoBody::sizeHint() const { return {minimum_body_width(), layout_.height}; }

// Only the width has a floor; no minimum height is asked for.
QSize ServerInfoBody::minimumSizeHint() const { return {minimum_body_width(), 0}; }

void ServerInfoBody::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const QRect dirty = event->rect();
  p.fillRect(dirty, color(ThemeRole::Background));
  p.setRenderHint(QPainter::Antialiasing);
  for (const QRect& card : layout_.cards)
    if (card.intersects(dirty))
      paint_panel(p, card, kRadius, color(ThemeRole::RaisedSurface), color(ThemeRole::Border));
  for (std::size_t i = 0; i < layout_.sections.size(); ++i) {
    const BodySection& s = layout_.sections[i];
    if (!s.box.intersects(dirty)) continue;
    // The clip keeps the header's square corners from covering the rounded ones of the box. It is
    // lifted again by restore() before the border is drawn, so the outline is not cut.
    QPainterPath clip;
    clip.addRoundedRect(QRectF(s.box), kRadius, kRadius);
    p.save();
    p.setClipPath(clip);
    p.fillRect(s.header, color(ThemeRole::Surface));
    // hovered_ is a drawn index, so it is compared with i, while the focus below is compared with
    // the model position. An empty hovered_ matches no section.
    if (hovered_ == i) p.fillRect(s.header, hover_tint());
    p.restore();
    p.setPen(QPen(color(ThemeRole::Border), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(s.box).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    const QRectF chevron(s.header.left() + kRowPadX, s.header.top(), 12, s.header.height());
    paint_icon(p, chevron, s.collapsed ? Icon::ChevronRight : Icon::ChevronDown, 12,
               color(ThemeRole::MutedText));
    if (hasFocus() && focus_position_ == s.position)
      paint_focus_ring(p, QRectF(s.header).adjusted(1, 1, -1, -1), 7, color(ThemeRole::Surface));
  }
  p.setRenderHint(QPainter::Antialiasing, false);
  for (const QRect& rule : layout_.rules)
    if (rule.intersects(dirty)) p.fillRect(rule, color(ThemeRole::Border));
  p.setRenderHint(QPainter::TextAntialiasing);
  for (const BodyText& t : layout_.texts) {
    if (!t.rect.intersects(dirty) || t.shown.isEmpty()) continue;
    p.setPen(color(t.role));
    p.setFont(t.font);
    if (t.wrap) {
      // Lays the text out again with the option and width used by wrapped_height(), so the lines
      // fill exactly the measured rectangle. Texts outside the dirty area were skipped above and
      // cost no layout.
      QTextLayout lines(t.shown, t.font);
      lines.setTextOption(wrap_option(t.align));
      lay_out_lines(lines, t.rect.width());
      lines.draw(&p, t.rect.topLeft());
    } else {
      p.drawText(t.rect, t.align, t.shown);
    }
  }
}

void ServerInfoBody::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A change of height alone keeps the layout, since nothing in it depends on the widget's height.
  if (width() != layout_.width) {
    layout_ = compute(width());
    update();
  }
}

// Returns an index into layout_.sections, good only until the layout is replaced. Just the headers
// count as hits, not the rows under them.
std::optional<std::size_t> ServerInfoBody::section_at(QPoint at) const {
  for (std::size_t i = 0; i < layout_.sections.size(); ++i)
    if (layout_.sections[i].header.contains(at)) return i;
  return std::nullopt;
}

void ServerInfoBody::mouseMoveEvent(QMouseEvent* event) {
  const auto over = section_at(event->position().toPoint());
  if (over != hovered_) {
    hovered_ = over;
    setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
  }
  QWidget::mouseMoveEvent(event);
}

void ServerInfoBody::mousePressEvent(QMouseEvent* event) {
  pressed_ =
      event->button() == Qt::LeftButton ? section_at(event->position().toPoint()) : std::nullopt;
  if (pressed_) {
    // Pressing moves the keyboard focus at once, while the toggle waits for the release.
    focus_position_ = layout_.sections[*pressed_].position;
    update();
  }
  QWidget::mousePressEvent(event);
}

void ServerInfoBody::mouseReleaseEvent(QMouseEvent* event) {
  const auto released = section_at(event->position().toPoint());
  // Copied and cleared before toggle(), whose signal may lead to rebuild() while this handler is
  // still running.
  const auto pressed = pressed_;
  pressed_.reset();
  // Both ends of the click must be on the same header, so dragging off it before the release
  // cancels the toggle.
  if (event->button() == Qt::LeftButton && pressed && pressed == released) toggle(*pressed);
  QWidget::mouseReleaseEvent(event);
}

void ServerInfoBody::leaveEvent(QEvent* event) {
  if (hovered_) {
    hovered_.reset();
    update();
  }
  QWidget::leaveEvent(event);
}

void ServerInfoBody::toggle(std::size_t index) {
  const BodySection& s = layout_.sections[index];
  // Nothing is folded here: the layout changes only when the model's collapsed state has changed
  // and rebuild() runs. A connected slot may do that during the emit, so s must not be used after
  // it.
  emit section_toggled(qs(model_.sections()[s.position].name));
}

void ServerInfoBody::move_focus(int step) {
  if (layout_.sections.empty()) return;
  auto it = std::ranges::find_if(layout_.sections, [&](const BodySection& s) {
    return focus_position_ && s.position == *focus_position_;
  });
  // The step counts drawn sections. With no focused section the first one is chosen, whatever the
  // step.
  std::ptrdiff_t index = it == layout_.sections.end() ? 0 : it - layout_.sections.begin() + step;
  // Stops at the ends without wrapping round. Among four sections with the second focused, End
  // gives 1 + 4 = 5, cut to 3, and Home gives 1 - 4 = -3, raised to 0.
  index = std::clamp<std::ptrdiff_t>(index, 0,
                                     static_cast<std::ptrdiff_t>(layout_.sections.size()) - 1);
  const BodySection& s = layout_.sections[static_cast<std::size_t>(index)];
  focus_position_ = s.position;
  // Sent even when the focus was already at the end, so a header scrolled out of view is brought
  // back by another key press.
  emit reveal(s.header);
  update();
}

void ServerInfoBody::keyPressEvent(QKeyEvent* event) {
  // A step as large as the number of sections reaches either end from any place.
  const int n = static_cast<int>(layout_.sections.size());
  switch (event->key()) {
    case Qt::Key_Up: move_focus(-1); return;
    case Qt::Key_Down: move_focus(1); return;
    case Qt::Key_Home: move_focus(-n); return;
    case Qt::Key_End: move_focus(n); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      for (std::size_t i = 0; i < layout_.sections.size(); ++i)
        if (focus_position_ == layout_.sections[i].position) {
          toggle(i);
          // Leaves the loop at once, because the toggle may have replaced the sections it is
          // walking over.
          return;
        }
      break;
    default: break;
  }
  QWidget::keyPressEvent(event);
}

void ServerInfoBody::focusInEvent(QFocusEvent* event) {
  if (!focus_position_ && !layout_.sections.empty())
    focus_position_ = layout_.sections.front().position;
  // Shown again even when it was focused before: the body may have scrolled since.
  if (const BodySection* s = focused_section()) emit reveal(s->header);
  update();
  QWidget::focusInEvent(event);
}

// Points into layout_, so the result must not be kept past the next rebuild or resize.
const BodySection* ServerInfoBody::focused_section() const {
  if (!focus_position_) return nullptr;
  for (const BodySection& s : layout_.sections)
    if (s.position == *focus_position_) return &s;
  return nullptr;
}

QVariant ServerInfoBody::inputMethodQuery(Qt::InputMethodQuery query) const {
  // QScrollArea asks for this rectangle when it scrolls to a focused child. Giving the focused
  // header makes it aim there instead of at the whole body.
  if (query == Qt::ImCursorRectangle)
    if (const BodySection* s = focused_section()) return s->header;
  return QWidget::inputMethodQuery(query);
}

void ServerInfoBody::focusOutEvent(QFocusEvent* event) {
  // focus_position_ is kept, so the focus returns to the same section later. The repaint removes
  // the ring, which is drawn only while hasFocus() is true.
  update();
  QWidget::focusOutEvent(event);
}

}  // namespace tavoln::ui
