// The SQL editor's look offscreen: the line-number column as wide as the last line number at
// every zoom, and the colours of quoted names, strings and bodies by the dialect's rules.
#include <gtest/gtest.h>

#include <array>
#include <map>

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/shell/key_bindings.h"
#include "components/text_input/text_input_view.h"
#include "support/output.h"
#include "support/shown.h"

namespace tavoln::ui {
namespace {

// Holds one real editor view in a shown window. A test sets text or style on it, calls picture()
// to have it painted, and then reads rows, gutter and pixels. The registry is declared before the
// window, so it is destroyed after the window and the view that was built with it.
struct SqlEditorFixture : ::testing::Test {
  ActionRegistry actions;
  QWidget window;
  TextInputView* view = nullptr;

  // The view is a child of the window, which deletes it, so the raw pointer needs no cleanup. The
  // model's modes are set before refresh(), and events are processed at the end so that showing
  // and focusing have taken effect when a test starts.
  void SetUp() override {
    bind_all_keys(actions, {});
    auto* layout = new QVBoxLayout(&window);
    view = new TextInputView(actions, &window);
    layout->addWidget(view);
    window.resize(700, 400);
    view->model().multiline = true;
    view->model().line_numbers = true;
    view->model().highlight = HighlightMode::Sql;
    view->refresh();
    ASSERT_TRUE(::tavoln::test::show_active(&window));
    view->setFocus();
    QApplication::processEvents();
  }
  // Changes a copy of the current style and hands the whole copy back, so the other style fields
  // keep their values.
  void set_zoom(int step) {
    TextInputStyle s = view->style();
    s.font_zoom_step = step;
    view->set_style(s);
  }
  // Repaints before grabbing, so the tests call it after a text change and before they read
  // gutter() or the rows, even where they drop the image.
  QImage picture() {
    view->viewport()->repaint();
    QApplication::processEvents();
    return view->viewport()->grab().toImage();
  }
  // Rebuilds the font of the editor's text so that a test can measure digits itself. Pixels become
  // points by 72 / dpi: 16 px at 96 dpi are 12 points. The max() keeps a reported dpi of 0 from
  // dividing by zero.
  QFont editor_font() const {
    QFont font = view->font();
    font.setFamily(view->style().monospace_family);
    font.setPointSizeF(editor_metrics(view->style().font_zoom_step).font_px * 72.0 /
                       std::max(1, view->logicalDpiY()));
    return font;
  }
  // Whether any pixel of the rectangle stands out from the editor's background.
  static bool inked(const QImage& image, QRect r, QColor background) {
    // The rectangle is in logical pixels and the image in device pixels: at a ratio of 2, logical
    // x 10 is image column 20.
    const qreal dpr = image.devicePixelRatio();
    for (int y = static_cast<int>(r.top() * dpr); y < static_cast<int>(r.bottom() * dpr); ++y)
      for (int x = static_cast<int>(r.left() * dpr); x < static_cast<int>(r.right() * dpr); ++x) {
        const QColor c = image.pixelColor(x, y);
        // The three channel differences are summed, and a sum of 60 or less still counts as
        // background: 20 in each channel is not ink, 21 in each is.
        if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                std::abs(c.blue() - background.blue()) >
            60)
          return true;
      }
    return false;
  }
};

// 10 000 lines: the caret on the last one, its number is drawn whole (its first digit inside
// the column), and the text starts past it, at the smallest, normal and largest zoom.
TEST_F(SqlEditorFixture, LineNumberColumnHoldsFiveDigitsAtEveryZoom) {
  std::string text;
  for (int i = 0; i < 9999; ++i) text += "select 1;\n";
  text += "select 10000;";
  for (int zoom : {-6, 0, 8}) {
    SCOPED_TRACE(zoom);
    set_zoom(zoom);
    view->model().set_text(text);
    // The caret goes to the end of the text so that the last row, whose number is examined, is in
    // the visible part that gets grabbed.
    view->model().select_range(text.size(), text.size());
    QImage shot = picture();
    const TextInput& m = view->model();
    ASSERT_EQ(m.rows.back().line_number, 10000u);
    const QFontMetricsF fm(editor_font());
    const double number = fm.horizontalAdvance("10000");
    EXPECT_GE(view->gutter(), number);
    // Adding the scroll bar's value takes horizontal scrolling out of the text origin, which
    // leaves the text's left edge as it is when unscrolled.
    EXPECT_GE(m.text_origin.x + view->horizontalScrollBar()->value(), number + 4);
    // The leading "1" sits left of where the other four digits start.
    const double four = fm.horizontalAdvance("0000");
    const int right = view->gutter() - 14;
    // The last row has index 9999, so its top lies that many line heights below the text origin.
    const int top = static_cast<int>(m.text_origin.y + (m.rows.size() - 1) * m.line_height);
    const QRect first_digit(0, top, static_cast<int>(right - four), m.line_height);
    // An empty rectangle holds no pixels and would make the ink check below fail for the wrong
    // reason.
    ASSERT_GT(first_digit.width(), 0);
    EXPECT_TRUE(inked(shot, first_digit, view->style().bg_input));
    // Adding 6 to the zoom keeps a minus sign out of the file name: the pictures end in 0, 6 and
    // 14.
    EXPECT_TRUE(shot.save(QString::fromStdString(
        (test::output_dir() / ("sql_editor_gutter_" + std::to_string(zoom + 6) + ".png"))
            .string())));
  }
}

// A short text keeps the column it always had; the widest number only widens it.
TEST_F(SqlEditorFixture, LineNumberColumnGrowsWithTheLineCount) {
  view->model().set_text("select 1;\nselect 2;");
  picture();
  const int short_gutter = view->gutter();
  EXPECT_EQ(short_gutter, 44);
  std::string text;
  // The final line feed opens one more empty line, so the highest number is 100001, six digits
  // wide.
  for (int i = 0; i < 100000; ++i) text += "x\n";
  view->model().set_text(text);
  picture();
  EXPECT_GT(view->gutter(), short_gutter);
  // Going back to a single line must bring the old width back: the column follows the current
  // text, not the widest one seen so far.
  view->model().set_text("x");
  picture();
  EXPECT_EQ(view->gutter(), short_gutter);
}

// Which token colour most pixels of `needle` (its first occurrence) are drawn in.
db::TokenKind drawn_kind(TextInputView* view, const QImage& shot, const std::string& needle) {
  const TextInput& m = view->model();
  const std::size_t at = m.text.find(needle);
  EXPECT_NE(at, std::string::npos) << needle;
  const std::size_t r = m.row_of_offset(at);
  const ShapedLine& line = m.shaped(r);
  const DisplayRow& row = m.rows[r];
  // x_for_index() counts from the start of the row, so the row's start is subtracted from the text
  // offset. Both edges are taken on one row, so the needle must not run over a row's end.
  const double x0 = m.text_origin.x + line.x_for_index(at - row.start);
  const double x1 = m.text_origin.x + line.x_for_index(at + needle.size() - row.start);
  const double y0 = m.text_origin.y + static_cast<double>(r) * m.line_height;
  constexpr std::array kinds = {db::TokenKind::Keyword,          db::TokenKind::Function,
                                db::TokenKind::String,           db::TokenKind::Number,
                                db::TokenKind::Comment,          db::TokenKind::Identifier,
                                db::TokenKind::QuotedIdentifier, db::TokenKind::Operator};
  std::map<db::TokenKind, int> hits;
  const qreal dpr = shot.devicePixelRatio();
  for (int y = static_cast<int>(y0 * dpr); y < static_cast<int>((y0 + m.line_height) * dpr); ++y)
    for (int x = static_cast<int>(x0 * dpr); x < static_cast<int>(x1 * dpr); ++x) {
      const QColor c = shot.pixelColor(x, y);
      for (db::TokenKind k : kinds) {
        const QColor want = view->style().token_colour(k);
        // A pixel counts for a kind when its channel differences sum to at most 12, which drops
        // most blended glyph edges. Two kinds with the same colour both get the hit.
        if (std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) +
                std::abs(c.blue() - want.blue()) <=
            12)
          ++hits[k];
      }
    }
  // Stays Whitespace when no pixel matched; no case expects that kind, so a token that was not
  // drawn fails the test.
  db::TokenKind best = db::TokenKind::Whitespace;
  int most = 0;
  // The map runs in enumerator order and only a larger count replaces the best, so on a tie the
  // kind declared first wins.
  for (const auto& [k, n] : hits)
    if (n > most) {
      most = n;
      best = k;
    }
  return best;
}

TEST_F(SqlEditorFixture, QuotesAreColouredByTheDialectsRules) {
  struct Case {
    db::DbKind dialect;
    std::string text;
    std::string token;
    db::TokenKind kind;
  };
  using db::DbKind;
  using db::TokenKind;
  // The same double quotes make a name in Postgres and SQLite but a string in MySQL. In the two
  // cases with a backslash, the escaped quote must not end the string, so the token runs on to the
  // last quote.
  const std::vector<Case> cases = {
      {DbKind::Postgres, "SELECT \"Nome\" FROM t", "\"Nome\"", TokenKind::Identifier},
      {DbKind::Postgres, "SELECT 'Nome' FROM t", "'Nome'", TokenKind::String},
      {DbKind::Postgres, "SELECT $$Nome da loja$$", "$$Nome da loja$$", TokenKind::String},
      {DbKind::Postgres, "SELECT E'Nome\\'s' FROM t", "E'Nome\\'s'", TokenKind::String},
      {DbKind::Sqlite, "SELECT \"Nome\" FROM t", "\"Nome\"", TokenKind::Identifier},
      {DbKind::Sqlite, "SELECT [Nome] FROM t", "[Nome]", TokenKind::Identifier},
      {DbKind::Sqlite, "SELECT 'Nome' FROM t", "'Nome'", TokenKind::String},
      {DbKind::Mysql, "SELECT \"Nome\" FROM t", "\"Nome\"", TokenKind::String},
      {DbKind::Mysql, "SELECT `Nome` FROM t", "`Nome`", TokenKind::Identifier},
      {DbKind::Mysql, "SELECT Nome FROM t", "Nome", TokenKind::Identifier},
      {DbKind::Mysql, "SELECT 'Nome\\'s' FROM t", "'Nome\\'s'", TokenKind::String},
  };
  set_zoom(8);  // wide strokes: most pixels of a glyph are its colour itself
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The dialect is set for every case because the view is shared by the whole loop and would
    // otherwise keep the one of the case before.
    view->set_sql_dialect(c.dialect);
    view->model().set_text(c.text);
    const QImage shot = picture();
    EXPECT_EQ(static_cast<int>(drawn_kind(view, shot, c.token)), static_cast<int>(c.kind))
        << static_cast<int>(c.dialect);
  }
}

}  // namespace
}  // namespace tavoln::ui
