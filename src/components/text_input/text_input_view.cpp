// TextInputView: style, painting, keys, input method and pointer. The layout lives in
// text_input_view_layout.cpp, the completion popup in text_input_view_popup.cpp.
#include "components/text_input/text_input_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QTextLayout>

#include "components/syntax/boundaries.h"
#include "components/syntax/syntax.h"
#include "components/text_input/view_text.h"
#include "components/ui/palette.h"
#include "components/ui/style.h"

namespace tavoln::ui {

using view_text::kBullet;
using view_text::utf16_positions;

// Maps each byte offset of `s` to a UTF-16 offset, with one entry more than there are bytes so
// that the end offset can be looked up too. Bytes inside a character get the offset of its start.
// For "aé😀b" (1, 2, 4 and 1 bytes) the result is 0, 1,1, 2,2,2,2, 4, 5: the emoji lies above
// 0xFFFF and takes two units.
std::vector<int> view_text::utf16_positions(std::string_view s) {
  std::vector<int> out(s.size() + 1, 0);
  int u = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 1;
    char32_t c = decode_utf8(s, i, len);
    // The second condition stops a sequence length that reaches past the end of the string from
    // writing beyond the vector.
    for (std::size_t k = 0; k < len && i + k < s.size(); ++k) out[i + k] = u;
    u += c >= 0x10000 ? 2 : 1;
    i += len;
  }
  out[s.size()] = u;
  return out;
}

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
  // Reached when the value matches no enumerator; the switch has no default label, so a compiler
  // can point out a kind added later.
  return text_primary;
}

TextInputStyle text_input_style_from_palette(const std::array<QColor, 44>& palette,
                                             bool light_theme, const QString& monospace_family,
                                             int font_zoom_step) {
  // The role's numeric value is the index, and operator[] does not check it, so the roles used
  // below must stay under 44 and keep the palette's order.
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
  // Only the line height is rounded, which keeps rows on whole pixels, while the font size keeps
  // its fraction. A zoom of 110 percent gives 13.75 px text on 22 px rows.
  return {12.5 * z / 100.0, static_cast<int>(std::lround(20.0 * z / 100.0))};
}

const std::vector<std::string>& TextInputView::action_names() {
  // Built once, on the first call, and then shared by every view, so handing out a reference is
  // enough.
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
    // The name is captured by value, so the handler keeps its own copy and does not depend on the
    // loop variable.
    actions_.register_on(this, a, [this, a] { run_action(a); });
  }
  model_.on_redraw = [this] {
    viewport()->update();
    update_popup();
  };
  model_.on_event = [this](TextInputEvent e) { emit text_input_event(e); };
  // Only the clipboard proper: nothing of ours ever reaches the X11 primary selection.
  model_.clipboard_read = []() -> std::optional<std::string> {
    // An empty text and a clipboard without text come out alike here: both are reported as nothing
    // to read.
    QString t = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    if (t.isEmpty()) return std::nullopt;
    return t.toStdString();
  };
  model_.clipboard_write = [](const std::string& s) {
    QGuiApplication::clipboard()->setText(qs(s), QClipboard::Clipboard);
  };
  // The model measures rows with the view's own shaping, so caret movement and hit testing work on
  // the same glyph positions as painting.
  model_.shaper = [this](const DisplayRow& r) { return shape_row(r); };
  // A single shot of zero length fires once the event loop has dealt with what is pending. The
  // handler does one step and starts the timer again while steps remain, so input can get in
  // between two steps.
  settle_timer_.setSingleShot(true);
  settle_timer_.setInterval(0);
  connect(&settle_timer_, &QTimer::timeout, this, [this] {
    if (model_.settle_step()) {
      settle_timer_.start();
    } else if (model_.completion_provider && !popup_ && window()) {
      // The list's first showing builds its widget and loads its fonts: done here instead.
      popup_ = new CompletionPopupView(this, window());
      popup_->prepare();
    }
  });
  // An invalid timer makes the first press count as a single click, whatever its position.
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
  // An equal style is not filtered out: each call raises the serial and makes refresh() drop the
  // row layouts.
  style_ = style;
  ++style_serial_;
  refresh();
}

void TextInputView::refresh() {
  // Nothing here watches the model's mode flags, so whoever changes one (multiline, wrap, masked,
  // cell_editor) has to call refresh() afterwards, as press() does when it toggles masked.
  if (model_.multiline) {
    setHorizontalScrollBarPolicy(model_.wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // With wrapping the bar is always there: its appearing can never change the wrap
    // width, so layout cannot swing between two widths.
    setVerticalScrollBarPolicy(model_.wrap ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    // These two lines lift the fixed height that the single-line branch sets, since
    // setFixedHeight() pins both the minimum and the maximum.
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
  } else {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A cell editor's height is left to whoever places it over the cell.
    if (!model_.cell_editor) setFixedHeight(kControlHeight);
  }
  Qt::InputMethodHints hints = Qt::ImhNone;
  // Masked is tested first, so a masked field gets the hidden and sensitive hints even when it is
  // multi-line.
  if (model_.masked) hints = Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText;
  else if (model_.multiline) hints = Qt::ImhMultiLine;
  setInputMethodHints(hints);
  // The input method keeps the hints it last asked for, so the focused widget has to announce the
  // change.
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
    // The size is converted to points because setPixelSize() takes whole pixels and would lose the
    // fraction: 12.5 px at 96 dpi is 9.375 pt. A cell editor gets neither branch and keeps the
    // widget's own font.
    double px = editor_metrics(style_.font_zoom_step).font_px;
    f.setPointSizeF(px * 72.0 / std::max(1, logicalDpiY()));
  } else if (!model_.cell_editor) {
    f.setPixelSize(13);
  }
  return f;
}

QMargins TextInputView::padding() const {
  // With line numbers the side padding is zero, because gutter() provides the space on the left.
  if (model_.multiline) return model_.line_numbers ? QMargins(0, 8, 0, 8) : QMargins(12, 8, 12, 8);
  if (model_.cell_editor) return {9, 0, 9, 0};
  // The right side of a revealable field holds the toggle of reveal_rect(): 3 px to the edge, 24
  // px of button and 4 px between it and the text. Change both places together.
  return {10, 0, model_.revealable ? 3 + 24 + 4 : 10, 0};
}

// Four digits of the normal size at least (the column keeps its width up to line 9999), and
// the widest digit for every digit of the last line number.
int TextInputView::line_number_width() const {
  std::size_t last = model_.rows.empty() ? 1 : model_.rows.back().line_number;
  int digits = 1;
  // Counts digits by division: 12345 has five. At 7.2 px for the widest digit that makes 36, plus
  // 1 is 37 px, which exceeds the minimum of 30. Without rows the last number is taken as 1.
  for (; last >= 10; last /= 10) ++digits;
  return std::max(30, static_cast<int>(std::ceil(measures().widest_digit * digits)) + 1);
}

// Zero without line numbers, so paintEvent() can add it to the origin in either case. At the
// minimum number width it is 44 px.
int TextInputView::gutter() const { return model_.line_numbers ? line_number_width() + 14 : 0; }

void TextInputView::close_completions() { model_.close_completions(); }

// A quoted name in SQL is a name: drawn as the other names, so it never passes for a literal
// (the gold stays for JSON keys and markup attribute names).
QColor TextInputView::colour_of(db::TokenKind kind) const {
  if (model_.highlight == HighlightMode::Sql && kind == db::TokenKind::QuotedIdentifier)
    return style_.token_colour(db::TokenKind::Identifier);
  return style_.token_colour(kind);
}

void TextInputView::set_sql_dialect(db::DbKind dialect) {
  // Setting the same dialect again must stay cheap: going on would throw away the token cache and
  // the row layouts.
  if (dialect == sql_dialect_) return;
  sql_dialect_ = dialect;
  tokens_ = TokenCache(dialect);
  refresh();
}

QRect TextInputView::reveal_rect() const {
  // A null rectangle means there is no toggle; painting, pressing, hovering and the tip all test
  // for that first.
  if (model_.multiline || model_.cell_editor || !model_.revealable) return {};
  QRect v = viewport()->rect();
  // QRect::right() is the last pixel inside, hence the + 1. In a viewport 220 px wide, right() is
  // 219 and the button covers 193 to 216, leaving 3 px free.
  return {v.right() - 3 - 24 + 1, v.center().y() - 12 + 1, 24, 24};
}

int TextInputView::wrap_width_for(int viewport_width) const {
  // -1 stands for no wrapping.
  if (!model_.multiline || !model_.wrap) return -1;
  // Takes off the gutter, or the 12 px padding of both sides, and 12 px more. A 500 px viewport
  // without line numbers wraps at 464, and with a 44 px gutter at 444.
  int w = viewport_width - (model_.line_numbers ? gutter() : 24) - 12;
  // A width of 40 px or less turns wrapping off instead of breaking the text into slivers.
  return w > 40 ? w : -1;
}

// --- painting ------------------------------------------------------------------------------

void TextInputView::paintEvent(QPaintEvent*) {
  // The caches are emptied whole, and before any row is laid out, so nothing this paint has begun
  // to use disappears under it.
  if (row_layouts_.size() > kMaxRowLayouts || piece_shapes_.size() > kMaxPieceShapes)
    clear_row_layouts();
  ++paint_serial_;
  // The order counts: the rows must be current before the caret is scrolled into view, and both
  // come before the scroll bar values are read for the origin. The end of the paint records origin
  // and line height in the model, which needs them to turn points into offsets.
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
      // The sides are drawn in by 3.5 px to leave room for the focus ring, which is why the text
      // starts 3 px further in and inner_w loses 6. The half pixels put the 1 px line on whole
      // pixels.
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

  // Real text is shaped through the model. Placeholder rows are shaped here and the result is kept
  // in the row, so the second request for it costs nothing.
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
      // Shaped lines are indexed in display bytes, `scale` of them for each byte of text: with a
      // scale of 3, caret 4 is index 12. The minimum keeps the caret within the row.
      double cx = l.x_for_index(rows[0].scale * std::min(caret, rows[0].len / rows[0].scale));
      // A caret beyond the right edge is brought just to that edge, while one beyond the left edge
      // lands a quarter of the way in, so some text before it shows. With 200 px visible, a caret
      // at 300 and a scroll of 400, the scroll becomes 250.
      if (cx - s > visible) s = cx - visible;
      else if (cx < s) s = std::max(0.0, cx - visible / 4);
      // After deletions this pulls the text back so that no gap stays at the right: a 180 px line
      // in 200 px goes back to a scroll of 0.
      s = std::clamp(s, 0.0, std::max(0.0, static_cast<double>(l.width) - visible));
    } else {
      s = 0;
    }
    model_.scroll_x = static_cast<float>(s);
  }

  QPointF origin;
  if (m.multiline) {
    // The origin is the top left corner of row 0 in viewport coordinates with scrolling already
    // taken off, so it is often negative. Row i starts at origin.y() + i * lh.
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
    // Only rows in view are drawn. With an origin of -92 and 20 px rows, the first is 4; a 300 px
    // viewport then gives 4 + 15 + 1 = 20 as the last, inclusive. The maximum covers the
    // unscrolled case, where the top padding would give -1.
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
    // With 10 rows starting at or before the caret, the last of them is row 9 and the search
    // begins at row 8. The loop passes over a row that ends before the caret.
    from = after < 2 ? 0 : after - 2;
  }
  for (std::size_t i = from; i < rows.size(); ++i) {
    const DisplayRow& r = rows[i];
    // q and R are the row's bounds in text bytes, the unit of the caret and the selection, whereas
    // r.start and r.len count display bytes.
    std::size_t q = r.start / r.scale, rl = placeholder ? 0 : r.len / r.scale, R = q + rl;
    if (caret < q) break;
    if (caret > R) continue;
    // A row continues when the next one starts exactly where it ends, which is a wrap; a line
    // break leaves a byte between them. If row 0 covers 0 to 10, caret 10 is drawn at the start of
    // a next row starting at 10, but stays at the end of row 0 when that row starts at 11.
    bool continues = i + 1 < rows.size() && rows[i + 1].start == r.start + r.len;
    if (caret == R && continues) continue;
    double x = placeholder ? 0.0 : row_shape(i).x_for_index(r.scale * (caret - q));
    caret_row = i;
    caret_rect = QRectF(origin.x() + x, origin.y() + static_cast<double>(i) * lh + 1, 1.5, lh - 2);
    break;
  }
  if (rows.empty() || placeholder) {
    // The caret row is set even when there are no rows, so code that indexes with it has to check
    // the size first, as the line number code does.
    caret_row = 0;
    caret_rect = QRectF(origin.x(), origin.y() + 1, 1.5, lh - 2);
  }

  if (m.multiline && focused && !m.read_only && caret_row) {
    QColor band = style_.light_theme ? QColor(0, 0, 0, 11) : QColor(255, 255, 255, 13);
    // Filled before the text clip is set, so the band runs under the gutter as well and lies below
    // the selection and the text.
    p.fillRect(QRectF(0, origin.y() + static_cast<double>(*caret_row) * lh, v.width(), lh), band);
  }

  p.save();
  p.setClipRect(text_clip);
  // Selection.
  if (!m.selection.empty() && !placeholder) {
    for (std::size_t i = first; i <= last && i < rows.size(); ++i) {
      const DisplayRow& r = rows[i];
      std::size_t q = r.start / r.scale, R = q + r.len / r.scale;
      // A row that the selection merely touches gets past this test, but comes out with no width
      // and is dropped by the comparison of left and right below.
      if (m.selection.end < q || m.selection.start > R) continue;
      const ShapedLine& l = row_shape(i);
      double left = m.selection.start > q ? l.x_for_index(r.scale * (m.selection.start - q)) : 0;
      double right;
      if (m.selection.end <= R) {
        right = l.x_for_index(r.scale * (m.selection.end - q));
      } else {
        bool continues = i + 1 < rows.size() && rows[i + 1].start == r.start + r.len;
        // The extra 6 px show that the line break is selected too, which is what makes an empty
        // line visible within a selection. A wrapped row has no break and gets none.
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
      // Images of rows drawn in this very paint are kept, even if they alone exceed the budget.
      // Elsewhere only the image goes and the layout stays.
      if (slot.painted == paint_serial_ || slot.image.isNull()) continue;
      // The size has to be subtracted before the image is replaced, since an empty image reports 0
      // bytes.
      row_image_bytes_ -= slot.image.sizeInBytes();
      slot.image = QImage();
    }
  }

  // Line numbers.
  if (m.line_numbers) {
    const int number_width = line_number_width();
    std::size_t caret_line =
        caret_row && *caret_row < rows.size() ? rows[*caret_row].line_number : 0;
    for (std::size_t i = first; i <= last && i < rows.size(); ++i) {
      // A wrapped line shows its number on its first row alone.
      if (!rows[i].starts_line) continue;
      // Compares line numbers and not rows, so the number is highlighted even when the caret
      // stands in a wrapped part further down.
      bool current = focused && rows[i].line_number == caret_line;
      draw_line_number(p, rows[i].line_number, current,
                       QPointF(0, origin.y() + static_cast<double>(i) * lh), number_width,
                       static_cast<int>(lh));
    }
  }

  // Drawn after the clip is lifted and over the text, so the caret is not cut off at the edge of
  // the text area.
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
      // Rendered in device pixels so that the icon stays sharp: at a ratio of 1.5 it has 21 x 21
      // pixels and still occupies 14 x 14. The offset of 5 when drawing centres it in the 24 px
      // button.
      QImage img(QSize(14, 14) * dpr, QImage::Format_ARGB32_Premultiplied);
      img.setDevicePixelRatio(dpr);
      img.fill(Qt::transparent);
      {
        QPainter ip(&img);
        renderer.render(&ip, QRectF(0, 0, 14, 14));
        // SourceIn keeps the icon's alpha and replaces its colour, so the icon takes on the
        // theme's muted tone whatever colour the SVG has. It relies on the image having been
        // cleared to transparent.
        ip.setCompositionMode(QPainter::CompositionMode_SourceIn);
        ip.fillRect(QRectF(0, 0, 14, 14), style_.text_muted);
      }
      p.drawImage(QPointF(rr.left() + 5, rr.top() + 5), img);
    }
  }

  model_.text_origin = {static_cast<float>(origin.x()), static_cast<float>(origin.y())};
  model_.line_height = static_cast<float>(lh);
  // A single-line field has already followed the caret through scroll_x, so the request is
  // fulfilled.
  if (!m.multiline) model_.scroll_to_caret = false;
  // What the next keystroke would otherwise do first waits for the loop to be idle.
  if (m.multiline && !settle_timer_.isActive()) settle_timer_.start();
  // The popup follows the geometry just recorded; move it outside of this paint.
  if (m.completion_popup)
    QMetaObject::invokeMethod(
        this, [this] { update_popup(false); }, Qt::QueuedConnection);
}

void TextInputView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  update_scrollbars();
  viewport()->update();
}

// Repaints everything instead of shifting pixels: the gutter must not move sideways with the text,
// and paintEvent() reads the scroll bars itself.
void TextInputView::scrollContentsBy(int, int) { viewport()->update(); }

// --- keys and input method ----------------------------------------------------------------------

void TextInputView::run_action(const std::string& action) {
  // An action is offered to the model first, then to the enclosing views. Tab and Shift+Tab that
  // nobody took end up moving the focus, which is how they leave a single-line field.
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
  // isPrint() turns away the control characters that keys such as Enter or Backspace carry as
  // their text. Together with the modifier test this leaves typed characters; the rest is ignored
  // and passed on to the parent.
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
    // Reads the text up to just past the caret instead of the whole buffer. The 4 extra bytes are
    // the longest UTF-8 sequence, enough for the character at the caret.
    std::size_t caret16 =
        utf16_range_from_bytes(model_.text.head(model_.caret() + 4), model_.caret(), model_.caret())
            .first;
    // The replacement is given relative to the caret: with the caret at 8, a start of -3 and a
    // length of 3 mean 5 to 8. A start before the text is moved to 0.
    long a = static_cast<long>(caret16) + event->replacementStart();
    a = std::max(0L, a);
    range16 = ByteRange{static_cast<std::size_t>(a),
                        static_cast<std::size_t>(a + event->replacementLength())};
  }
  const QString commit = event->commitString();
  const QString pre = event->preeditString();
  // The commit is applied before the new composition, because one event may bring both. A range
  // with an empty commit is a plain deletion.
  if (!commit.isEmpty() || range16) {
    model_.replace_text_in_range16(range16, commit.toStdString());
  }
  if (!pre.isEmpty()) {
    std::optional<ByteRange> sel;
    for (const auto& attr : event->attributes()) {
      if (attr.type == QInputMethodEvent::Cursor) {
        // Counted in UTF-16 units within the composed text, as QString does, and limited to its
        // length.
        std::size_t c =
            static_cast<std::size_t>(std::clamp<int>(attr.start, 0, static_cast<int>(pre.size())));
        sel = ByteRange{c, c};
      }
    }
    model_.replace_and_mark_text_in_range16(std::nullopt, pre.toStdString(), sel);
  } else if (model_.marked_range && commit.isEmpty()) {
    // No composed text and no commit mean that the composition was given up, so the marked text is
    // removed.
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
      std::size_t c16 =
          utf16_range_from_bytes(m.text.head(m.caret() + 4), m.caret(), m.caret()).first;
      auto r = m.bounds_for_range16({c16, c16});
      if (!r) return QRect(0, 0, 1, static_cast<int>(m.line_height));
      // The bounds are in viewport coordinates while Qt asks for widget coordinates, hence the
      // shift by the viewport's position. A collapsed range has no width of its own, so at least 1
      // px is reported.
      return QRectF(r->x, r->y, std::max(1.0f, r->w), r->h)
          .toAlignedRect()
          .translated(viewport()->pos());
    }
    case Qt::ImCursorPosition:
      return static_cast<int>(
          utf16_range_from_bytes(m.text.head(m.caret() + 4), m.caret(), m.caret()).first);
    case Qt::ImAnchorPosition: {
      // The anchor is the end of the selection opposite to the one caret() returns.
      std::size_t anchor = m.reversed ? m.selection.end : m.selection.start;
      return static_cast<int>(
          utf16_range_from_bytes(m.text.head(anchor + 4), anchor, anchor).first);
    }
    // A masked field hands its content to the input method neither here nor as the current
    // selection.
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
  // Handled before anything else: a click on the toggle does not move the caret, take the focus or
  // count towards a double click.
  if (QRect rr = reveal_rect(); !rr.isNull() && rr.contains(pos)) {
    model_.masked = !model_.masked;
    refresh();
    return;
  }
  int interval = QApplication::doubleClickInterval();
  bool near = (pos - last_press_pos_).manhattanLength() <= 4;
  // The count grows while each press follows the previous one in time and within 4 px, horizontal
  // and vertical distance added: from (100, 50) to (102, 51) is 3 and counts, to (103, 52) is 5
  // and starts again at 1.
  click_count_ =
      last_press_.isValid() && last_press_.elapsed() <= interval && near ? click_count_ + 1 : 1;
  last_press_.start();
  last_press_pos_ = pos;
  // Taking the focus can run focus_gained() at once, so it comes first and the press has the last
  // word on the caret.
  setFocus(Qt::MouseFocusReason);
  model_.pointer_press(
      {static_cast<float>(event->position().x()), static_cast<float>(event->position().y())},
      click_count_, event->modifiers() & Qt::ShiftModifier);
}

void TextInputView::mousePressEvent(QMouseEvent* event) { press(event); }
// Qt delivers the second press of a double click as this event instead of a plain press; without
// the forwarding, click_count_ would miss it.
void TextInputView::mouseDoubleClickEvent(QMouseEvent* event) { press(event); }

void TextInputView::mouseMoveEvent(QMouseEvent* event) {
  QRect rr = reveal_rect();
  bool hover = !rr.isNull() && rr.contains(event->position().toPoint());
  // Mouse tracking sends a move for each small motion, so the cursor and the repaint are touched
  // only when the hover state changes.
  if (hover != reveal_hover_) {
    reveal_hover_ = hover;
    viewport()->setCursor(hover ? Qt::PointingHandCursor : Qt::IBeamCursor);
    viewport()->update();
  }
  // No auto-scroll: a drag only extends while the pointer is over the text area.
  if (!viewport()->rect().contains(event->position().toPoint())) return;
  model_.pointer_drag(
      {static_cast<float>(event->position().x()), static_cast<float>(event->position().y())},
      event->buttons() & Qt::LeftButton);
}

QString TextInputView::tip_at(const QPoint& pos) const {
  const QRect rr = reveal_rect();
  // An empty string means no tip. Over the toggle, the text names what a click will do, not the
  // present state.
  if (rr.isNull() || !rr.contains(pos)) return {};
  return model_.masked ? QStringLiteral("Mostrar a senha") : QStringLiteral("Esconder a senha");
}

void TextInputView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) model_.end_pointer_selection();
}

bool TextInputView::event(QEvent* event) {
  // Tab and Shift+Tab are editor actions, not Qt's focus chain.
  if (event->type() == QEvent::KeyPress) {
    // QWidget::event() would use these keys to change the focus before keyPressEvent() sees them.
    // They count as handled whatever comes of them, since run_action() moves the focus itself when
    // needed.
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

}  // namespace tavoln::ui
