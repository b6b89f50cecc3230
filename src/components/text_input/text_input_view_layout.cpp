// TextInputView's layout: display rows cached by text revision, wrap width, zoom and theme;
// rows shaped lazily with QTextLayout; scroll bars and keeping the caret in view.
#include "components/text_input/text_input_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

using view_text::kBullet;
using view_text::utf16_positions;

namespace {

// The cache key of a row or piece that starts at `a`: its bytes, then the colour runs of the
// tokens over it, relative to `a`.
std::string layout_key(std::string_view bytes, std::size_t a, std::span<const db::SqlToken> toks) {
  const std::size_t b = a + bytes.size();
  std::string key(bytes);
  key.push_back('\0');
  for (const db::SqlToken& t : toks) {
    if (t.start >= b) break;
    const std::uint32_t run[3] = {static_cast<std::uint32_t>(std::max(t.start, a) - a),
                                  static_cast<std::uint32_t>(std::min<std::size_t>(t.end, b) - a),
                                  static_cast<std::uint32_t>(t.kind)};
    key.append(reinterpret_cast<const char*>(run), sizeof run);
  }
  return key;
}

}  // namespace

const TextInputView::FontMeasures& TextInputView::measures() const {
  const QFont font = text_font();
  if (measures_ && font == measured_font_) return *measures_;
  const QFontMetricsF fm(font);
  FontMeasures m;
  m.m_advance = fm.horizontalAdvance(QLatin1Char('M'));
  m.uniform_ascii = fm.horizontalAdvance(QLatin1Char(' '));
  for (char c = ' '; c <= '~'; ++c) {
    const double advance = fm.horizontalAdvance(QLatin1Char(c));
    m.widest_ascii = std::max(m.widest_ascii, advance);
    if (advance != m.uniform_ascii) m.uniform_ascii = 0;
    if (c >= '0' && c <= '9') m.widest_digit = std::max(m.widest_digit, advance);
  }
  measured_font_ = font;
  measures_ = m;
  return *measures_;
}

void TextInputView::ensure_layout() {
  const TextInput& m = model_;
  LayoutKey k{m.revision(),
              wrap_width_for(viewport()->width()),
              style_.font_zoom_step,
              m.masked,
              m.text.empty(),
              style_.light_theme,
              m.highlight};
  if (k == key_) return;
  const LayoutKey prev = key_;
  key_ = k;
  std::optional<TextChange> change = model_.take_change();

  // Only the text changed, in a multi-line editor: patch the tokens and the rows of the
  // lines the edit touched instead of rebuilding them over a long script.
  LayoutKey same = prev;
  same.revision = k.revision;
  if (!(same == k)) clear_row_layouts();
  if (change && !change->full && same == k && m.multiline && !m.masked && !m.text.empty() &&
      !model_.rows.empty() && !own_display_ &&
      shown_size_ + change->new_end == m.text.size() + change->old_end) {
    patch_layout(*change);
    shown_size_ = m.text.size();
    return;
  }

  std::size_t scale = 1;
  if (!m.text.empty() && m.masked) {
    display_.clear();
    display_.reserve(m.text.size() * 3);
    for (std::size_t i = 0; i < m.text.size(); ++i) display_ += kBullet;
    scale = 3;
  } else if (!m.text.empty()) {
    std::string().swap(display_);
  } else {
    display_ = m.placeholder;
  }
  own_display_ = m.text.empty() || m.masked;
  const std::string_view display = shown();
  shown_size_ = display.size();
  // Syntax tokens follow the text edit by edit; anything else starts them afresh.
  if (!m.text.empty() && !m.masked && m.highlight == HighlightMode::Sql) {
    if (tokens_.empty()) {
      tokens_.reset(display);
    } else if (change) {
      tokens_.update(display, *change);
    }
  } else {
    tokens_.clear();
  }
  value_tokens_.clear();
  if (!m.text.empty() && !m.masked && m.highlight == HighlightMode::Json)
    value_tokens_ = tokenize_json(display);
  if (!m.text.empty() && !m.masked && m.highlight == HighlightMode::Markup)
    value_tokens_ = tokenize_markup(display);

  DisplayRows rows;
  const int wrap = k.wrap_width;
  const FontMeasures& fm = measures();
  const double char_w = fm.m_advance;
  const double widest_ascii = fm.widest_ascii;
  const double uniform = fm.uniform_ascii;
  std::size_t widest = 0, line_no = 1, s = 0;
  std::vector<DisplayRow> line_rows;
  while (true) {
    std::size_t e = display.find('\n', s);
    if (e == std::string::npos || !m.multiline) e = display.size();
    line_rows.clear();
    wrap_line(line_rows, display, s, e, scale, line_no, wrap, widest_ascii, uniform);
    for (DisplayRow& row : line_rows) rows.push_back(std::move(row));
    // Bytes, not characters: a cheap upper bound of the width in a monospace font.
    widest = std::max(widest, (e - s) / scale);
    if (e >= display.size()) break;
    s = e + 1;
    ++line_no;
  }
  widest_line_ = widest;
  if (m.text.empty()) {
    placeholder_rows_ = std::move(rows);
    model_.rows.clear();
  } else {
    placeholder_rows_.clear();
    model_.rows = std::move(rows);
  }
  content_width_ = static_cast<double>(widest) * char_w + gutter() + 40;
  update_scrollbars();
  relayout_if_gutter_moved();
}

// The line-number column follows the count of lines, and with soft wrapping its width is
// taken from the text's: when the new rows changed it, they are laid out again (once, as the
// count of lines does not depend on the wrap width).
void TextInputView::relayout_if_gutter_moved() {
  if (key_.wrap_width == wrap_width_for(viewport()->width())) return;
  key_ = {};
  clear_row_layouts();
  ensure_layout();
}

// The rows of the line [s, e) of `display`: one row, or its soft-wrapped pieces when it is
// wider than `wrap` (cut after the last space that fits, else at the last character).
void TextInputView::wrap_line(std::vector<DisplayRow>& out, std::string_view display, std::size_t s,
                              std::size_t e, std::size_t scale, std::size_t line_no, int wrap,
                              double char_width, double uniform_advance) const {
  DisplayRow row;
  row.start = s;
  row.len = e - s;
  row.scale = scale;
  row.line_number = line_no;
  // A line surely narrower than the wrap width needs no shaping here: opening a long script
  // would otherwise shape every line of it. `char_width` is the widest ASCII character; other
  // characters take two bytes or more for at most two columns (with room for odd fallback
  // fonts), and a tab can be wider than its byte, so lines with one are shaped.
  const std::string_view bytes = display.substr(s, e - s);
  const bool ascii = std::ranges::all_of(bytes, [](char c) { return (c & 0x80) == 0; });
  if (wrap <= 0 || row.len == 0 ||
      (bytes.find('\t') == std::string_view::npos &&
       static_cast<double>(bytes.size()) * char_width * (ascii ? 1.0 : 1.25) <= wrap)) {
    out.push_back(row);
    return;
  }
  // Switching wrapping on in a long script would otherwise shape every line wider than the
  // bound above before the next frame.
  if (uniform_advance > 0 && scale == 1 &&
      std::ranges::all_of(bytes, [](char c) { return c >= ' ' && c <= '~'; })) {
    wrap_counted(out, row, bytes, wrap, uniform_advance);
    return;
  }
  auto whole = shape_row(row);
  if (whole->width <= wrap) {
    row.line = whole;
    out.push_back(row);
    return;
  }
  std::size_t a = 0;
  const std::size_t L = row.len;
  bool first = true;
  while (true) {
    float x0 = whole->x_for_index(a);
    if (whole->width - x0 <= wrap) {
      out.push_back({s + a, L - a, scale, first, line_no, nullptr});
      break;
    }
    std::size_t e2 = std::min(L, whole->closest_index_for_x(x0 + static_cast<float>(wrap)));
    while (e2 > a && whole->x_for_index(e2) - x0 > wrap) --e2;
    e2 = floor_char_boundary(bytes, e2);
    auto sp = bytes.substr(a, e2 - a).rfind(' ');
    if (sp != std::string_view::npos && sp > 0) e2 = a + sp + 1;
    if (e2 <= a) e2 = next_grapheme_boundary(bytes, a);
    out.push_back({s + a, e2 - a, scale, first, line_no, nullptr});
    first = false;
    if (e2 >= L) break;
    a = e2;
  }
}

// The cuts wrap_line makes on shaped text, for printable ASCII where every character is
// `advance` wide: the longest run that fits, shortened to end after its last space.
void TextInputView::wrap_counted(std::vector<DisplayRow>& out, const DisplayRow& row,
                                 std::string_view bytes, int wrap, double advance) {
  const std::size_t L = bytes.size();
  auto width = [advance](std::size_t n) { return static_cast<double>(n) * advance; };
  if (width(L) <= wrap) {
    out.push_back(row);
    return;
  }
  // The most characters that fit in the wrap width.
  auto fit = static_cast<std::size_t>(std::max(0.0, std::floor(wrap / advance)));
  while (width(fit + 1) <= wrap) ++fit;
  while (fit > 0 && width(fit) > wrap) --fit;
  std::size_t a = 0;
  bool first = true;
  while (true) {
    if (width(L - a) <= wrap) {
      out.push_back({row.start + a, L - a, row.scale, first, row.line_number, nullptr});
      break;
    }
    std::size_t e2 = std::min(L, a + fit);
    auto sp = bytes.substr(a, e2 - a).rfind(' ');
    if (sp != std::string_view::npos && sp > 0) e2 = a + sp + 1;
    if (e2 <= a) e2 = a + 1;
    out.push_back({row.start + a, e2 - a, row.scale, first, row.line_number, nullptr});
    first = false;
    if (e2 >= L) break;
    a = e2;
  }
}

void TextInputView::patch_layout(const TextChange& ch) {
  // The text is read from its start to the end of the edited lines only: past the gap of
  // the buffer the whole view would move every byte after the caret.
  const TextBuffer& text = model_.text;
  if (model_.highlight == HighlightMode::Sql) {
    if (tokens_.empty()) tokens_.reset(text.view());
    else tokens_.update([&text](std::size_t end) { return text.head(end); }, text.size(), ch);
  } else if (model_.highlight == HighlightMode::Json) {
    value_tokens_ = tokenize_json(text.view());
  } else if (model_.highlight == HighlightMode::Markup) {
    value_tokens_ = tokenize_markup(text.view());
  }
  auto& rows = model_.rows;
  const std::int64_t delta =
      static_cast<std::int64_t>(ch.new_end) - static_cast<std::int64_t>(ch.old_end);
  auto last_at_or_before = [&](std::size_t off) {
    std::size_t n = rows.count_starting_at_or_before(off);
    return n == 0 ? 0 : n - 1;
  };
  // Whole lines: with wrapping a line holds several rows.
  std::size_t r0 = last_at_or_before(ch.start), r1 = last_at_or_before(ch.old_end);
  while (r0 > 0 && !rows[r0].starts_line) --r0;
  while (r1 + 1 < rows.size() && !rows[r1 + 1].starts_line) ++r1;
  const std::size_t old_lines = rows[r1].line_number - rows[r0].line_number + 1;
  std::vector<DisplayRow> fresh;
  std::size_t s = rows[r0].start, line_no = rows[r0].line_number;
  const std::size_t first_line = line_no;
  std::size_t end = text.find('\n', ch.new_end);
  if (end == TextBuffer::npos) end = text.size();
  // Rows shaped below read inside this part, so it stays where it is meanwhile.
  const std::string_view display = text.head(end);
  const int wrap = key_.wrap_width;
  const FontMeasures& fm = measures();
  const double char_w = fm.m_advance;
  const double widest_ascii = fm.widest_ascii;
  const double uniform = fm.uniform_ascii;
  while (true) {
    std::size_t e = display.find('\n', s);
    if (e == std::string::npos || e > end) e = end;
    wrap_line(fresh, display, s, e, 1, line_no, wrap, widest_ascii, uniform);
    widest_line_ = std::max(widest_line_, e - s);
    if (e >= end) break;
    s = e + 1;
    ++line_no;
  }
  const std::int64_t added =
      static_cast<std::int64_t>(line_no - first_line + 1) - static_cast<std::int64_t>(old_lines);
  rows.replace(r0, r1 + 1, std::move(fresh), delta, added);
  content_width_ = static_cast<double>(widest_line_) * char_w + gutter() + 40;
  update_scrollbars();
  relayout_if_gutter_moved();
}

std::string TextInputView::display_slice(std::size_t start, std::size_t len) const {
  std::string out;
  if (own_display_) {
    out = std::string_view(display_).substr(std::min(start, display_.size()), len);
  } else {
    model_.text.append_to(out, std::min(start, model_.text.size()),
                          std::min(len, model_.text.size() - std::min(start, model_.text.size())));
  }
  for (char* p = out.data();
       (p = static_cast<char*>(std::memchr(p, '\r', out.data() + out.size() - p)));) {
    *p = ' ';
  }
  return out;
}

std::shared_ptr<const ShapedLine> TextInputView::shape_row(const DisplayRow& row) const {
  return row_layout(row).shaped;
}

// A long row is shaped in pieces: the x of a character is found by walking its layout from
// the start, so one layout per row made each keystroke on a long line quadratic. A piece ends
// before the first token that starts (on an ASCII byte, so never inside a cluster) at least
// kPieceBytes after the piece began; the cuts hang on the text, so an edit leaves the other
// pieces of the row as they were and only its own piece is shaped again.
std::vector<std::pair<std::size_t, std::size_t>> TextInputView::row_pieces(
    std::string_view bytes, std::size_t a, const std::vector<db::SqlToken>& toks) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t from = 0;
  auto tok = toks.begin();
  while (bytes.size() - from > 2 * kPieceBytes) {
    std::size_t cut = 0;
    while (tok != toks.end() && tok->start < a + from + kPieceBytes) ++tok;
    for (; tok != toks.end() && tok->start < a + from + 4 * kPieceBytes; ++tok) {
      const std::size_t at = tok->start - a;
      if (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80) {
        cut = at;
        break;
      }
    }
    // No token to cut at (one long literal or comment): before a space, else anywhere.
    if (cut == 0) {
      const std::size_t space = bytes.find(' ', from + kPieceBytes);
      cut = space < from + 4 * kPieceBytes
                ? space
                : next_grapheme_boundary(bytes, floor_char_boundary(bytes, from + 2 * kPieceBytes));
    }
    if (cut >= bytes.size()) break;
    out.emplace_back(from, cut);
    from = cut;
  }
  out.emplace_back(from, bytes.size());
  return out;
}

// One piece of a row, shaped once for its bytes and colour runs (relative to the piece).
std::shared_ptr<const TextInputView::PieceShape> TextInputView::piece_shape(
    std::string_view piece, std::size_t pa, std::span<const db::SqlToken> toks,
    const QColor& base) const {
  const std::size_t pb = pa + piece.size();
  auto [entry, fresh] = piece_shapes_.try_emplace(layout_key(piece, pa, toks));
  if (!fresh) return entry->second;
  auto shape = std::make_shared<PieceShape>();
  auto u16 = utf16_positions(piece);
  shape->layout = std::make_unique<QTextLayout>(qs(piece), text_font());
  QTextOption opt;
  opt.setWrapMode(QTextOption::NoWrap);
  shape->layout->setTextOption(opt);
  // Kept for the paints to come: without it every draw shapes the piece again.
  shape->layout->setCacheEnabled(true);
  QList<QTextLayout::FormatRange> formats;
  auto tok = toks.begin();
  std::size_t p = pa;
  while (p < pb) {
    QTextLayout::FormatRange r;
    std::size_t q = pb;
    if (tok != toks.end() && tok->start < pb) {
      q = std::min<std::size_t>(pb, tok->end);
      r.format.setForeground(colour_of(tok->kind));
      if (tok->kind == db::TokenKind::Comment) r.format.setFontItalic(true);
      ++tok;
    } else {
      r.format.setForeground(base);
    }
    r.start = u16[p - pa];
    r.length = u16[q - pa] - u16[p - pa];
    // One run per colour: each run is a text item of its own when the row is drawn.
    if (!formats.isEmpty() && formats.back().format == r.format) {
      formats.back().length += r.length;
    } else {
      formats.append(r);
    }
    p = q;
  }
  shape->layout->setFormats(formats);
  shape->layout->beginLayout();
  QTextLine line = shape->layout->createLine();
  if (line.isValid()) line.setLineWidth(1e7);
  shape->layout->endLayout();
  const double width = line.isValid() ? line.naturalTextWidth() : 0.0;
  shape->width = static_cast<float>(width);
  // Printable ASCII in a font where all of it is equally wide, and as wide in all as counted:
  // every character starts where counting puts it. Asking the layout walks it from the start
  // for each character, which made shaping a piece quadratic in its length.
  const double uniform = measures().uniform_ascii;
  if (uniform > 0 && width == static_cast<double>(piece.size()) * uniform &&
      std::ranges::all_of(piece, [](char c) { return c >= ' ' && c <= '~'; })) {
    shape->glyphs.reserve(piece.size());
    for (std::size_t i = 0; i < piece.size(); ++i)
      shape->glyphs.push_back({i, static_cast<float>(static_cast<double>(i) * uniform)});
  } else {
    for (std::size_t i : grapheme_starts(piece))
      shape->glyphs.push_back(
          {i, line.isValid() ? static_cast<float>(line.cursorToX(u16[i])) : 0.0f});
  }
  entry->second = std::move(shape);
  return entry->second;
}

const TextInputView::RowLayout& TextInputView::row_layout(const DisplayRow& row) const {
  std::string bytes = display_slice(row.start, row.len);
  const bool placeholder = model_.text.empty();
  std::size_t a = row.start, b = row.start + row.len;
  std::vector<db::SqlToken> toks;
  if (!placeholder && !tokens_.empty()) {
    toks = tokens_.tokens_in(a, b);
  } else if (!placeholder) {
    auto first = std::partition_point(value_tokens_.begin(), value_tokens_.end(),
                                      [&](const db::SqlToken& t) { return t.end <= a; });
    for (auto it = first; it != value_tokens_.end() && it->start < b; ++it) toks.push_back(*it);
  }
  auto [entry, fresh] = row_layouts_.try_emplace(layout_key(bytes, a, toks));
  RowLayout& slot = entry->second;
  if (fresh) {
    const std::string_view row_bytes(bytes);
    const QColor base = placeholder ? style_.text_muted : style_.text_primary;
    auto shaped = std::make_shared<ShapedLine>();
    shaped->len = row.len;
    float x = 0;
    auto tok = toks.begin();
    for (const auto& [c0, c1] : row_pieces(row_bytes, a, toks)) {
      while (tok != toks.end() && tok->end <= a + c0) ++tok;
      auto piece = piece_shape(row_bytes.substr(c0, c1 - c0), a + c0,
                               std::span<const db::SqlToken>(tok, toks.end()), base);
      for (const ShapedLine::Glyph& g : piece->glyphs)
        shaped->glyphs.push_back({c0 + g.index, x + g.x});
      slot.pieces.push_back({piece, x});
      x += piece->width;
    }
    shaped->width = x;
    shaped->glyphs.push_back({bytes.size(), shaped->width});
    shaped->ordered = std::ranges::is_sorted(shaped->glyphs, {}, &ShapedLine::Glyph::x);
    slot.shaped = std::move(shaped);
  }
  return slot;
}

void TextInputView::clear_row_layouts() {
  row_layouts_.clear();
  piece_shapes_.clear();
  row_image_bytes_ = 0;
  number_images_.clear();
}

// Editor rows sit on whole pixels (the line height and the scroll offsets are integers), so a row
// drawn once into an image and copied later shows the same pixels as drawing it again.
void TextInputView::draw_row(QPainter& p, const RowLayout& slot, QPointF at, int line_height) {
  if (slot.pieces.empty() || !slot.shaped) return;
  const QTextLayout* first = slot.pieces.front().shape->layout.get();
  if (first->lineCount() == 0) return;
  const double ascent_pad = std::floor((line_height - first->lineAt(0).height()) / 2);
  // Room for italic glyphs that lean past the row's ends.
  constexpr int kOverhang = 4;
  const int width = static_cast<int>(std::ceil(slot.shaped->width)) + 2 * kOverhang;
  // A single-line field scrolls by fractions of a pixel, where a copied image would not sit
  // where its glyphs are drawn; it has one row to draw anyway.
  if (width > kMaxRowImageWidth || line_height <= 0 || !model_.multiline) {
    // Only the pieces in sight: a long line has thousands of them.
    const QRectF clip = p.hasClipping() ? p.clipBoundingRect() : QRectF(viewport()->rect());
    for (std::size_t i = 0; i < slot.pieces.size(); ++i) {
      const double left = at.x() + slot.pieces[i].x;
      const double right =
          at.x() + (i + 1 < slot.pieces.size() ? slot.pieces[i + 1].x : slot.shaped->width);
      if (right + kOverhang < clip.left() || left - kOverhang > clip.right()) continue;
      slot.pieces[i].shape->layout->draw(&p, QPointF(left, at.y() + ascent_pad));
    }
    return;
  }
  const qreal dpr = viewport()->devicePixelRatioF();
  if (slot.image.isNull() || slot.image.devicePixelRatio() != dpr) {
    row_image_bytes_ -= slot.image.sizeInBytes();
    QImage image(QSize(width, line_height) * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
      QPainter ip(&image);
      ip.setRenderHints(p.renderHints());
      for (const RowPiece& piece : slot.pieces)
        piece.shape->layout->draw(&ip, QPointF(kOverhang + piece.x, ascent_pad));
    }
    row_image_bytes_ += image.sizeInBytes();
    slot.image = std::move(image);
  }
  slot.painted = paint_serial_;
  p.drawImage(QPointF(at.x() - kOverhang, at.y()), slot.image);
}

// A line number, right-aligned in a box `width` wide at `at` (on whole pixels, as rows are),
// copied from an image of it drawn on its first showing: text drawn through the painter's
// layout of a rectangle costs more than the rows' own copies.
void TextInputView::draw_line_number(QPainter& p, std::size_t number, bool current, QPointF at,
                                     int width, int line_height) {
  // Room for glyphs that reach past the box, as drawn straight they would.
  constexpr int kOverhang = 4;
  const qreal dpr = viewport()->devicePixelRatioF();
  const QSize size(width + 2 * kOverhang, line_height);
  if (size != number_image_size_ || number_images_.size() > 4 * kMaxRowLayouts) {
    number_images_.clear();
    number_image_size_ = size;
  }
  QImage& image = number_images_[(static_cast<std::uint64_t>(number) << 1) | (current ? 1 : 0)];
  if (image.isNull() || image.devicePixelRatio() != dpr) {
    image = QImage(size * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter ip(&image);
    ip.setRenderHints(p.renderHints());
    ip.setFont(text_font());
    ip.setPen(current ? style_.text_secondary : style_.text_muted);
    ip.drawText(QRectF(kOverhang, 0, width, line_height), Qt::AlignRight | Qt::AlignVCenter,
                QString::number(number));
  }
  p.drawImage(QPointF(at.x() - kOverhang, at.y()), image);
}

void TextInputView::update_scrollbars() {
  if (!model_.multiline) return;
  const int lh = editor_metrics(style_.font_zoom_step).line_height;
  QMargins pad = padding();
  int rows = static_cast<int>(std::max<std::size_t>(1, paint_rows().size()));
  int total_h = rows * lh + pad.top() + pad.bottom();
  verticalScrollBar()->setRange(0, std::max(0, total_h - viewport()->height()));
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setSingleStep(lh);
  int total_w =
      model_.wrap ? 0 : static_cast<int>(std::ceil(content_width_)) + pad.left() + pad.right();
  horizontalScrollBar()->setRange(0, std::max(0, total_w - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
}

void TextInputView::scroll_caret_into_view() {
  if (!model_.multiline || !model_.scroll_to_caret) return;
  model_.scroll_to_caret = false;
  const int V = viewport()->height(), W = viewport()->width();
  if (V <= 0) return;
  const double H = editor_metrics(style_.font_zoom_step).line_height;
  QMargins pad = padding();
  std::size_t r = model_.rows.empty() ? 0 : model_.row_of_offset(model_.caret());
  double T = pad.top() + static_cast<double>(r) * H;
  double O = pad.left() + gutter();
  double c = 0;
  if (!model_.rows.empty()) {
    const DisplayRow& row = model_.rows[r];
    std::size_t ts = row.start / row.scale;
    std::size_t d =
        row.scale * std::min(row.len / row.scale, model_.caret() > ts ? model_.caret() - ts : 0);
    c = model_.shaped(r).x_for_index(d);
  }
  double Y = verticalScrollBar()->value(), L = horizontalScrollBar()->value();
  if (T - H < Y) Y = std::max(0.0, T - H);
  else if (T + 2 * H > Y + V) Y = T + 2 * H - V;
  if (c < L) L = std::max(0.0, c - 20);
  else if (O + c + 20 > L + W) L = O + c + 20 - W;
  verticalScrollBar()->setValue(static_cast<int>(std::lround(Y)));
  horizontalScrollBar()->setValue(static_cast<int>(std::lround(L)));
}
}  // namespace tavoln::ui
