// The console's painted output: block layout from the model's entries, hover and keyboard
// choice of an entry, and the copy button.
#include "screens/redis/console/console_output.h"

#include <algorithm>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "components/ui/icons.h"
#include "components/ui/style.h"
#include "db/base/utf8.h"
#include "screens/redis/console/console_line.h"
#include "screens/redis/console/console_model.h"

namespace tavoln::ui {

namespace {

// Pixel measures shared by relayout, copy_button_rect, ensure_visible and paint_block. The heights
// relayout adds up must match what paint_block draws, so a new gap or row has to go into both.
constexpr int kSidePadding = 14;
constexpr int kBlockPadding = 8;
constexpr int kGap = 4;
constexpr int kOutputIndent = 12;
constexpr int kCopySize = 22;

constexpr const char* kNotes[] = {
    "Os comandos rodam numa conexão só do console (o SELECT daqui não muda o banco da lista de "
    "chaves).",
    "Aspas como no redis-cli: SET \"nome com espaço\" 'valor'. ↑/↓: histórico. \"clear\" limpa a "
    "tela."};

QString line_text(const std::string& shown, const std::vector<std::uint32_t>& lines,
                  std::size_t i) {
  const std::size_t begin = lines[i];
  std::size_t end = i + 1 < lines.size() ? lines[i + 1] - 1 : shown.size();
  if (end > begin && shown[end - 1] == '\r') --end;  // CR LF ends a line as LF does
  return QString::fromUtf8(shown.data() + begin, static_cast<qsizetype>(end - begin));
}

}  // namespace

ConsoleOutput::ConsoleOutput(ConsoleModel& model, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model) {
  setObjectName("console-output");
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, move events arrive only while a button is held, and neither the hover tint
  // nor the copy cursor would follow the pointer.
  viewport()->setMouseTracking(true);
  setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  update_fonts();
}

// Derives the row measures from the font at the current zoom. Block tops and heights are built
// from them, so relayout has to run after this before anything is painted or hit-tested; the lower
// bounds also keep line_height_ from being a zero divisor in paint_block.
void ConsoleOutput::update_fonts() {
  zoom_ = font_zoom_step();
  mono_ = mono_font(12.5 * zoom_percent(font_zoom_step()) / 100.0);
  const QFontMetrics fm(mono_);
  line_height_ = std::max(16, fm.lineSpacing());
  char_width_ = std::max(1, fm.horizontalAdvance(QLatin1Char('M')));
  header_height_ = std::max(kCopySize, fm.lineSpacing() + 4);
}

// Brings blocks_ in line with the model so that block i belongs to entry i, relying on ids that
// rise from front to back. With blocks 1 to 3 and entries 2 to 4, block 1 is erased, 2 and 3 keep
// their prepared text, and only 4 is built.
void ConsoleOutput::sync() {
  const auto& entries = model_.entries();
  const std::size_t before = blocks_.size();
  const std::uint64_t first_before = blocks_.empty() ? 0 : blocks_.front().id;
  if (entries.empty()) {
    blocks_.clear();
  } else {
    auto first_kept =
        std::ranges::find_if(blocks_, [&](const Block& b) { return b.id >= entries.front().id; });
    blocks_.erase(blocks_.begin(), first_kept);
    // Ids start at 1, so 0 stands for no block left and lets every entry through the loop below.
    const std::uint64_t last = blocks_.empty() ? 0 : blocks_.back().id;
    for (const ConsoleEntry& e : entries) {
      if (e.id <= last) continue;
      Block b;
      b.id = e.id;
      b.shown = console_display_text(e.output);
      // An empty text leaves `lines` empty, which relayout and paint_block take as no output area
      // at all.
      if (!b.shown.empty()) {
        b.lines.push_back(0);
        int width = 0;
        for (std::size_t i = 0; i < b.shown.size(); ++i) {
          const auto c = static_cast<unsigned char>(b.shown[i]);
          if (c == '\n') {
            b.widest = std::max(b.widest, width);
            width = 0;
            // The new line starts after the LF, so a text ending in LF gets a last, empty line:
            // "OK\n" has starts 0 and 3.
            b.lines.push_back(static_cast<std::uint32_t>(i + 1));
          } else if ((c & 0xC0) != 0x80) {
            // UTF-8 continuation bytes are not counted, so the two bytes of "é" add one character
            // to the width.
            ++width;
          }
        }
        b.widest = std::max(b.widest, width);
      }
      blocks_.push_back(std::move(b));
    }
  }
  // The count alone is not enough: one entry dropped and one added leaves it equal, but then the
  // front id differs. The model also signals changes that leave the entries alone, and those need
  // only a repaint here.
  const bool same =
      blocks_.size() == before && (blocks_.empty() ? 0 : blocks_.front().id) == first_before;
  if (same && zoom_ == font_zoom_step()) {
    viewport()->update();
    return;
  }
  if (current_ && *current_ >= blocks_.size())
    current_ = blocks_.empty() ? std::nullopt : std::optional<std::size_t>(blocks_.size() - 1);
  // Hover is held as an index, which may now belong to another block; the next mouse move sets it
  // again.
  hovered_.reset();
  update_fonts();
  relayout();
  viewport()->update();
}

// Stacks the blocks from 0 downwards and fits the scroll ranges to the result. With a header of 22
// and lines of 16, three output lines give 8 + 22 + 4 + 48 + 8 + 1 = 91, and no output gives 39;
// the last pixel is the border under the block.
void ConsoleOutput::relayout() {
  int y = 0;
  int widest = 0;
  for (Block& b : blocks_) {
    b.top = y;
    b.height = kBlockPadding + header_height_ +
               (b.lines.empty() ? 0 : kGap + static_cast<int>(b.lines.size()) * line_height_) +
               kBlockPadding + 1;
    y += b.height;
    widest = std::max(widest, b.widest);
  }
  total_height_ = y;
  content_width_ = 2 * kSidePadding + kOutputIndent + widest * char_width_;
  // The maximum is the part that does not fit: 900 of content in a viewport of 300 scrolls from 0
  // to 600. Content shorter than the viewport gives 0 instead of a negative range.
  verticalScrollBar()->setRange(0, std::max(0, total_height_ - viewport()->height()));
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setSingleStep(line_height_ * 3);
  horizontalScrollBar()->setRange(0, std::max(0, content_width_ - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setSingleStep(char_width_ * 4);
}

void ConsoleOutput::scroll_to_bottom() {
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// Only the vertical scroll is applied: headers and copy buttons stay put while output lines move
// sideways. The index must be below blocks_.size().
QRect ConsoleOutput::block_rect(std::size_t index) const {
  const Block& b = blocks_[index];
  return {0, b.top - verticalScrollBar()->value(), viewport()->width(), b.height};
}

QRect ConsoleOutput::copy_button_rect(std::size_t index) const {
  const QRect r = block_rect(index);
  // QRect::right() is the last pixel inside, hence the + 1. In a viewport 400 wide the button
  // starts at 399 - 14 - 22 + 1 = 364 and ends 14 pixels before the edge.
  return {r.right() - kSidePadding - kCopySize + 1, r.top() + kBlockPadding, kCopySize,
          header_height_};
}

// Binary search over the tops, which rise because each block has a positive height. With tops 0,
// 39 and 130, y 50 finds 130 as the first greater top and steps back to block 1. A y above the
// first block or below the last gives nullopt.
std::optional<std::size_t> ConsoleOutput::block_at(int content_y) const {
  auto it = std::ranges::upper_bound(blocks_, content_y, {}, &Block::top);
  if (it == blocks_.begin()) return std::nullopt;
  const auto index = static_cast<std::size_t>(it - blocks_.begin() - 1);
  const Block& b = blocks_[index];
  return content_y < b.top + b.height ? std::optional<std::size_t>(index) : std::nullopt;
}

void ConsoleOutput::set_current(std::optional<std::size_t> index) {
  // Callers may pass an index past the end; it clears the choice.
  if (index && *index >= blocks_.size()) index.reset();
  current_ = index;
  if (current_) ensure_visible(*current_);
  viewport()->update();
}

// Scrolls just far enough to show the block's header, not its whole output. With a viewport of
// 300, a block at 500 whose header ends at 530 moves the bar to 230. The min keeps the block's top
// in view when the viewport is lower than the header.
void ConsoleOutput::ensure_visible(std::size_t index) {
  const Block& b = blocks_[index];
  QScrollBar* bar = verticalScrollBar();
  const int header_bottom = b.top + kBlockPadding + header_height_;
  if (b.top < bar->value()) bar->setValue(b.top);
  else if (header_bottom > bar->value() + viewport()->height())
    bar->setValue(std::min(b.top, header_bottom - viewport()->height()));
}

void ConsoleOutput::paint_notes(QPainter& p) const {
  p.setFont(ui_font(12));
  p.setPen(color(ThemeRole::MutedText));
  int y = 14;
  const int width = viewport()->width() - 2 * kSidePadding;
  for (const char* note : kNotes) {
    const QString text = QString::fromUtf8(note);
    const QRect box =
        p.fontMetrics().boundingRect(QRect(kSidePadding, y, width, 10000), Qt::TextWordWrap, text);
    p.drawText(QRect(kSidePadding, y, width, box.height()), Qt::TextWordWrap, text);
    y += box.height() + 6;
  }
}

// Takes the text from the block but command, time and error state from the model's entry at the
// same index, so sync must have run since the entries last changed.
void ConsoleOutput::paint_block(QPainter& p, const Block& b, std::size_t index,
                                const QRect& clip) const {
  const ConsoleEntry& e = model_.entries()[index];
  const QRect r = block_rect(index);
  const int dx = horizontalScrollBar()->value();
  const bool focused = current_ == index && hasFocus();
  if (focused) p.fillRect(r, selected_tint());
  else if (hovered_ == index) p.fillRect(r, hover_tint());
  p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), color(ThemeRole::Border));
  if (focused) paint_focus_ring(p, QRectF(r).adjusted(2, 1, -2, -2), 6, selected_tint());

  // Header: prompt, command, elapsed time, copy button.
  p.setFont(mono_);
  const QFontMetrics fm(mono_);
  const QRect header(r.left() + kSidePadding, r.top() + kBlockPadding, r.width() - 2 * kSidePadding,
                     header_height_);
  const QString prompt = QString("db%1>").arg(e.db);
  p.setPen(color(ThemeRole::MutedText));
  p.drawText(header, Qt::AlignLeft | Qt::AlignVCenter, prompt);
  const QString elapsed = QString::fromStdString(format_console_elapsed(e.elapsed));
  const QFont small = ui_font(11);
  const int elapsed_width = QFontMetrics(small).horizontalAdvance(elapsed);
  const QRect copy = copy_button_rect(index);
  const int elapsed_right = copy.left() - 8;
  const int command_left = header.left() + fm.horizontalAdvance(prompt) + 8;
  // The command gets what the prompt and the elapsed time leave over, and 0 in a very narrow pane;
  // longer text is elided.
  const int command_width = std::max(0, elapsed_right - elapsed_width - 8 - command_left);
  QFont command_font = mono_;
  command_font.setWeight(QFont::Medium);
  p.setFont(command_font);
  p.setPen(color(ThemeRole::Text));
  const QString command =
      QFontMetrics(command_font)
          .elidedText(QString::fromStdString(e.command), Qt::ElideRight, command_width);
  p.drawText(QRect(command_left, header.top(), command_width, header.height()),
             Qt::AlignLeft | Qt::AlignVCenter, command);
  p.setFont(small);
  p.setPen(color(ThemeRole::MutedText));
  p.drawText(QRect(elapsed_right - elapsed_width, header.top(), elapsed_width, header.height()),
             Qt::AlignRight | Qt::AlignVCenter, elapsed);
  if (hovered_ == index || (current_ == index && hasFocus()))
    paint_icon(p, copy, Icon::Copy, 14, color(ThemeRole::SecondaryText));

  // Output lines, only those inside the clip.
  if (b.lines.empty()) return;
  p.setFont(mono_);
  p.setPen(e.is_error ? color(ThemeRole::Danger) : color(ThemeRole::SecondaryText));
  const int lines_top = header.bottom() + 1 + kGap;
  const int first = std::max(0, (clip.top() - lines_top) / line_height_);
  const int last =
      std::min(static_cast<int>(b.lines.size()) - 1, (clip.bottom() - lines_top) / line_height_);
  const int x = r.left() + kSidePadding + kOutputIndent - dx;
  for (int i = first; i <= last; ++i) {
    // drawText clips to its rectangle, so this one is wide enough to reach past the right edge
    // even when scrolled fully sideways.
    const QRect line(x, lines_top + i * line_height_, content_width_ + viewport()->width(),
                     line_height_);
    p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
               line_text(b.shown, b.lines, static_cast<std::size_t>(i)));
  }
}

void ConsoleOutput::paintEvent(QPaintEvent* event) {
  QPainter p(viewport());
  p.fillRect(viewport()->rect(), color(ThemeRole::Surface));
  if (blocks_.empty()) {
    paint_notes(p);
    // Nothing to pick yet: the ring goes round the whole output.
    if (hasFocus())
      paint_focus_ring(p, QRectF(viewport()->rect()).adjusted(2, 2, -2, -2), 6,
                       color(ThemeRole::Surface));
    return;
  }
  const QRect clip = event->rect();
  const int top = verticalScrollBar()->value() + clip.top();
  auto first = block_at(top);
  // Without a block at the clip's top the scan starts at 0, and the checks in the loop skip what
  // lies outside.
  std::size_t i = first ? *first : 0;
  for (; i < blocks_.size(); ++i) {
    const QRect r = block_rect(i);
    if (r.top() > clip.bottom()) break;
    if (r.bottom() < clip.top()) continue;
    paint_block(p, blocks_[i], i, clip);
  }
}

// Lines do not wrap, so block heights stay the same, but the scroll ranges and page steps depend
// on the viewport's size.
void ConsoleOutput::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  relayout();
}

// Repaints everything instead of shifting pixels, since a sideways scroll moves the output lines
// but not the headers.
void ConsoleOutput::scrollContentsBy(int, int) { viewport()->update(); }

void ConsoleOutput::mouseMoveEvent(QMouseEvent* event) {
  const auto at = block_at(event->position().toPoint().y() + verticalScrollBar()->value());
  if (at != hovered_) {
    hovered_ = at;
    viewport()->update();
  }
  const bool on_copy = at && copy_button_rect(*at).contains(event->position().toPoint());
  viewport()->setCursor(on_copy ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QString ConsoleOutput::tip_at(const QPoint& pos) const {
  const auto at = block_at(pos.y() + verticalScrollBar()->value());
  return at && copy_button_rect(*at).contains(pos) ? QStringLiteral("Copiar a resposta")
                                                   : QString();
}

void ConsoleOutput::leaveEvent(QEvent* event) {
  QAbstractScrollArea::leaveEvent(event);
  hovered_.reset();
  viewport()->update();
}

void ConsoleOutput::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint pos = event->position().toPoint();
  const auto at = block_at(pos.y() + verticalScrollBar()->value());
  if (!at) return;
  // Set directly rather than through set_current, whose ensure_visible could scroll and move the
  // copy button away from `pos` before the test below.
  current_ = at;
  viewport()->update();
  if (copy_button_rect(*at).contains(pos)) model_.copy_entry(*at);
}

void ConsoleOutput::keyPressEvent(QKeyEvent* event) {
  const bool copy = event->matches(QKeySequence::Copy) || event->key() == Qt::Key_Return ||
                    event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
  // With no entry chosen, a copy key goes on to the base class.
  if (copy && current_) {
    model_.copy_entry(*current_);
    return;
  }
  // Past this point there is at least one block, so size() - 1 below cannot wrap round.
  if (blocks_.empty()) return QAbstractScrollArea::keyPressEvent(event);
  switch (event->key()) {
    case Qt::Key_Up:
      // With nothing chosen, Up and Down both start at the newest entry; at either end they stay
      // there instead of going round.
      set_current(current_ ? (*current_ == 0 ? 0 : *current_ - 1) : blocks_.size() - 1);
      return;
    case Qt::Key_Down:
      set_current(current_ ? std::min(*current_ + 1, blocks_.size() - 1) : blocks_.size() - 1);
      return;
    case Qt::Key_Home: set_current(0); return;
    case Qt::Key_End: set_current(blocks_.size() - 1); return;
    default: QAbstractScrollArea::keyPressEvent(event);
  }
}

void ConsoleOutput::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // Tabbing in picks the newest entry, so the copy keys have a target at once; an earlier choice
  // is kept.
  if (!current_ && !blocks_.empty()) set_current(blocks_.size() - 1);
  viewport()->update();
}

// The choice survives the loss of focus. Only its tint, ring and icon go, because paint_block
// tests hasFocus().
void ConsoleOutput::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

}  // namespace tavoln::ui
