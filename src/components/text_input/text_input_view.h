// TextInputView: the Qt widget that shows a TextInput model and forwards input to it:
// the key context "TextInput" with its 35 actions, typing and input-method events,
// pointer selection with our own click counting, the three looks (multi-line editor,
// cell editor, single-line field), the reveal toggle and the completion popup.
// Used by every screen that edits text. UI thread only.
// Defined in text_input_view.cpp, text_input_view_layout.cpp (display rows, scrolling) and
// text_input_view_popup.cpp (the completion popup).
#pragma once

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "components/syntax/token_cache.h"
#include "components/text_input/text_input.h"
#include "components/ui/actions.h"
#include "components/ui/tooltip.h"
#include "db/sql/tokenizer.h"

class QTextLayout;

namespace tavoln::ui {

class CompletionPopupView;

// Colours and fonts the view draws with; the theme fills it (dark defaults here).
struct TextInputStyle {
  QColor bg_input{0x11, 0x12, 0x17};
  QColor bg_surface{0x1b, 0x1c, 0x22};
  QColor border{0x23, 0x25, 0x2c};
  QColor border_strong{0x30, 0x32, 0x3b};
  QColor focus_ring{0x7b, 0x93, 0xff, 191};
  QColor text_primary{0xe4, 0xe5, 0xea};
  QColor text_secondary{0x9a, 0x9c, 0xa7};
  QColor text_muted{0x66, 0x69, 0x75};
  QColor accent{0x6d, 0x87, 0xfb};
  QColor accent_hover{0x81, 0x98, 0xff};
  QColor accent_soft{0x6d, 0x87, 0xfb, 41};
  QColor accent_selection{0x6d, 0x87, 0xfb, 77};
  QColor hover_overlay{255, 255, 255, 13};
  QColor warning{0xf2, 0xb8, 0x4b};
  QColor swatch_teal{0x3c, 0xcf, 0xc4};
  QColor swatch_pink{0xf2, 0x7b, 0xbd};
  QColor swatch_purple{0xa9, 0x8b, 0xff};
  QColor tone_violet{0xc4, 0x9b, 0xff};
  QColor tone_blue{0x6f, 0xc3, 0xf7};
  QColor tone_green{0x9f, 0xd8, 0x9a};
  QColor tone_orange{0xf5, 0xb3, 0x6e};
  QColor tone_slate{0x5d, 0x61, 0x6d};
  QColor tone_gold{0xe8, 0xc4, 0x7c};
  QColor tone_grey{0x9a, 0x9c, 0xa7};
  bool light_theme = false;
  QString monospace_family = QStringLiteral("Consolas");
  QString interface_family = QStringLiteral("Segoe UI");
  int font_zoom_step = 0;

  QColor token_colour(db::TokenKind kind) const;
};

// The style from the 44 palette slots of the theme in use (slot order of the palette),
// for the shell to feed every view when the theme, zoom or font changes.
TextInputStyle text_input_style_from_palette(const std::array<QColor, 44>& palette,
                                             bool light_theme, const QString& monospace_family,
                                             int font_zoom_step);

// Editor font size and line height at a zoom step (clamped to -6..8).
struct EditorMetrics {
  double font_px;
  int line_height;
};
EditorMetrics editor_metrics(int zoom_step);

class TextInputView : public QAbstractScrollArea, public DrawnTips {
  Q_OBJECT
 public:
  explicit TextInputView(ActionRegistry& actions, QWidget* parent = nullptr);
  ~TextInputView() override;

  TextInput& model() { return model_; }
  const TextInput& model() const { return model_; }
  void set_style(const TextInputStyle& style);
  const TextInputStyle& style() const { return style_; }
  // Call after changing mode flags of the model (multiline, wrap, masked, ...).
  void refresh();
  // The popup widget while it is shown (tests look at it).
  CompletionPopupView* completion_popup_view() const { return popup_; }
  // Closes the completion list, if open (a run of the text takes the editor's place).
  void close_completions();
  // The SQL rules the colours follow: quotes, comments and dollar bodies differ by dialect.
  void set_sql_dialect(db::DbKind dialect);
  // The password eye's tip, saying what a click does now (viewport coordinates).
  QString tip_at(const QPoint& pos) const override;
  // The width of the line-number column (0 without line numbers): room for the digits of
  // the last line number at the current zoom, and a gap before the text.
  int gutter() const;
  // Whether work ahead of the next keystroke is still waiting for idle time (TextInput::
  // settle_step); benchmarks wait for it as a user's pause would.
  bool settling() const { return settle_timer_.isActive(); }
  // How many rows have been shaped since the layout was last cleared (tests count them).
  std::size_t shaped_row_count() const { return row_layouts_.size(); }

  // The names of the 35 actions, in registration order.
  static const std::vector<std::string>& action_names();

  QSize sizeHint() const override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 signals:
  void text_input_event(tavoln::ui::TextInputEvent event);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool event(QEvent* event) override;

 private:
  friend class CompletionPopupView;
  // A stretch of a row shaped on its own; glyph indexes are relative to the piece.
  struct PieceShape {
    std::unique_ptr<QTextLayout> layout;
    std::vector<ShapedLine::Glyph> glyphs;
    float width = 0;
  };
  // A piece as placed in its row, `x` pixels from the row's start.
  struct RowPiece {
    std::shared_ptr<const PieceShape> shape;
    float x = 0;
  };
  static constexpr std::size_t kPieceBytes = 256;
  static constexpr std::size_t kMaxPieceShapes = 16384;
  struct RowLayout {
    std::vector<RowPiece> pieces;
    std::shared_ptr<const ShapedLine> shaped;
    // The row drawn once on a transparent image: later paints copy it instead of drawing
    // every glyph run again. Null until painted, and for rows wider than kMaxRowImageWidth.
    mutable QImage image;
    mutable std::uint64_t painted = 0;  // paint_serial_ of the last paint that showed it
  };
  struct LayoutKey {
    std::uint64_t revision = ~0ull;
    int wrap_width = -1;
    int zoom = 0;
    bool masked = false;
    bool placeholder = false;
    bool light = false;
    HighlightMode highlight = HighlightMode::None;
    bool operator==(const LayoutKey&) const = default;
  };

  void run_action(const std::string& action);
  void press(QMouseEvent* event);
  void ensure_layout();
  void patch_layout(const TextChange& change);
  void wrap_line(std::vector<DisplayRow>& out, std::string_view display, std::size_t s,
                 std::size_t e, std::size_t scale, std::size_t line_no, int wrap, double char_width,
                 double uniform_advance) const;
  static void wrap_counted(std::vector<DisplayRow>& out, const DisplayRow& row,
                           std::string_view bytes, int wrap, double advance);
  int wrap_width_for(int viewport_width) const;
  void update_scrollbars();
  void scroll_caret_into_view();
  // `redraw`: the list may have changed; without it only its place follows the text.
  void update_popup(bool redraw = true);
  std::shared_ptr<const ShapedLine> shape_row(const DisplayRow& row) const;
  const RowLayout& row_layout(const DisplayRow& row) const;
  static std::vector<std::pair<std::size_t, std::size_t>> row_pieces(
      std::string_view bytes, std::size_t a, const std::vector<db::SqlToken>& toks);
  std::shared_ptr<const PieceShape> piece_shape(std::string_view piece, std::size_t pa,
                                                std::span<const db::SqlToken> toks,
                                                const QColor& base) const;
  void draw_row(QPainter& p, const RowLayout& slot, QPointF at, int line_height);
  void draw_line_number(QPainter& p, std::size_t number, bool current, QPointF at, int width,
                        int line_height);
  void clear_row_layouts();
  QFont text_font() const;
  // Advances of the text font, measured once per font: every edit and paint asks for them.
  struct FontMeasures {
    double m_advance = 0;        // of 'M'
    double widest_ascii = 0;     // the widest printable ASCII character
    double uniform_ascii = 0;    // the advance all printable ASCII shares, or 0 when they differ
    double widest_digit = 0;
  };
  const FontMeasures& measures() const;
  int line_number_width() const;
  QColor colour_of(db::TokenKind kind) const;
  void relayout_if_gutter_moved();
  QMargins padding() const;
  QRect reveal_rect() const;
  std::string display_slice(std::size_t start, std::size_t len) const;

  ActionRegistry& actions_;
  TextInput model_;
  TextInputStyle style_;
  LayoutKey key_;
  // Bullets or the placeholder; plain text is shown from the model itself, so an edit never
  // copies a long script (a CR is drawn as a space when a row is shaped).
  std::string display_;
  bool own_display_ = true;
  std::size_t shown_size_ = 0;  // bytes of the shown text at the last layout
  std::string_view shown() const {
    return own_display_ ? std::string_view(display_) : model_.text.view();
  }
  DisplayRows placeholder_rows_;  // the row of a placeholder (never hit-tested)
  db::DbKind sql_dialect_ = db::DbKind::Sqlite;
  TokenCache tokens_{sql_dialect_};         // Sql: kept edit by edit
  std::vector<db::SqlToken> value_tokens_;  // Json and Markup: small values, scanned whole
  const DisplayRows& paint_rows() const {
    return model_.text.empty() ? placeholder_rows_ : model_.rows;
  }
  double content_width_ = 0;
  std::size_t widest_line_ = 0;  // bytes of the longest line seen (never shrinks on patches)
  // Shaped rows by their bytes and colour runs: rows an edit left alone keep their layouts.
  // Emptied when the font, theme or modes change, and when it grows past kMaxRowLayouts.
  static constexpr std::size_t kMaxRowLayouts = 1024;
  mutable std::unordered_map<std::string, RowLayout> row_layouts_;
  // Pieces by their bytes and colour runs, shared by the rows that hold them.
  mutable std::unordered_map<std::string, std::shared_ptr<const PieceShape>> piece_shapes_;
  // Images of rows no longer on screen are let go once they hold more than this.
  static constexpr qsizetype kRowImageBudget = 8 << 20;
  static constexpr int kMaxRowImageWidth = 4096;
  qsizetype row_image_bytes_ = 0;
  std::uint64_t paint_serial_ = 0;
  std::uint64_t style_serial_ = 0;  // counts set_style calls: what was drawn in the old look goes
  mutable QFont measured_font_;
  mutable std::optional<FontMeasures> measures_;
  // Line numbers drawn once each (by number, and whether on the caret's line), as rows are;
  // let go with the row layouts, or when the column's width or the line height changes.
  std::unordered_map<std::uint64_t, QImage> number_images_;
  QSize number_image_size_;
  QPointer<CompletionPopupView> popup_;
  int relayouts_in_a_row_ = 0;
  QTimer settle_timer_;  // zero interval: one settle step each time the event loop is idle
  // Our own click counting (double and triple press).
  QElapsedTimer last_press_;
  QPoint last_press_pos_;
  int click_count_ = 0;
  bool reveal_hover_ = false;
};

// The completion list drawn under the word being completed. No focus of its own.
class CompletionPopupView : public QWidget {
  Q_OBJECT
 public:
  CompletionPopupView(TextInputView* owner, QWidget* window);
  // Shown where the word being completed is; repainted when `redraw` or when it scrolled.
  void sync(bool redraw = true);
  // Polished and its fonts loaded while hidden, so that its first showing draws at once.
  void prepare();
  int row_at(QPoint p) const;
  static constexpr int kWidth = 380;
  static constexpr int kRowHeight = 26;
  static constexpr int kListMax = 216;
  static constexpr int kFooter = 24;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int list_height() const;
  struct DrawnDetail {
    QImage image;
    int width = 0;  // of the elided text
  };
  // The parts that look the same on every showing, drawn once for the look in use and copied.
  void draw_parts();
  const DrawnDetail& detail_image(const std::string& detail);
  TextInputView* owner_;
  int scroll_ = 0;
  int hover_ = -1;
  std::uint64_t parts_serial_ = ~0ull;
  QImage footer_;
  std::array<QImage, 8> badges_;
  std::unordered_map<std::string, DrawnDetail> details_;  // few: a kind's rows share theirs
};

}  // namespace tavoln::ui
