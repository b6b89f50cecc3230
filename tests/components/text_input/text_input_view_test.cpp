// TextInputView offscreen: typing, key bindings, mouse selection, input-method
// composition, masking hints and the completion popup.
#include "components/text_input/text_input_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <QVBoxLayout>

#include <random>

#include "app/shell/key_bindings.h"
#include "components/syntax/boundaries.h"
#include "components/text_input/find_replace.h"
#include "components/ui/tooltip.h"
#include "support/kit_tooltip.h"
#include "support/output.h"
#include "support/shown.h"

namespace tavoln::ui {
namespace {

// Drives a TextInputView inside a small window with synthetic key, mouse and input-method events,
// then checks the model behind it. The fixture binds the keys, builds the view and records its
// events; tests set model options, call show() to apply them and give the view focus, and call
// paint() before reading rows or positions. Later tests use a second view as the reference: one is
// edited step by step, another is built from the resulting text, and their rows or rendered pixels
// must agree. Others measure shaped text against a QTextLayout or count how many rows were shaped.
struct ViewFixture : ::testing::Test {
  ActionRegistry actions;
  std::vector<TextInputEvent> events;
  // Declared after the registry and the event list so that it is destroyed before them: the view
  // is its child and dies with it, while the registry given to the view and the vector its signal
  // handler fills still exist.
  QWidget window;
  TextInputView* view = nullptr;

  void SetUp() override {
    bind_all_keys(actions, {});
    auto* layout = new QVBoxLayout(&window);
    view = new TextInputView(actions, &window);
    layout->addWidget(view);
    window.resize(500, 300);
    // Only this view is connected, so the last recorded event is never one from another field that
    // a test adds.
    QObject::connect(view, &TextInputView::text_input_event,
                     [this](TextInputEvent e) { events.push_back(e); });
  }
  // The flag is written straight to the model, so refresh() has to follow for the view to take it
  // up. Tests set options such as masking, highlighting or wrapping before calling this, and the
  // same refresh covers them. Focus comes after the window is active, because the key clicks act
  // through the focused view.
  void show(bool multiline) {
    view->model().multiline = multiline;
    view->refresh();
    EXPECT_TRUE(::tavoln::test::show_active(&window));
    view->setFocus();
    QApplication::processEvents();
    view->repaint();
  }
  // Repaints at once instead of waiting for a scheduled update, then delivers what the painting
  // queued. A test that changes the model directly needs this before it reads rows or looks for
  // the popup.
  void paint() {
    view->viewport()->repaint();
    QApplication::processEvents();
  }
  // Turns a byte offset into a viewport point: find the row, measure the offset within that row,
  // then take half a line down. For offset 20 in a row starting at 18, the x is that of index 2.
  // The extra pixel puts the point just inside the character that starts there. Rows must already
  // be laid out.
  QPoint point_of(std::size_t offset) const {
    const TextInput& m = view->model();
    std::size_t r = m.row_of_offset(offset);
    const DisplayRow& row = m.rows[r];
    float x = m.shaped(r).x_for_index(offset - row.start);
    return QPoint(static_cast<int>(m.text_origin.x + x + 1),
                  static_cast<int>(m.text_origin.y + r * m.line_height + m.line_height / 2));
  }
};

TEST_F(ViewFixture, TypingAndBoundKeys) {
  show(false);
  QTest::keyClicks(view, "hello world");
  EXPECT_EQ(view->model().text, "hello world");
  // Removes the word but keeps the space before it, leaving six bytes, which is why select-all
  // then gives 0 to 6.
  QTest::keyClick(view, Qt::Key_Backspace, Qt::ControlModifier);
  EXPECT_EQ(view->model().text, "hello ");
  QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(view->model().selection, (ByteRange{0, 6}));
  QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "hello ");
  QTest::keyClick(view, Qt::Key_Return);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, TextInputEvent::Kind::Submitted);
  // A single undo brings the word back, so selecting, copying and submitting in between left no
  // undo step of their own.
  QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(view->model().text, "hello world");
  QTest::keyClick(view, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(view->model().text, "hello ");
}

TEST_F(ViewFixture, MultiLineEnterAndTabStayInTheEditor) {
  show(true);
  QTest::keyClicks(view, "  a");
  QTest::keyClick(view, Qt::Key_Return);
  QTest::keyClick(view, Qt::Key_Tab);
  // The new line holds six spaces: two carried over from the indentation above and four from Tab.
  EXPECT_EQ(view->model().text, "  a\n      ");
  EXPECT_TRUE(view->hasFocus());
}

TEST_F(ViewFixture, MouseSelectsByDragDoubleAndTripleClick) {
  show(true);
  view->model().set_text("select a.b from t\nsecond line");
  paint();
  ASSERT_FALSE(view->model().rows.empty());
  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, point_of(0));
  QTest::mouseMove(view->viewport(), point_of(6));
  // QTest does not carry the button state on moves; drive the drag through Qt events.
  QMouseEvent move(QEvent::MouseMove, QPointF(point_of(6)),
                   QPointF(view->viewport()->mapToGlobal(point_of(6))), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view->viewport(), &move);
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, point_of(6));
  // The range is half open: the pointer ended one pixel into the space at offset 6, and the
  // selection stops before that space.
  EXPECT_EQ(view->model().selection, (ByteRange{0, 6}));

  // Lets the double-click interval run out, so the next press starts a new click count instead of
  // continuing from the drag.
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  // Offset 8 is the dot in a.b. The point is computed once because successive presses must land
  // close together to count as a double or triple click.
  QPoint on_ab = point_of(8);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, on_ab);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, on_ab);
  // The name starts at 7 and ends at 10, so a double click takes both sides of the dot as one
  // word.
  EXPECT_EQ(view->model().selection, (ByteRange{7, 10}));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, on_ab);
  // The first line is 17 bytes long; the third click also takes its line break, giving 18.
  EXPECT_EQ(view->model().selection, (ByteRange{0, 18}));
}

TEST_F(ViewFixture, InputMethodCompositionAndCommit) {
  show(false);
  QTest::keyClicks(view, "a");
  QList<QInputMethodEvent::Attribute> attrs;
  // Places the input method's cursor after the first, and only, composed character; a non-zero
  // length makes it visible.
  attrs.append({QInputMethodEvent::Cursor, 1, 1});
  QInputMethodEvent pre(QStringLiteral("か"), attrs);
  QApplication::sendEvent(view, &pre);
  EXPECT_EQ(view->model().text, "a\xE3\x81\x8B");
  // The marked range counts UTF-8 bytes: the composed character takes three, from 1 to 4. The
  // cursor position asked for next counts UTF-16 units as Qt does, so the same place is 2 there.
  EXPECT_EQ(view->model().marked_range, (ByteRange{1, 4}));
  EXPECT_EQ(view->inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
  // An event with a commit string and no preedit text ends the composition: the committed
  // character replaces the marked one instead of being added after it.
  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("漢"));
  QApplication::sendEvent(view, &commit);
  EXPECT_EQ(view->model().text, "a\xE6\xBC\xA2");
  EXPECT_FALSE(view->model().marked_range);
  // One undo empties the field, so the typed letter, the composition and its commit form a single
  // step, with no half-composed text in between.
  QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(view->model().text, "");
}

TEST_F(ViewFixture, MaskedFieldsAreSensitiveToTheInputMethod) {
  view->model().masked = true;
  view->model().revealable = true;
  show(false);
  QTest::keyClicks(view, "s3nh");
  // One character of two bytes, so the byte count (six) and the character count (five) differ and
  // the row length checked at the end tells which is used.
  view->model().type_text("\xC3\xA1");
  auto hints = Qt::InputMethodHints(view->inputMethodQuery(Qt::ImHints).toInt());
  EXPECT_TRUE(hints & Qt::ImhHiddenText);
  EXPECT_TRUE(hints & Qt::ImhSensitiveData);
  EXPECT_TRUE(hints & Qt::ImhNoPredictiveText);
  // The surrounding text is another way for the content to reach the input method, besides what
  // the hints ask of it, so it has to be empty for a masked field.
  EXPECT_TRUE(view->inputMethodQuery(Qt::ImSurroundingText).toString().isEmpty());
  // A known value on the clipboard shows whether cutting from the masked field wrote to it.
  QGuiApplication::clipboard()->setText("before");
  QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(view, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  paint();
  // Six bytes shown as six bullets.
  ASSERT_EQ(view->model().rows.size(), 1u);
  // A bullet takes three bytes in UTF-8, so 6 times 3 is 18; one per character would give 15. It
  // also shows that the refused cut left the text in place.
  EXPECT_EQ(view->model().rows[0].len, 18u);
}

TEST_F(ViewFixture, RevealToggleFlipsMaskingAndKeepsTheCaret) {
  view->model().masked = true;
  view->model().revealable = true;
  show(false);
  QTest::keyClicks(view, "abc");
  // A caret in the middle, at neither end, makes a jump to the start or the end visible after the
  // toggle.
  view->model().select_range(1, 1);
  paint();
  // Fifteen pixels in from the right edge and halfway down, which falls on the eye.
  QPoint toggle(view->viewport()->width() - 15, view->viewport()->height() / 2);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, toggle);
  EXPECT_FALSE(view->model().masked);
  EXPECT_EQ(view->model().selection, (ByteRange{1, 1}));
  // Without the pause the second press could arrive as a double click instead of a separate click
  // on the toggle.
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, toggle);
  EXPECT_TRUE(view->model().masked);
  paint();
  // The picture shows the three characters as three bullets, the caret where it was.
  ASSERT_EQ(view->model().rows.size(), 1u);
  EXPECT_EQ(view->model().rows[0].len, 9u);
  EXPECT_EQ(view->model().selection, (ByteRange{1, 1}));
  EXPECT_EQ(view->model().text, "abc");
  QImage shot = window.grab().toImage();
  // The grabbed image is measured in device pixels and the window in logical ones, so the window
  // size is scaled before comparing.
  EXPECT_EQ(shot.size(), window.size() * shot.devicePixelRatio());
  EXPECT_TRUE(
      shot.save(QString::fromStdString((test::output_dir() / "text_input_password.png").string())));

  // The eye's tip is the kit's, saying what a click does now, and only over the eye.
  install_tooltips();
  auto tip_at = [&](QPoint at) { return tavoln::test::kit_tooltip_at(view->viewport(), at); };

  EXPECT_EQ(tip_at(toggle), "Mostrar a senha");
  EXPECT_EQ(tip_at(QPoint(5, view->viewport()->height() / 2)), "");
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, toggle);
  ASSERT_FALSE(view->model().masked);
  EXPECT_EQ(tip_at(toggle - QPoint(1, 0)), "Esconder a senha");
}

TEST_F(ViewFixture, CompletionPopupOpensNavigatesAndInserts) {
  auto tables = std::make_shared<const std::vector<db::CompletionTable>>(
      std::vector<db::CompletionTable>{{"users", {{"id", "INTEGER"}, {"name", "TEXT"}}, false}});
  view->model().completion_provider =
      sql_completion_provider({tables, nullptr, db::DbKind::Sqlite, nullptr, nullptr});
  show(true);
  QTest::keyClicks(view, "SELECT * FROM us");
  // The popup is looked for only after a paint and a round of events, since its widget has to be
  // on screen and not just set in the model.
  paint();
  QApplication::processEvents();
  ASSERT_TRUE(view->model().completion_popup);
  ASSERT_TRUE(view->completion_popup_view());
  EXPECT_TRUE(view->completion_popup_view()->isVisible());
  // With the list open, Return accepts the selected item instead of breaking the line: the typed
  // "us" is replaced by "users" and no newline appears, although the editor is multi-line.
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_EQ(view->model().text, "SELECT * FROM users");
  EXPECT_FALSE(view->model().completion_popup);
  QTest::keyClicks(view, " WHERE ");
  QTest::keyClick(view, Qt::Key_I, Qt::ControlModifier);  // the second keystroke of ShowCompletions
  ASSERT_TRUE(view->model().completion_popup);
  // Escape closes the list and nothing else; the text check after it would catch an item inserted
  // on the way out.
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_FALSE(view->model().completion_popup);
  EXPECT_EQ(view->model().text, "SELECT * FROM users WHERE ");
  // A press on a row inserts that row's item, not the selected one, and keeps the focus.
  QTest::keyClicks(view, "n");
  paint();
  QApplication::processEvents();
  ASSERT_TRUE(view->model().completion_popup);
  auto* popup = view->completion_popup_view();
  ASSERT_TRUE(popup && popup->isVisible());
  const auto& items = view->model().completion_popup->items;
  ASSERT_GE(items.size(), 2u);
  // Copied before the click, because items refers into the popup that the click may discard, and
  // the text is needed afterwards.
  std::string second = items[1].insert_text;
  // The height skips 4 pixels and one full row, then goes 10 pixels into the second row, so a list
  // that inserted its selected first item would fail.
  QTest::mouseClick(popup, Qt::LeftButton, {},
                    QPoint(40, 4 + CompletionPopupView::kRowHeight + 10));
  EXPECT_EQ(view->model().text, "SELECT * FROM users WHERE " + second);
  EXPECT_TRUE(view->hasFocus());
  // A press outside the list closes it.
  auto* other = new QWidget(&window);
  // A bare widget in the bottom left corner of the 300 pixel high window gives the press a target
  // outside both the editor and the list.
  other->setGeometry(0, 280, 50, 20);
  other->show();
  QTest::keyClick(view, Qt::Key_I, Qt::ControlModifier);
  ASSERT_TRUE(view->model().completion_popup);
  QTest::mousePress(other, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(view->model().completion_popup);
}

TEST_F(ViewFixture, SqlEditorPaintsColoursSelectionAndGutter) {
  view->model().line_numbers = true;
  view->model().highlight = HighlightMode::Sql;
  show(true);
  view->model().set_text("-- nomes\nSELECT count(id), 'x' FROM \"Users\"\nWHERE id > 10;\n");
  // The comment line and its break take bytes 0 to 8, so 9 to 15 is exactly the word SELECT on the
  // second row.
  view->model().select_range(9, 15);
  paint();
  QImage shot = window.grab().toImage();
  EXPECT_TRUE(shot.save(
      QString::fromStdString((test::output_dir() / "text_input_sql_editor.png").string())));
  // Three line breaks make four rows: the text ends with a break, so an empty last row follows it
  // and counts as a line of its own.
  ASSERT_EQ(view->model().rows.size(), 4u);
  EXPECT_TRUE(view->model().rows[3].starts_line);
  // The selected word is drawn over the selection colour, somewhere on the second row.
  const TextInput& m = view->model();
  // The row's position is known in viewport coordinates but the picture is of the whole window, so
  // the point is mapped. One and a half line heights down is the middle of the second row, and two
  // pixels in is within the selected word.
  QPoint inside = view->viewport()->mapTo(
      &window, QPoint(static_cast<int>(m.text_origin.x + 2),
                      static_cast<int>(m.text_origin.y + 1.5f * m.line_height)));
  QColor c = shot.pixelColor(inside);
  EXPECT_GT(c.blue(), c.red()) << c.name().toStdString();
}

// Edit by edit, the patched rows are the rows a fresh layout of the text gives, without and
// with soft wrapping (a wrapped line holds several rows; an edit can add or remove some).
TEST_F(ViewFixture, PatchedLayoutEqualsAFreshOne) {
  for (bool wrap : {false, true}) {
    view->model().highlight = HighlightMode::Sql;
    view->model().wrap = wrap;
    show(true);
    view->model().set_text(
        "select 1;\nselect 2 from t where a = 'uma frase longa que passa da largura da janela "
        "e quebra em mais de uma linha na tela'\n\n-- c\nx");
    paint();
    // A fixed seed, used without a library distribution, repeats the same edits on each run, so
    // the step number in a failure message is enough to find the edit again.
    std::mt19937 rng(3);
    // The pieces are chosen to disturb the layout in different ways: breaks alone, paired or with
    // a CR change the line count, a quote changes the colouring of what follows, the empty one
    // turns a selection into a deletion, and the long ones push wrapped rows over.
    const std::vector<std::string> fragments = {"a",
                                                "\n",
                                                "\r\n",
                                                " ",
                                                "'",
                                                "\n\n",
                                                "",
                                                "palavra comprida ",
                                                "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"};
    for (int step = 0; step < 200; ++step) {
      TextInput& m = view->model();
      // Picks a start anywhere up to the end of the text and replaces at most two bytes. With 10
      // bytes and a start of 9, an extra 2 is cut back to 10; a start of 10 gives a plain
      // insertion at the end.
      std::size_t a = rng() % (m.text.size() + 1), b = std::min(m.text.size(), a + rng() % 3);
      m.select_range(a, b);
      m.type_text(fragments[rng() % fragments.size()]);
      // Undoing one edit in three, before painting, sends the layout through the undo path as well
      // as through typing.
      if (step % 3 == 0) m.handle_action("text_input::Undo");
      paint();
      TextInputView fresh(actions);
      fresh.model().multiline = true;
      fresh.model().highlight = HighlightMode::Sql;
      fresh.model().wrap = wrap;
      fresh.refresh();
      fresh.resize(view->size());
      fresh.show();  // lays the scroll area out: the wrap width follows the viewport
      QApplication::processEvents();
      fresh.model().set_text(m.text.str());
      // Painting is what lays the new text out, so the reference is rendered to an image that is
      // then ignored; only its rows are compared.
      QImage img(fresh.viewport()->size(), QImage::Format_ARGB32);
      fresh.viewport()->render(&img);
      // Rows can be compared only if both views wrap at the same width. Without wrapping the width
      // does not affect where rows end.
      if (wrap) {
        ASSERT_EQ(fresh.viewport()->width(), view->viewport()->width());
      }
      // The counts must match before the loop, which uses the same index in both lists.
      ASSERT_EQ(m.rows.size(), fresh.model().rows.size()) << wrap << " step " << step;
      for (std::size_t i = 0; i < m.rows.size(); ++i) {
        ASSERT_EQ(m.rows[i].start, fresh.model().rows[i].start) << step << " row " << i;
        ASSERT_EQ(m.rows[i].len, fresh.model().rows[i].len) << step << " row " << i;
        ASSERT_EQ(m.rows[i].line_number, fresh.model().rows[i].line_number) << step << " row " << i;
        ASSERT_EQ(m.rows[i].starts_line, fresh.model().rows[i].starts_line) << step << " row " << i;
      }
    }
  }
}

// The view reads the model's text itself: a CR kept in it is still drawn as a space, before
// and after an edit.
TEST_F(ViewFixture, CarriageReturnIsShownAsASpace) {
  for (bool multiline : {false, true}) {
    TextInputView spaced(actions);
    spaced.model().multiline = multiline;
    spaced.refresh();
    // The reference is the final text with an ordinary space where the CR will be; both are 10
    // bytes long.
    spaced.model().set_text("select x 1");
    spaced.resize(400, 200);
    QImage img(spaced.viewport()->size(), QImage::Format_ARGB32);
    spaced.viewport()->render(&img);
    show(multiline);
    view->model().set_text("select\r1");
    // Laying out the text before the edit means the edit changes an existing layout instead of
    // producing the first one.
    paint();
    view->model().select_range(6, 6);
    view->model().type_text(" x");
    paint();
    // The CR is still in the text; only the drawing turns it into a space.
    ASSERT_EQ(view->model().text, "select x\r1");
    const DisplayRow& row = view->model().rows.at(0);
    ASSERT_EQ(row.len, 10u) << multiline;
    EXPECT_FLOAT_EQ(view->model().shaped(0).width, spaced.model().shaped(0).width) << multiline;
    EXPECT_EQ(view->model().shaped(0).glyphs.size(), spaced.model().shaped(0).glyphs.size());
  }
}

// After each edit the editor paints what a fresh editor of the same text paints: the rows it
// did not touch are kept, and rows whose colours an edit changed (an opened quote) are redrawn.
TEST_F(ViewFixture, PatchedRowsPaintAsAFreshEditor) {
  auto picture = [](TextInputView& v) {
    QImage img(v.viewport()->size(), QImage::Format_ARGB32);
    v.viewport()->render(&img);
    return img;
  };
  auto make = [&](TextInputView& v) {
    v.model().multiline = true;
    v.model().line_numbers = true;
    v.model().highlight = HighlightMode::Sql;
    v.refresh();
    v.resize(600, 300);
    picture(v);  // lays the hidden view out at its size
  };
  // This one editor lives through all the steps, so each picture depends on rows kept from the
  // steps before.
  TextInputView edited(actions);
  make(edited);
  edited.model().set_text("select 1;\nselect a from t;\n-- note\nselect 'x', b\nfrom u;\n");
  picture(edited);
  struct Step {
    std::size_t at;
    std::string typed;
  };
  // Offsets count in the text as it stands at that step. The first lands before the "a" of the
  // second line; the next two open a quote at that line's start and delete it again. By the last,
  // three more bytes are present, so 38 is the start of the line after the comment.
  const std::vector<Step> steps = {{17, "b"}, {10, "'"}, {10, ""},
                                   {9, "\n"}, {0, "x"},  {38, "\n\n"}};
  for (const Step& s : steps) {
    TextInput& m = edited.model();
    m.select_range(s.at, s.at);
    // An empty string stands for the Delete action, since typing nothing over an empty selection
    // would change nothing.
    if (s.typed.empty()) m.handle_action("text_input::Delete");
    else m.type_text(s.typed);
    QImage after = picture(edited);
    TextInputView fresh(actions);
    make(fresh);
    fresh.model().set_text(m.text.str());
    // The caret is part of the picture, so the fresh editor must have it in the same place.
    fresh.model().select_range(m.caret(), m.caret());
    EXPECT_TRUE(after == picture(fresh)) << "after typing at " << s.at << ": " << m.text;
  }
}

// One INSERT on a single line, `rows` value lists long.
std::string long_insert(int rows) {
  // For 2 rows this gives INSERT INTO t VALUES (0, 'nome 0'), (1, 'nome 1'), (0, 'fim'); on one
  // line. The fixed last list follows the final comma, so the statement is complete even for 0
  // rows.
  std::string out = "INSERT INTO t VALUES ";
  for (int i = 0; i < rows; ++i)
    out += "(" + std::to_string(i) + ", 'nome " + std::to_string(i) + "'), ";
  return out + "(0, 'fim');";
}

// A long row is shaped in pieces; its characters sit where one layout of the whole line puts
// them, and every cluster start has its place (a piece never ends inside a cluster).
TEST_F(ViewFixture, LongLineCharactersSitWhereOneLayoutPutsThem) {
  struct Case {
    const char* name;
    std::string text;
  };
  std::string marks;  // "e" with a combining acute accent, and an emoji with a skin tone
  for (int i = 0; i < 700; ++i) marks += i % 2 ? "e\xcc\x81" : "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd";
  const std::vector<Case> cases = {
      {"tokens", long_insert(150)},
      {"one literal without spaces", "SELECT '" + std::string(3000, 'x') + "'"},
      {"clusters", "SELECT '" + marks + "'"},
  };
  show(true);
  for (const Case& c : cases) {
    view->model().set_text(c.text);
    paint();
    ASSERT_EQ(view->model().rows.size(), 1u) << c.name;
    const ShapedLine& shaped = view->model().shaped(0);
    const std::vector<std::size_t> starts = grapheme_starts(c.text);
    // One entry for each cluster plus one for the end of the line. A cluster split between two
    // pieces would add an entry.
    ASSERT_EQ(shaped.glyphs.size(), starts.size() + 1) << c.name;
    for (std::size_t i = 0; i < starts.size(); ++i)
      ASSERT_EQ(shaped.glyphs[i].index, starts[i]) << c.name << " cluster " << i;
    // That byte begins the combining accent in UTF-8 and occurs only in the clusters case, so just
    // that case stops here, after its indices are checked.
    if (c.text.find('\xcc') != std::string::npos) continue;  // no exact reference for emoji
    // ASCII: the whole line laid out at once in the editor's font is the reference.
    QFont font = view->font();
    font.setFamily(view->style().monospace_family);
    // The editor's size is in pixels and may be fractional, which Qt's integer pixel size cannot
    // hold, so it is converted to points: 12.5 pixels at 96 dpi is 9.375 points. The lower bound
    // of 1 keeps the division valid.
    font.setPointSizeF(editor_metrics(view->style().font_zoom_step).font_px * 72.0 /
                       std::max(1, view->logicalDpiY()));
    QTextLayout whole(QString::fromStdString(c.text), font);
    whole.beginLayout();
    QTextLine line = whole.createLine();
    // Far wider than the text, so the reference stays on a single line.
    line.setLineWidth(1e7);
    whole.endLayout();
    EXPECT_NEAR(shaped.width, line.naturalTextWidth(), 0.5) << c.name;
    // Checks every 97th character, enough to reach the many pieces of the line. The text is ASCII,
    // so byte offsets and Qt's character positions are the same number.
    for (std::size_t i = 0; i < c.text.size(); i += 97)
      EXPECT_NEAR(shaped.x_for_index(i), line.cursorToX(static_cast<int>(i)), 0.5)
          << c.name << " at " << i;
  }
}

// Typing in the middle of a long line, scrolled to there: the editor paints what a fresh
// editor of the same text and scroll paints (pieces left alone are reused, the edited one is
// shaped again).
TEST_F(ViewFixture, EditedLongLinePaintsAsAFreshEditor) {
  auto make = [&](TextInputView& v, const std::string& text, std::size_t caret) {
    v.model().multiline = true;
    v.model().highlight = HighlightMode::Sql;
    v.refresh();
    v.resize(600, 200);
    v.model().set_text(text);
    v.model().select_range(caret, caret);
    QImage first(v.viewport()->size(), QImage::Format_ARGB32);
    v.viewport()->render(&first);  // lays out and scrolls the caret into sight
    QImage img(v.viewport()->size(), QImage::Format_ARGB32);
    // The first pass may still move the scroll position, so the picture that counts comes from a
    // second pass.
    v.viewport()->render(&img);
    return img;
  };
  TextInputView edited(actions);
  std::string text = long_insert(400);
  std::size_t caret = text.find("(200,");
  make(edited, text, caret);
  // The first quote opens a literal that changes the colours after it and the second closes it
  // again, with plain characters typed before and between. Each is one byte, which is why the
  // caret moves by 1.
  for (const char* typed : {"x", "'", "9", "'"}) {
    edited.model().type_text(typed);
    caret += 1;
    QImage after(edited.viewport()->size(), QImage::Format_ARGB32);
    edited.viewport()->render(&after);
    edited.viewport()->render(&after);
    ASSERT_GT(edited.horizontalScrollBar()->value(), 4096);  // drawn piece by piece
    TextInputView fresh(actions);
    const QImage expected = make(fresh, edited.model().text.str(), caret);
    // The two editors reach this scroll position by different routes, one by following the edits
    // and one from the start of the line; their pictures are comparable only if it is the same.
    ASSERT_EQ(fresh.horizontalScrollBar()->value(), edited.horizontalScrollBar()->value());
    EXPECT_TRUE(after == expected) << "after typing " << typed;
  }
}

TEST_F(ViewFixture, TabInASingleLineFieldMovesFocusOn) {
  // Created after the first field in the same window, so it comes next in the tab order.
  auto* second = new TextInputView(actions, &window);
  window.layout()->addWidget(second);
  show(false);
  QTest::keyClick(view, Qt::Key_Tab);
  EXPECT_TRUE(second->hasFocus());
  EXPECT_EQ(events.back().kind, TextInputEvent::Kind::Blurred);
}

TEST_F(ViewFixture, WrappingLayoutSettles) {
  view->model().wrap = true;
  show(true);
  std::string text;
  for (int i = 0; i < 200; ++i) text += "palavra ";
  view->model().set_text(text);
  paint();
  std::size_t rows = view->model().rows.size();
  EXPECT_GT(rows, 1u);
  // A bar that came and went with the number of rows would change the wrapping width, and with it
  // the number of rows again. Keeping it always shown breaks that circle.
  EXPECT_EQ(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  paint();
  paint();
  EXPECT_EQ(view->model().rows.size(), rows);
  // The text has no line break, so every row after the first continues the same line, and each
  // starts exactly where the previous one ends, with no byte lost or repeated.
  for (std::size_t i = 1; i < view->model().rows.size(); ++i) {
    EXPECT_FALSE(view->model().rows[i].starts_line);
    EXPECT_EQ(view->model().rows[i].start,
              view->model().rows[i - 1].start + view->model().rows[i - 1].len);
  }
}

// Turning wrapping on in a long script shapes about the rows in sight, not every line wider
// than the editor; the counted cuts are the ones shaping gives, and moving by visual rows and
// scrolling to the caret still follow them.
TEST_F(ViewFixture, TurningWrapOnInALongScriptShapesOnlyTheRowsInSight) {
  view->model().highlight = HighlightMode::Sql;
  show(true);
  std::string text;
  constexpr int kLines = 20000;
  for (int i = 0; i < kLines; ++i) {
    // Every seventh line also ends in a long run without spaces, so the cuts include ones inside a
    // word as well as after a space.
    text +=
        "SELECT u.id, u.name, count(o.id) AS n FROM users u JOIN orders o ON o.user_id = "
        "u.id WHERE u.name LIKE 'a%' -- q" +
        std::to_string(i) +
        (i % 7 == 0 ? " xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
                      "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n"
                    : "\n");
  }
  view->model().set_text(text);
  // Painted unwrapped first, so that wrapping is turned on over an existing layout, which is the
  // case being measured.
  paint();
  view->model().wrap = true;
  view->refresh();
  paint();
  const TextInput& m = view->model();
  ASSERT_GT(m.rows.size(), 2u * kLines);
  // Read before the loop below, which asks for the shapes of rows far beyond those in sight.
  EXPECT_LT(view->shaped_row_count(), 200u);

  // The room left for text: the viewport less the left side (the gutter, or 24 pixels without line
  // numbers, as here) and 12 on the right.
  const int wrap = view->viewport()->width() - (m.line_numbers ? view->gutter() : 24) - 12;
  const std::string all = m.text.str();
  for (std::size_t r = 0; r + 1 < 400; ++r) {
    // A row followed by a new line ended because its line did, so its width says nothing about the
    // cut.
    if (m.rows[r + 1].starts_line) continue;
    const std::string row = all.substr(m.rows[r].start, m.rows[r].len);
    ASSERT_LE(m.shaped(r).width, wrap) << r;
    // The row is the longest that fits, or ends after its last space that does.
    const std::size_t next = m.rows[r + 1].start;
    // In a monospace font with ASCII text, the average width is the width of one character.
    const float one = m.shaped(r).width / static_cast<float>(row.size());
    if (row.back() != ' ') {
      EXPECT_GT(m.shaped(r).width + one, wrap) << r;
    } else {
      // How many more characters would have fitted: with 424 pixels of room, a row of 400 and
      // characters of 8, it is 3. A space among those next characters would have been a later
      // place to cut.
      const auto room =
          static_cast<std::size_t>((static_cast<float>(wrap) - m.shaped(r).width) / one);
      EXPECT_EQ(all.substr(next, room).find(' '), std::string::npos) << r;
    }
  }

  // Down from the middle of a wrapped line reaches its next visual row.
  const std::size_t line = all.find("-- q10000");
  const std::size_t r0 = m.row_of_offset(line);
  // Three characters in, so that Down and Up can be checked for keeping the column and not only
  // for changing rows.
  view->model().select_range(m.rows[r0].start + 3, m.rows[r0].start + 3);
  paint();
  QTest::keyClick(view, Qt::Key_Down);
  paint();
  EXPECT_EQ(m.row_of_offset(m.caret()), r0 + 1);
  EXPECT_EQ(m.caret(), m.rows[r0 + 1].start + 3);
  QTest::keyClick(view, Qt::Key_Up);
  paint();
  EXPECT_EQ(m.caret(), m.rows[r0].start + 3);
  const int lh = static_cast<int>(m.line_height);
  // Rows share one height, so a row's top is its index times that height. The two checks that
  // follow require the whole row, top and bottom, to lie in the scrolled viewport.
  const int top = static_cast<int>(r0) * lh;
  EXPECT_LE(view->verticalScrollBar()->value(), top);
  EXPECT_GE(view->verticalScrollBar()->value() + view->viewport()->height(), top + lh);
  EXPECT_LT(view->shaped_row_count(), 400u);
}

TEST_F(ViewFixture, FindAndReplaceCountsInTheEditor) {
  show(true);
  QTest::keyClicks(view, "a A a");
  EXPECT_EQ(find_matches(view->model().text, "a", false).size(), 3u);
  EXPECT_EQ(find_matches(view->model().text, "a", true).size(), 2u);
  view->model().select_range(0, 0);
  // Matching case, the matches are at 0 and 4. From the start, the first call takes 0 to 1 and the
  // second 4 to 5, passing over the capital at 2.
  select_match(view->model(), "a", true, 1);
  select_match(view->model(), "a", true, 1);
  EXPECT_EQ(view->model().selection, (ByteRange{4, 5}));
  EXPECT_EQ(replace_all_matches(view->model(), "a", "xy", false),
            "3 ocorrências substituídas (Ctrl+Z desfaz)");
  EXPECT_EQ(view->model().text, "xy xy xy");
  // All three replacements come back with one undo, as the message promises the user.
  QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(view->model().text, "a A a");
}

// Short rows of printable ASCII, comments drawn italic among them: every character starts
// exactly where the row's own layout puts it.
TEST_F(ViewFixture, AsciiRowCharactersSitWhereTheirLayoutPutsThem) {
  const std::vector<std::string> rows = {
      "SELECT u.id, count(*) FROM users u WHERE u.name LIKE 'a%'",
      "GROUP BY u.id -- q12 comentario",
      "/* bloco */ x~!@#$^&|\\[]{}<>?",
      "    indented  with   spaces   ",
  };
  view->model().highlight = HighlightMode::Sql;
  show(true);
  QFont font = view->font();
  font.setFamily(view->style().monospace_family);
  font.setPointSizeF(editor_metrics(view->style().font_zoom_step).font_px * 72.0 /
                     std::max(1, view->logicalDpiY()));
  for (const std::string& text : rows) {
    view->model().set_text(text);
    paint();
    ASSERT_EQ(view->model().rows.size(), 1u) << text;
    const ShapedLine& shaped = view->model().shaped(0);
    // The reference: the row laid out at once, comments in italic as the editor draws them.
    QTextLayout whole(QString::fromStdString(text), font);
    QList<QTextLayout::FormatRange> formats;
    for (std::size_t at : {text.find("--"), text.find("/*")}) {
      if (at == std::string::npos) continue;
      QTextLayout::FormatRange italic;
      italic.start = static_cast<int>(at);
      // A line comment runs to the end of the row, a block comment to just past its closing mark.
      // In the second row the dashes are at 14 of 31 characters, giving 17; in the third the
      // closing mark is at 9, giving 11.
      italic.length = static_cast<int>(
          text.find("*/") == std::string::npos ? text.size() - at : text.find("*/") + 2 - at);
      italic.format.setFontItalic(true);
      formats.append(italic);
    }
    whole.setFormats(formats);
    whole.beginLayout();
    QTextLine line = whole.createLine();
    line.setLineWidth(1e7);
    whole.endLayout();
    ASSERT_EQ(shaped.glyphs.size(), text.size() + 1) << text;
    // Includes the position after the last character, so the row's full width is compared too.
    for (std::size_t i = 0; i <= text.size(); ++i)
      EXPECT_FLOAT_EQ(shaped.x_for_index(i), static_cast<float>(line.cursorToX(static_cast<int>(i))))
          << text << " at " << i;
  }
}

// What the editor and its list keep drawn (line numbers, the list's footer, badges and
// details) follows a change of look: a restyled editor paints as one styled so from the start.
TEST_F(ViewFixture, RestyledGutterAndListPaintAsFreshOnes) {
  auto tables = std::make_shared<const std::vector<db::CompletionTable>>(
      std::vector<db::CompletionTable>{{"users", {{"id", "INTEGER"}}, false}});
  TextInputStyle other;
  other.text_muted = QColor(0xd0, 0x40, 0x40);
  other.text_secondary = QColor(0x40, 0xd0, 0x40);
  other.border = QColor(0x40, 0x40, 0xd0);
  other.bg_surface = QColor(0x30, 0x30, 0x30);
  other.tone_violet = QColor(0xff, 0xff, 0x00);
  auto shoot = [&](bool restyle) {
    QWidget window;
    window.resize(500, 300);
    auto* layout = new QVBoxLayout(&window);
    auto* v = new TextInputView(actions, &window);
    layout->addWidget(v);
    v->model().multiline = true;
    v->model().line_numbers = true;
    v->model().highlight = HighlightMode::Sql;
    v->model().completion_provider =
        sql_completion_provider({tables, nullptr, db::DbKind::Sqlite, nullptr, nullptr});
    // The reference has its style before anything is drawn; the other gets it only after the
    // gutter and the list have been painted once with the default look.
    if (!restyle) v->set_style(other);
    v->refresh();
    EXPECT_TRUE(::tavoln::test::show_active(&window));
    v->setFocus();
    v->model().set_text("select 1;\nselect 2;\n");
    // The text ends with a break, so the typed word goes on an empty third line.
    v->model().select_range(v->model().text.size(), v->model().text.size());
    QTest::keyClicks(v, "SEL");
    v->viewport()->repaint();
    QApplication::processEvents();
    if (restyle) {
      v->set_style(other);
      // Both paths type this last letter, so the two editors end with the same text and the same
      // list, and only the moment of styling differs.
      QTest::keyClicks(v, "E");
    } else {
      QTest::keyClicks(v, "E");
    }
    v->viewport()->repaint();
    QApplication::processEvents();
    EXPECT_TRUE(v->completion_popup_view() && v->completion_popup_view()->isVisible());
    QImage gutter(v->viewport()->size(), QImage::Format_ARGB32);
    v->viewport()->render(&gutter);
    QImage list;
    if (auto* popup = v->completion_popup_view()) list = popup->grab().toImage();
    // Only the gutter's columns are kept from the editor's picture; the list is compared as a
    // picture of its own.
    return std::pair{gutter.copy(0, 0, v->gutter(), gutter.height()), list};
  };
  const auto [restyled_gutter, restyled_list] = shoot(true);
  const auto [fresh_gutter, fresh_list] = shoot(false);
  EXPECT_EQ(restyled_gutter, fresh_gutter);
  EXPECT_EQ(restyled_list, fresh_list);
  // Two missing lists would compare as equal, so this makes sure there was a picture to compare.
  EXPECT_FALSE(fresh_list.isNull());
}

TEST(TextInputStyleFromPalette, SlotsByNumber) {
  std::array<QColor, 44> palette;
  // Each colour carries its slot number in the red channel, so reading red back from a style field
  // tells which slot it was filled from.
  for (int i = 0; i < 44; ++i) palette[static_cast<std::size_t>(i)] = QColor(i, 0, 0);
  auto s = text_input_style_from_palette(palette, true, "", 3);
  EXPECT_EQ(s.bg_input.red(), 3);
  EXPECT_EQ(s.accent_selection.red(), 17);
  EXPECT_EQ(s.tone_grey.red(), 43);
  EXPECT_EQ(s.monospace_family, "Consolas");
  EXPECT_TRUE(s.light_theme);
}

TEST(EditorMetrics, ZoomTable) {
  EXPECT_DOUBLE_EQ(editor_metrics(0).font_px, 12.5);
  EXPECT_EQ(editor_metrics(0).line_height, 20);
  EXPECT_DOUBLE_EQ(editor_metrics(-4).font_px, 8.375);
  EXPECT_EQ(editor_metrics(-4).line_height, 13);
  EXPECT_EQ(editor_metrics(8).line_height, 100);
  EXPECT_EQ(editor_metrics(12).line_height, 100);
  // Steps beyond the range keep the line height of its ends: 12 gives the same 100 as 8, and -9
  // the same as -6.
  EXPECT_EQ(editor_metrics(-9).line_height, editor_metrics(-6).line_height);
}

}  // namespace
}  // namespace tavoln::ui
