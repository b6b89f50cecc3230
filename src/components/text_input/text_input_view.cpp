// TextInputView: layout (display rows cached by text revision, wrap width, zoom and
// theme; rows shaped lazily with QTextLayout), painting, keys, input method, pointer
// and the completion popup.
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
#include "components/ui/palette.h"
#include "components/ui/style.h"

namespace tavoln::ui {

namespace {

const std::string kBullet = "\xE2\x80\xA2";

QString qs(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// UTF-16 position of each byte offset of a UTF-8 string (one entry per byte, plus the end).
std::vector<int> utf16_positions(std::string_view s) {
  std::vector<int> out(s.size() + 1, 0);
  int u = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 1;
    char32_t c = decode_utf8(s, i, len);
    for (std::size_t k = 0; k < len && i + k < s.size(); ++k) out[i + k] = u;
    u += c >= 0x10000 ? 2 : 1;
    i += len;
  }
  out[s.size()] = u;
  return out;
}

}  // namespace

QColor TextInputStyle::token_colour(db::TokenKind kind) const {
  switch (kind) {
    case db::TokenKind::Keyword: return tone_violet;
    case db::TokenKind::Function: return tone_blue;
    case db::TokenKind::String: return tone_green;
    case db::TokenKind::Number: return tone_orange;
    case db::TokenKind::Comment: return tone_slate;
    case db::TokenKind::QuotedIdentifier: return tone_gold;
    case db::TokenKind::Operator:
    case db::TokenKind::Punctuation: return tone_grey;
    case db::TokenKind::Identifier:
    case db::TokenKind::Whitespace: return text_primary;
  }
  return text_primary;
}

TextInputStyle text_input_style_from_palette(const std::array<QColor, 44>& palette,
                                             bool light_theme, const QString& monospace_family,
                                             int font_zoom_step) {
  const auto slot = [&palette](ThemeRole role) { return palette[static_cast<std::size_t>(role)]; };
  TextInputStyle s;
  s.bg_surface = slot(ThemeRole::RaisedSurface);
  s.bg_input = slot(ThemeRole::SunkenSurface);
  s.hover_overlay = slot(ThemeRole::HoverOverlay);
  s.border = slot(ThemeRole::Border);
  s.border_strong = slot(ThemeRole::StrongBorder);
  s.focus_ring = slot(ThemeRole::TranslucentAccent);
  s.text_primary = slot(ThemeRole::Text);
  s.text_secondary = slot(ThemeRole::SecondaryText);
  s.text_muted = slot(ThemeRole::MutedText);
  s.accent = slot(ThemeRole::Accent);
  s.accent_hover = slot(ThemeRole::AccentVariant);
  s.accent_soft = slot(ThemeRole::AccentSoft);
  s.accent_selection = slot(ThemeRole::AccentMedium);
  s.warning = slot(ThemeRole::Warning);
  s.swatch_teal = slot(ThemeRole::TagTeal);
  s.swatch_pink = slot(ThemeRole::TagPink);
  s.swatch_purple = slot(ThemeRole::TagPurple);
  s.tone_violet = slot(ThemeRole::HueViolet);
  s.tone_blue = slot(ThemeRole::HueSky);
  s.tone_green = slot(ThemeRole::HueLeaf);
  s.tone_orange = slot(ThemeRole::HuePeach);
  s.tone_slate = slot(ThemeRole::HueSlate);
  s.tone_gold = slot(ThemeRole::HueSand);
  s.tone_grey = slot(ThemeRole::HueSteel);
  s.light_theme = light_theme;
  s.monospace_family = monospace_family.isEmpty() ? QStringLiteral("Consolas") : monospace_family;
  s.font_zoom_step = font_zoom_step;
  return s;
}

EditorMetrics editor_metrics(int zoom_step) {
  const int z = zoom_percent(zoom_step);
  return {12.5 * z / 100.0, static_cast<int>(std::lround(20.0 * z / 100.0))};
}

const std::vector<std::string>& TextInputView::action_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const char* n : {"Backspace",
                          "Delete",
                          "DeleteWordLeft",
                          "DeleteWordRight",
                          "Left",
                          "Right",
                          "Up",
                          "Down",
                          "WordLeft",
                          "WordRight",
                          "SelectLeft",
                          "SelectRight",
                          "SelectUp",
                          "SelectDown",
                          "SelectWordLeft",
                          "SelectWordRight",
                          "SelectAll",
                          "Home",
                          "End",
                          "SelectHome",
                          "SelectEnd",
                          "DocStart",
                          "DocEnd",
                          "SelectDocStart",
                          "SelectDocEnd",
                          "Enter",
                          "Tab",
                          "ShiftTab",
                          "Escape",
                          "Paste",
                          "Cut",
                          "Copy",
                          "Undo",
                          "Redo",
                          "ShowCompletions"}) {
      out.push_back(std::string("text_input::") + n);
    }
    return out;
  }();
  return names;
}

TextInputView::TextInputView(ActionRegistry& actions, QWidget* parent)
    : QAbstractScrollArea(parent), actions_(actions) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(false);
  set_key_context(this, "TextInput");
  for (const std::string& a : action_names()) {
    actions_.register_on(this, a, [this, a] { run_action(a); });
  }
  model_.on_redraw = [this] {
    viewport()->update();
    update_popup();
  };
  model_.on_event = [this](TextInputEvent e) { emit text_input_event(e); };
  // Only the clipboard proper: nothing of ours ever reaches the X11 primary selection.
  model_.clipboard_read = []() -> std::optional<std::string> {
    QString t = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    if (t.isEmpty()) return std::nullopt;
    return t.toStdString();
  };
  model_.clipboard_write = [](const std::string& s) {
    QGuiApplication::clipboard()->setText(qs(s), QClipboard::Clipboard);
  };
  model_.shaper = [this](const DisplayRow& r) { return shape_row(r); };
  last_press_.invalidate();
  refresh();
}

TextInputView::~TextInputView() {
  // Nothing reaches subscribers or the widget from here on (focus-out during teardown).
  model_.on_event = nullptr;
  model_.on_redraw = nullptr;
  if (popup_) delete popup_.data();
}

void TextInputView::set_style(const TextInputStyle& style) {
  style_ = style;
  refresh();
}

void TextInputView::refresh() {
  if (model_.multiline) {
    setHorizontalScrollBarPolicy(model_.wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // With wrapping the bar is always there: its appearing can never change the wrap
    // width, so layout cannot swing between two widths.
    setVerticalScrollBarPolicy(model_.wrap ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
  } else {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (!model_.cell_editor) setFixedHeight(kControlHeight);
  }
  Qt::InputMethodHints hints = Qt::ImhNone;
  if (model_.masked) hints = Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
  else if (model_.multiline) hints = Qt::ImhMultiLine;
  setInputMethodHints(hints);
  if (hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImHints);
  key_ = {};
  clear_row_layouts();  // the font or the colours may have changed with the modes
  viewport()->update();
  update_popup();
}

// A single-line input is as high as every other control of a row.
QSize TextInputView::sizeHint() const {
  return model_.multiline ? QSize(480, 240) : QSize(220, kControlHeight);
}

QFont TextInputView::text_font() const {
  QFont f = font();
  if (model_.multiline) {
    f.setFamily(style_.monospace_family);
    double px = editor_metrics(style_.font_zoom_step).font_px;
    f.setPointSizeF(px * 72.0 / std::max(1, logicalDpiY()));
  } else if (!model_.cell_editor) {
    f.setPixelSize(13);
  }
  return f;
}

QMargins TextInputView::padding() const {
  if (model_.multiline) return model_.line_numbers ? QMargins(0, 8, 0, 8) : QMargins(12, 8, 12, 8);
  if (model_.cell_editor) return {9, 0, 9, 0};
  return {10, 0, model_.revealable ? 3 + 24 + 4 : 10, 0};
}

QRect TextInputView::reveal_rect() const {
  if (model_.multiline || model_.cell_editor || !model_.revealable) return {};
  QRect v = viewport()->rect();
  return {v.right() - 3 - 24 + 1, v.center().y() - 12 + 1, 24, 24};
}

int TextInputView::wrap_width_for(int viewport_width) const {
  if (!model_.multiline || !model_.wrap) return -1;
  int w = viewport_width - (model_.line_numbers ? 44 : 24) - 12;
  return w > 40 ? w : -1;
}

// --- layout -----------------------------------------------------------------------------

namespace {

// The advance of the widest printable ASCII character (all of them alike in a monospace font).
double widest_ascii_advance(const QFontMetricsF& fm) {
  double widest = 0;
  for (char c = ' '; c <= '~'; ++c) widest = std::max(widest, fm.horizontalAdvance(QLatin1Char(c)));
  return widest;
}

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
  QFontMetricsF fm(text_font());
  const double char_w = fm.horizontalAdvance(QLatin1Char('M'));
  const double widest_ascii = widest_ascii_advance(fm);
  std::size_t widest = 0, line_no = 1, s = 0;
  std::vector<DisplayRow> line_rows;
  while (true) {
    std::size_t e = display.find('\n', s);
    if (e == std::string::npos || !m.multiline) e = display.size();
    line_rows.clear();
    wrap_line(line_rows, display, s, e, scale, line_no, wrap, widest_ascii);
    for (DisplayRow& row : line_rows) rows.push_back(std::move(row));
    // Bytes, not characters: a cheap upper bound of the width in a monospace font.
    widest = std::max(widest, (e - s) / scale);
    if (e >= display.size()) break;
    s = e + 1;
    ++line_no;
  }
  widest_line_ = widest;
  content_width_ = static_cast<double>(widest) * char_w + gutter() + 40;
  if (m.text.empty()) {
    placeholder_rows_ = std::move(rows);
    model_.rows.clear();
  } else {
    placeholder_rows_.clear();
    model_.rows = std::move(rows);
  }
  update_scrollbars();
}

// The rows of the line [s, e) of `display`: one row, or its soft-wrapped pieces when it is
// wider than `wrap` (cut after the last space that fits, else at the last character).
void TextInputView::wrap_line(std::vector<DisplayRow>& out, std::string_view display, std::size_t s,
                              std::size_t e, std::size_t scale, std::size_t line_no, int wrap,
                              double char_width) const {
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

void TextInputView::patch_layout(const TextChange& ch) {
  const std::string_view display = model_.text;
  if (model_.highlight == HighlightMode::Sql) {
    if (tokens_.empty()) tokens_.reset(display);
    else tokens_.update(display, ch);
  } else if (model_.highlight == HighlightMode::Json) {
    value_tokens_ = tokenize_json(display);
  } else if (model_.highlight == HighlightMode::Markup) {
    value_tokens_ = tokenize_markup(display);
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
  std::size_t end = display.find('\n', ch.new_end);
  if (end == std::string::npos) end = display.size();
  const int wrap = key_.wrap_width;
  const QFontMetricsF fm(text_font());
  const double char_w = fm.horizontalAdvance(QLatin1Char('M'));
  const double widest_ascii = widest_ascii_advance(fm);
  while (true) {
    std::size_t e = display.find('\n', s);
    if (e == std::string::npos || e > end) e = end;
    wrap_line(fresh, display, s, e, 1, line_no, wrap, widest_ascii);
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
}

std::string TextInputView::display_slice(std::size_t start, std::size_t len) const {
  const std::string_view d = shown();
  std::string out(d.substr(std::min(start, d.size()), len));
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
      r.format.setForeground(style_.token_colour(tok->kind));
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
  shape->width = line.isValid() ? static_cast<float>(line.naturalTextWidth()) : 0.0f;
  for (std::size_t i : grapheme_starts(piece))
    shape->glyphs.push_back(
        {i, line.isValid() ? static_cast<float>(line.cursorToX(u16[i])) : 0.0f});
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

// --- painting ------------------------------------------------------------------------------

void TextInputView::paintEvent(QPaintEvent*) {
  if (row_layouts_.size() > kMaxRowLayouts || piece_shapes_.size() > kMaxPieceShapes)
    clear_row_layouts();
  ++paint_serial_;
  ensure_layout();
  scroll_caret_into_view();
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing, true);
  const QRect v = viewport()->rect();
  const bool focused = hasFocus();
  const TextInput& m = model_;

  // A multi-line editor paints its own background: the token colours are chosen for it, and
  // the viewport's palette may be anything.
  if (m.multiline) p.fillRect(v, style_.bg_input);
  // Frame of the two single-line looks.
  if (!m.multiline) {
    if (m.cell_editor) {
      p.fillRect(v, style_.bg_input);
      p.setPen(QPen(style_.accent, 1));
      p.drawRect(QRectF(v).adjusted(0.5, 0.5, -0.5, -0.5));
    } else {
      QRectF box = QRectF(v).adjusted(3.5, 0.5, -3.5, -0.5);
      if (focused) {
        p.setPen(QPen(style_.accent_soft, 3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(-1.5, 0, 1.5, 0), 7.5, 7.5);
      }
      p.setPen(QPen(focused ? style_.focus_ring : style_.border_strong, 1));
      p.setBrush(style_.bg_input);
      p.drawRoundedRect(box, 6, 6);
    }
  }

  const QMargins pad = padding();
  const double lh = m.multiline ? editor_metrics(style_.font_zoom_step).line_height : 18.0;
  const DisplayRows& rows = paint_rows();
  const bool placeholder = m.text.empty();
  const std::size_t caret = m.caret();

  auto row_shape = [&](std::size_t i) -> const ShapedLine& {
    if (!placeholder) return m.shaped(i);
    if (!rows[i].line) rows[i].line = shape_row(rows[i]);
    return *rows[i].line;
  };

  // Horizontal scroll of a single-line input keeps the caret visible.
  double inner_w = v.width() - pad.left() - pad.right() - (m.cell_editor ? 0 : 6);
  if (!m.multiline) {
    double s = m.scroll_x;
    if (focused && !placeholder && !rows.empty()) {
      double visible = std::max(0.0, inner_w - 2);
      const ShapedLine& l = row_shape(0);
      double cx = l.x_for_index(rows[0].scale * std::min(caret, rows[0].len / rows[0].scale));
      if (cx - s > visible) s = cx - visible;
      else if (cx < s) s = std::max(0.0, cx - visible / 4);
      s = std::clamp(s, 0.0, std::max(0.0, static_cast<double>(l.width) - visible));
    } else {
      s = 0;
    }
    model_.scroll_x = static_cast<float>(s);
  }

  QPointF origin;
  if (m.multiline) {
    origin = {static_cast<double>(pad.left() + gutter() - horizontalScrollBar()->value()),
              static_cast<double>(pad.top() - verticalScrollBar()->value())};
  } else {
    origin = {pad.left() + (m.cell_editor ? 0.0 : 3.0) - m.scroll_x,
              std::floor((v.height() - lh) / 2)};
  }

  QRectF text_clip = m.multiline
                         ? QRectF(gutter(), 0, v.width() - gutter(), v.height())
                         : QRectF(pad.left() + (m.cell_editor ? 0 : 3), 0, inner_w, v.height());
  std::size_t first = 0, last = rows.empty() ? 0 : rows.size() - 1;
  if (m.multiline && !rows.empty()) {
    first = static_cast<std::size_t>(std::max(0.0, std::floor(-origin.y() / lh)));
    last = std::min(rows.size() - 1, first + static_cast<std::size_t>(v.height() / lh) + 1);
  }

  // Caret row and rectangle.
  std::optional<std::size_t> caret_row;
  QRectF caret_rect;
  // From the last row starting at or before the caret's line: a long script has hundreds of
  // thousands of rows before it.
  std::size_t from = 0;
  if (!placeholder && !rows.empty()) {
    std::size_t after = rows.count_starting_at_or_before(caret);
    from = after < 2 ? 0 : after - 2;
  }
  for (std::size_t i = from; i < rows.size(); ++i) {
    const DisplayRow& r = rows[i];
    std::size_t q = r.start / r.scale, rl = placeholder ? 0 : r.len / r.scale, R = q + rl;
    if (caret < q) break;
    if (caret > R) continue;
    bool continues = i + 1 < rows.size() && rows[i + 1].start == r.start + r.len;
    if (caret == R && continues) continue;
    double x = placeholder ? 0.0 : row_shape(i).x_for_index(r.scale * (caret - q));
    caret_row = i;
    caret_rect = QRectF(origin.x() + x, origin.y() + static_cast<double>(i) * lh + 1, 1.5, lh - 2);
    break;
  }
  if (rows.empty() || placeholder) {
    caret_row = 0;
    caret_rect = QRectF(origin.x(), origin.y() + 1, 1.5, lh - 2);
  }

  if (m.multiline && focused && !m.read_only && caret_row) {
    QColor band = style_.light_theme ? QColor(0, 0, 0, 11) : QColor(255, 255, 255, 13);
    p.fillRect(QRectF(0, origin.y() + static_cast<double>(*caret_row) * lh, v.width(), lh), band);
  }

  p.save();
  p.setClipRect(text_clip);
  // Selection.
  if (!m.selection.empty() && !placeholder) {
    for (std::size_t i = first; i <= last && i < rows.size(); ++i) {
      const DisplayRow& r = rows[i];
      std::size_t q = r.start / r.scale, R = q + r.len / r.scale;
      if (m.selection.end < q || m.selection.start > R) continue;
      const ShapedLine& l = row_shape(i);
      double left = m.selection.start > q ? l.x_for_index(r.scale * (m.selection.start - q)) : 0;
      double right;
      if (m.selection.end <= R) {
        right = l.x_for_index(r.scale * (m.selection.end - q));
      } else {
        bool continues = i + 1 < rows.size() && rows[i + 1].start == r.start + r.len;
        right = l.width + (continues ? 0 : 6);
      }
      if (right > left) {
        p.fillRect(
            QRectF(origin.x() + left, origin.y() + static_cast<double>(i) * lh, right - left, lh),
            style_.accent_selection);
      }
    }
  }
  // Rows.
  for (std::size_t i = first; i <= last && i < rows.size(); ++i)
    draw_row(p, row_layout(rows[i]), QPointF(origin.x(), origin.y() + static_cast<double>(i) * lh),
             static_cast<int>(lh));
  p.restore();
  if (row_image_bytes_ > kRowImageBudget) {
    for (auto& [bytes, slot] : row_layouts_) {
      if (slot.painted == paint_serial_ || slot.image.isNull()) continue;
      row_image_bytes_ -= slot.image.sizeInBytes();
      slot.image = QImage();
    }
  }

  // Line numbers.
  if (m.line_numbers) {
    p.setFont(text_font());
    std::size_t caret_line =
        caret_row && *caret_row < rows.size() ? rows[*caret_row].line_number : 0;
    for (std::size_t i = first; i <= last && i < rows.size(); ++i) {
      if (!rows[i].starts_line) continue;
      bool current = focused && rows[i].line_number == caret_line;
      p.setPen(current ? style_.text_secondary : style_.text_muted);
      QRectF box(0, origin.y() + static_cast<double>(i) * lh, 30, lh);
      p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, QString::number(rows[i].line_number));
    }
  }

  if (focused && !m.read_only && caret_row) p.fillRect(caret_rect, style_.accent_hover);

  // Reveal toggle of a password field: an open eye while masked, a struck one when shown.
  if (QRect rr = reveal_rect(); !rr.isNull()) {
    if (reveal_hover_) {
      p.setPen(Qt::NoPen);
      p.setBrush(style_.hover_overlay);
      p.drawRoundedRect(rr, 4, 4);
    }
    // Eye while masked, EyeOff while shown: 14 x 14 in text_muted.
    if (auto svg = icon_svg(m.masked ? Icon::Eye : Icon::EyeOff)) {
      QSvgRenderer renderer(QByteArray(svg->data(), static_cast<qsizetype>(svg->size())));
      const qreal dpr = devicePixelRatioF();
      QImage img(QSize(14, 14) * dpr, QImage::Format_ARGB32_Premultiplied);
      img.setDevicePixelRatio(dpr);
      img.fill(Qt::transparent);
      {
        QPainter ip(&img);
        renderer.render(&ip, QRectF(0, 0, 14, 14));
        ip.setCompositionMode(QPainter::CompositionMode_SourceIn);
        ip.fillRect(QRectF(0, 0, 14, 14), style_.text_muted);
      }
      p.drawImage(QPointF(rr.left() + 5, rr.top() + 5), img);
    }
  }

  model_.text_origin = {static_cast<float>(origin.x()), static_cast<float>(origin.y())};
  model_.line_height = static_cast<float>(lh);
  if (!m.multiline) model_.scroll_to_caret = false;
  // The popup follows the geometry just recorded; move it outside of this paint.
  if (m.completion_popup)
    QMetaObject::invokeMethod(
        this, [this] { update_popup(); }, Qt::QueuedConnection);
}

void TextInputView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  update_scrollbars();
  viewport()->update();
}

void TextInputView::scrollContentsBy(int, int) { viewport()->update(); }

// --- keys and input method ----------------------------------------------------------------------

void TextInputView::run_action(const std::string& action) {
  if (model_.handle_action(action)) return;
  // Not ours here: let the enclosing views have it.
  QWidget* parent = parentWidget();
  if (parent && actions_.trigger(parent, action)) return;
  if (action == "text_input::Tab" || action == "text_input::ShiftTab") {
    focusNextPrevChild(action == "text_input::Tab");
  }
}

void TextInputView::keyPressEvent(QKeyEvent* event) {
  // Bound keys normally never get here (the registry's application filter takes
  // them); without that filter they are dispatched from here.
  if (actions_.dispatch(this, QKeySequence(event->keyCombination()))) {
    event->accept();
    return;
  }
  QString t = event->text();
  bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
  if (!t.isEmpty() && !command && t.at(0).isPrint()) {
    model_.type_text(t.toStdString());
    event->accept();
    return;
  }
  event->ignore();
}

void TextInputView::inputMethodEvent(QInputMethodEvent* event) {
  if (model_.read_only) {
    event->ignore();
    return;
  }
  std::optional<ByteRange> range16;
  if (event->replacementLength() != 0 || event->replacementStart() != 0) {
    std::size_t caret16 = utf16_range_from_bytes(model_.text, model_.caret(), model_.caret()).first;
    long a = static_cast<long>(caret16) + event->replacementStart();
    a = std::max(0L, a);
    range16 = ByteRange{static_cast<std::size_t>(a),
                        static_cast<std::size_t>(a + event->replacementLength())};
  }
  const QString commit = event->commitString();
  const QString pre = event->preeditString();
  if (!commit.isEmpty() || range16) {
    model_.replace_text_in_range16(range16, commit.toStdString());
  }
  if (!pre.isEmpty()) {
    std::optional<ByteRange> sel;
    for (const auto& attr : event->attributes()) {
      if (attr.type == QInputMethodEvent::Cursor) {
        std::size_t c =
            static_cast<std::size_t>(std::clamp<int>(attr.start, 0, static_cast<int>(pre.size())));
        sel = ByteRange{c, c};
      }
    }
    model_.replace_and_mark_text_in_range16(std::nullopt, pre.toStdString(), sel);
  } else if (model_.marked_range && commit.isEmpty()) {
    model_.replace_and_mark_text_in_range16(std::nullopt, "", std::nullopt);
  }
  event->accept();
}

QVariant TextInputView::inputMethodQuery(Qt::InputMethodQuery query) const {
  const TextInput& m = model_;
  switch (query) {
    case Qt::ImEnabled: return !m.read_only;
    case Qt::ImHints: return static_cast<int>(inputMethodHints());
    case Qt::ImCursorRectangle: {
      std::size_t c16 = utf16_range_from_bytes(m.text, m.caret(), m.caret()).first;
      auto r = m.bounds_for_range16({c16, c16});
      if (!r) return QRect(0, 0, 1, static_cast<int>(m.line_height));
      return QRectF(r->x, r->y, std::max(1.0f, r->w), r->h)
          .toAlignedRect()
          .translated(viewport()->pos());
    }
    case Qt::ImCursorPosition:
      return static_cast<int>(utf16_range_from_bytes(m.text, m.caret(), m.caret()).first);
    case Qt::ImAnchorPosition: {
      std::size_t anchor = m.reversed ? m.selection.end : m.selection.start;
      return static_cast<int>(utf16_range_from_bytes(m.text, anchor, anchor).first);
    }
    case Qt::ImSurroundingText: return m.masked ? QString() : qs(m.text);
    case Qt::ImCurrentSelection:
      return m.masked ? QString()
                      : qs(std::string_view(m.text).substr(m.selection.start, m.selection.size()));
    default: return QAbstractScrollArea::inputMethodQuery(query);
  }
}

// --- pointer ----------------------------------------------------------------------------------

void TextInputView::press(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  QPoint pos = event->position().toPoint();
  if (QRect rr = reveal_rect(); !rr.isNull() && rr.contains(pos)) {
    model_.masked = !model_.masked;
    refresh();
    return;
  }
  int interval = QApplication::doubleClickInterval();
  bool near = (pos - last_press_pos_).manhattanLength() <= 4;
  click_count_ =
      last_press_.isValid() && last_press_.elapsed() <= interval && near ? click_count_ + 1 : 1;
  last_press_.start();
  last_press_pos_ = pos;
  setFocus(Qt::MouseFocusReason);
  model_.pointer_press(
      {static_cast<float>(event->position().x()), static_cast<float>(event->position().y())},
      click_count_, event->modifiers() & Qt::ShiftModifier);
}

void TextInputView::mousePressEvent(QMouseEvent* event) { press(event); }
void TextInputView::mouseDoubleClickEvent(QMouseEvent* event) { press(event); }

void TextInputView::mouseMoveEvent(QMouseEvent* event) {
  QRect rr = reveal_rect();
  bool hover = !rr.isNull() && rr.contains(event->position().toPoint());
  if (hover != reveal_hover_) {
    reveal_hover_ = hover;
    viewport()->setCursor(hover ? Qt::PointingHandCursor : Qt::IBeamCursor);
    if (hover)
      QToolTip::showText(
          event->globalPosition().toPoint(),
          model_.masked ? QStringLiteral("Mostrar a senha") : QStringLiteral("Esconder a senha"),
          this);
    viewport()->update();
  }
  // No auto-scroll: a drag only extends while the pointer is over the text area.
  if (!viewport()->rect().contains(event->position().toPoint())) return;
  model_.pointer_drag(
      {static_cast<float>(event->position().x()), static_cast<float>(event->position().y())},
      event->buttons() & Qt::LeftButton);
}

void TextInputView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) model_.end_pointer_selection();
}

bool TextInputView::event(QEvent* event) {
  // Tab and Shift+Tab are editor actions, not Qt's focus chain.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      keyPressEvent(key);
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

void TextInputView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  model_.focus_gained();
}

void TextInputView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  model_.focus_lost();
}

// --- completion popup --------------------------------------------------------------------------

void TextInputView::update_popup() {
  bool want =
      model_.multiline && hasFocus() && model_.completion_popup && !model_.rows.empty() && window();
  if (!want) {
    if (popup_) popup_->hide();
    return;
  }
  if (!popup_) popup_ = new CompletionPopupView(this, window());
  popup_->sync();
}

CompletionPopupView::CompletionPopupView(TextInputView* owner, QWidget* window)
    : QWidget(window), owner_(owner) {
  setFocusPolicy(Qt::NoFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_ShowWithoutActivating);
}

int CompletionPopupView::list_height() const {
  const auto& p = *owner_->model_.completion_popup;
  return std::min(kListMax, static_cast<int>(p.items.size()) * kRowHeight + 8);
}

void CompletionPopupView::sync() {
  const TextInput& m = owner_->model_;
  auto& popup = *owner_->model_.completion_popup;
  // Anchor under the word being completed.
  std::size_t a = popup.replace_start;
  std::size_t i = m.row_of_offset(a);
  const DisplayRow& row = m.rows[i];
  std::size_t ts = row.start / row.scale;
  std::size_t idx = row.scale * std::min(row.len / row.scale, a > ts ? a - ts : 0);
  double x = m.shaped(i).x_for_index(idx);
  QPointF local(m.text_origin.x + x - 8,
                m.text_origin.y + static_cast<double>(i + 1) * m.line_height + 2);
  QPoint at = owner_->viewport()->mapTo(parentWidget(), local.toPoint());
  int h = list_height() + kFooter;
  QRect win = parentWidget()->rect();
  if (at.x() + kWidth > win.right()) at.rx() -= kWidth;
  if (at.y() + h > win.bottom()) at.ry() -= h + static_cast<int>(m.line_height) + 4;
  setGeometry(at.x(), at.y(), kWidth, h);
  // Keep the selected row in view when asked.
  if (popup.scroll_request) {
    int top = static_cast<int>(*popup.scroll_request) * kRowHeight;
    int view = list_height() - 8;
    if (top < scroll_) scroll_ = top;
    else if (top + kRowHeight > scroll_ + view) scroll_ = top + kRowHeight - view;
    popup.scroll_request.reset();
  }
  if (popup.selected == 0) scroll_ = 0;  // a new or refreshed list starts at its top
  raise();
  show();
  update();
}

int CompletionPopupView::row_at(QPoint p) const {
  if (!owner_->model_.completion_popup) return -1;
  if (p.y() < 4 || p.y() >= list_height() - 4) return -1;
  int r = (p.y() - 4 + scroll_) / kRowHeight;
  return r < static_cast<int>(owner_->model_.completion_popup->items.size()) ? r : -1;
}

void CompletionPopupView::paintEvent(QPaintEvent*) {
  if (!owner_->model_.completion_popup) return;
  const auto& popup = *owner_->model_.completion_popup;
  const TextInputStyle& st = owner_->style_;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(st.border_strong, 1));
  p.setBrush(st.bg_surface);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  QFont ui(st.interface_family);
  ui.setPixelSize(12);
  QFont mono(st.monospace_family);
  mono.setPixelSize(12);
  QFont small(st.interface_family);
  small.setPixelSize(11);
  QFont badge(st.monospace_family);
  badge.setPixelSize(11);
  badge.setWeight(QFont::Bold);

  const int lh = list_height();
  p.save();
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
    static const char* badges[] = {"c", "a", "K", "\xC6\x92", "T", "V", "S", "{}"};
    const QColor kinds[] = {st.tone_gold,    st.swatch_pink, st.tone_violet,   st.tone_blue,
                            st.accent_hover, st.swatch_teal, st.swatch_purple, st.warning};
    int k = std::min<int>(7, static_cast<int>(item.kind));
    QColor kc = kinds[k];
    QColor soft = kc;
    soft.setAlphaF(0.16f);
    QRectF b(row.left() + 6, row.top() + 4, 18, 18);
    p.setPen(Qt::NoPen);
    p.setBrush(soft);
    p.drawRoundedRect(b, 4, 4);
    p.setPen(kc);
    p.setFont(badge);
    p.drawText(b, Qt::AlignCenter, QString::fromUtf8(badges[k]));
    // Detail on the right, label in the rest.
    p.setFont(small);
    QFontMetrics dm(small);
    QString detail = dm.elidedText(qs(item.detail), Qt::ElideRight, 150);
    int dw = dm.horizontalAdvance(detail);
    QRectF d(row.right() - 6 - dw, row.top(), dw, row.height());
    p.setPen(st.text_muted);
    p.drawText(d, Qt::AlignVCenter | Qt::AlignLeft, detail);
    QRectF l(b.right() + 8, row.top(), d.left() - 8 - (b.right() + 8), row.height());
    p.setFont(mono);
    QFontMetrics lm(mono);
    QString label = qs(item.label);
    QString shown = lm.elidedText(label, Qt::ElideRight, static_cast<int>(l.width()));
    QTextLayout tl(shown, mono);
    QList<QTextLayout::FormatRange> fr;
    QTextLayout::FormatRange base;
    base.start = 0;
    base.length = static_cast<int>(shown.size());
    base.format.setForeground(st.text_primary);
    fr.append(base);
    if (item.match_range && item.match_range->second <= item.label.size()) {
      auto u16 = utf16_positions(item.label);
      QTextLayout::FormatRange hi;
      hi.start = u16[item.match_range->first];
      hi.length = u16[item.match_range->second] - hi.start;
      hi.format.setForeground(st.accent_hover);
      hi.format.setFontWeight(QFont::Bold);
      fr.append(hi);
    }
    tl.setFormats(fr);
    tl.beginLayout();
    QTextLine line = tl.createLine();
    tl.endLayout();
    tl.draw(&p, QPointF(l.left(), row.top() + (row.height() - line.height()) / 2));
  }
  p.restore();

  // Footer with the key hints.
  QRectF footer(0, lh, width(), kFooter);
  p.setPen(QPen(st.border, 1));
  p.drawLine(footer.topLeft() + QPointF(1, 0.5), footer.topRight() + QPointF(-1, 0.5));
  p.setFont(small);
  QFontMetrics fm(small);
  double x = 10;
  auto hint = [&](const QString& key, const QString& what, bool right) {
    int kw = fm.horizontalAdvance(key), ww = fm.horizontalAdvance(what);
    if (right) x = width() - 10 - kw - 4 - ww;
    p.setPen(st.text_secondary);
    p.drawText(QRectF(x, footer.top(), kw, kFooter), Qt::AlignVCenter, key);
    p.setPen(st.text_muted);
    p.drawText(QRectF(x + kw + 4, footer.top(), ww, kFooter), Qt::AlignVCenter, what);
    x += kw + 4 + ww + 12;
  };
  hint(QStringLiteral("↑↓/Tab"), QStringLiteral("navegar"), false);
  hint(QStringLiteral("Enter"), QStringLiteral("inserir"), false);
  hint(QStringLiteral("Esc"), QStringLiteral("fechar"), false);
  hint(QStringLiteral("Ctrl+Espaço"), QStringLiteral("abrir"), true);
}

void CompletionPopupView::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  int r = row_at(event->position().toPoint());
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
  if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
    auto* w = static_cast<QWidget*>(watched);
    if (w != this && !isAncestorOf(w) && w != owner_ && !owner_->isAncestorOf(w)) {
      QPointer<CompletionPopupView> self(this);
      owner_->model_.close_completions();
      if (!self) return false;
    }
  }
  return false;
}

void CompletionPopupView::wheelEvent(QWheelEvent* event) {
  if (!owner_->model_.completion_popup) return;
  int total = static_cast<int>(owner_->model_.completion_popup->items.size()) * kRowHeight;
  scroll_ = std::clamp(scroll_ - event->angleDelta().y() / 4, 0,
                       std::max(0, total - (list_height() - 8)));
  update();
  event->accept();
}

}  // namespace tavoln::ui
