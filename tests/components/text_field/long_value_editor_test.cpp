// Long value editor: footer texts, minifying, what applying records, the option lists, the
// paste rule and the backdrop press that asks before discarding.
#include "components/text_field/long_value_editor.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include "components/kit_fixture.h"
#include "components/menu/menu.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/modal.h"
#include "components/ui/style.h"

namespace tavoln::ui {
namespace {

// Tests the editor for one long value, from its text helpers to the modal shown over a window. The
// helpers are called directly, while the fixture opens an editor and records what it signals:
// finished with the new text or nothing, cancelled, and notices. Tests then act through method
// calls, real key and mouse events or named actions, and compare those records with the editor's
// state. The records build up over a test, so one that opens several editors checks running
// totals.
TEST(LongValueTexts, CharacterCount) {
  EXPECT_EQ(character_count_text(""), "0 caracteres");
  // "é" is two bytes in UTF-8 but counts as one character, which also selects the singular form.
  EXPECT_EQ(character_count_text("é"), "1 caractere");
  EXPECT_EQ(character_count_text("ab"), "2 caracteres");
}

TEST(LongValueTexts, Minify) {
  // In plain text a whole run of spaces and line breaks shrinks to one space. In markup the breaks
  // between tags go away completely, but the space inside "primeiro item" stays.
  EXPECT_EQ(minify_long_value("um \n\n dois", TextSyntax::Plain), "um dois");
  EXPECT_EQ(minify_long_value("<ul>\n  <li>primeiro item</li>\n  <li>segundo</li>\n</ul>",
                              TextSyntax::Markup),
            "<ul><li>primeiro item</li><li>segundo</li></ul>");
  EXPECT_EQ(minify_long_value("{ \"a\" : [1, 2] }", TextSyntax::Json), "{\"a\":[1,2]}");
}

TEST(LongValueTexts, FormattingJsonAloneRecordsNothing) {
  // The same pair of texts is unchanged as JSON and changed as plain text, because only JSON mode
  // looks past the layout. A different value, 2 instead of 1, counts in either mode.
  EXPECT_FALSE(long_edit_changed("{\"a\":1}", "{\n  \"a\": 1\n}", TextSyntax::Json));
  EXPECT_TRUE(long_edit_changed("{\"a\":1}", "{\n  \"a\": 2\n}", TextSyntax::Json));
  EXPECT_TRUE(long_edit_changed("{\"a\":1}", "{\n  \"a\": 1\n}", TextSyntax::Plain));
  EXPECT_FALSE(long_edit_changed("x", "x", TextSyntax::Plain));
}

// Each open() adds another editor on the same window and feeds the same three records, so expected
// counts include what earlier editors in the test reported.
class LongEditorTest : public test::KitTest {
 protected:
  // The window is made active first because key events and focus depend on it. The connected
  // lambdas write into this fixture, so it has to outlive the editor. The commit action is fixed
  // to the grid's; a test that needs another owner calls LongValueEditor::open itself.
  LongValueEditor* open(std::string text, std::string type = "text") {
    window_->show();
    window_->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    auto* e = LongValueEditor::open(window_.get(), std::move(text), "descricao", std::move(type),
                                    "data_grid::CommitLongEdit");
    QObject::connect(e, &LongValueEditor::finished,
                     [this](std::optional<std::string> t) { finished_.push_back(t); });
    QObject::connect(e, &LongValueEditor::cancelled, [this] { ++cancelled_; });
    QObject::connect(e, &LongValueEditor::notice,
                     [this](QString n) { notices_.push_back(n.toStdString()); });
    return e;
  }
  // Hidden frames are passed over, so a test that opens a second editor gets the one on screen.
  // Returns null when no frame is visible.
  ModalFrame* frame() {
    for (ModalFrame* f : window_->findChildren<ModalFrame*>())
      if (f->isVisible()) return f;
    return nullptr;
  }
  static TextInputView* edit(LongValueEditor* e) { return e->input()->view(); }
  // An empty selection places the caret, so the next paste inserts at that offset and replaces
  // nothing.
  static void caret_at(LongValueEditor* e, std::size_t at) {
    edit(e)->model().select_range(at, at);
  }

  // One entry for each finished signal; nullopt means the editor was applied without a real
  // change.
  std::vector<std::optional<std::string>> finished_;
  std::vector<std::string> notices_;
  int cancelled_ = 0;
};

// A long value's scroll bar and editor are the theme's, not the desktop's bright bar on grey.
TEST_F(LongEditorTest, LongTextScrollBarAndBackgroundFollowTheTheme) {
  // Style and palette belong to the whole application, so both are saved here and put back at the
  // end for the tests that run after this one.
  const QPalette saved_palette = QApplication::palette();
  const QString saved_style = QApplication::style()->name();
  std::string text;
  // 300 lines are far taller than the view, which is what makes the scroll bar appear.
  for (int i = 0; i < 300; ++i) text += "linha " + std::to_string(i) + "\n";
  for (bool light : {false, true}) {
    set_light(light);
    apply_stock_look();
    LongValueEditor* e = open(text);
    QApplication::processEvents();
    QScrollBar* bar = edit(e)->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    QImage bar_image = bar->grab().toImage();
    // Taken from the middle of the bar and 30 pixels above its bottom, clear of the handle while
    // the view is scrolled to the top.
    const QColor groove = bar_image.pixelColor(bar_image.width() / 2, bar_image.height() - 30);
    const QColor input = color(ThemeRole::SunkenSurface);
    // The groove only has to be near the input's lightness, within 40 on a scale of 0 to 255,
    // whereas the empty background below must match the theme colour exactly.
    EXPECT_LT(std::abs(groove.lightness() - input.lightness()), 40)
        << light << " " << groove.name().toStdString();
    QImage view = edit(e)->viewport()->grab().toImage();
    EXPECT_EQ(view.pixelColor(view.width() - 10, view.height() - 5), input) << light;
    // The editor is cancelled and pending events are run before the next theme opens its own.
    e->cancel();
    QApplication::processEvents();
  }
  QApplication::setStyle(QStyleFactory::create(saved_style));
  QApplication::setPalette(saved_palette);
}

TEST_F(LongEditorTest, HeaderAndFooterTexts) {
  LongValueEditor* e = open("{\"a\": [1, 2]}", "");
  EXPECT_EQ(e->syntax(), TextSyntax::Json);
  // JSON is laid out on opening, while initial_text() keeps the value as it was given. With no
  // type passed, the mode came from the text alone and the header says "sem tipo".
  EXPECT_EQ(e->text(), "{\n  \"a\": [\n    1,\n    2\n  ]\n}");
  EXPECT_EQ(e->initial_text(), "{\"a\": [1, 2]}");
  EXPECT_EQ(e->findChild<QLabel*>("long-editor-column")->text(), "descricao · sem tipo");
  e->input()->replace_all("{ \"a\": ");
  // Columns count from 1, so column 7 is the space right after the colon, where the value is
  // missing.
  EXPECT_EQ(
      e->footer_text(),
      QString::fromUtf8("JSON inválido: o texto acaba no meio de um valor (linha 1, coluna 7)"));
  // Text made only of whitespace is not reported as invalid JSON, even in JSON mode; the footer
  // falls back to counting its 4 characters.
  e->input()->replace_all("  \n ");
  EXPECT_EQ(e->footer_text(), "4 caracteres");
}

TEST_F(LongEditorTest, FormatOnlyOutsideTextModeAndListsSwapOnOneClick) {
  LongValueEditor* e = open("linha 1\nlinha 2");
  EXPECT_EQ(e->syntax(), TextSyntax::Plain);
  e->open_options_list();
  auto* options = e->findChild<MenuPanel*>("editor-settings");
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->items().size(), 2u) << "no \"Formatar texto\" in Texto mode";
  // A press on the mode trigger closes the options list and its click opens the mode list.
  QWidget* trigger = e->findChild<QWidget*>("editor-mode-trigger");
  QTest::mouseClick(trigger, Qt::LeftButton);
  EXPECT_FALSE(e->options_menu_open());
  EXPECT_TRUE(e->mode_menu_open());
  auto* modes = e->findChild<MenuPanel*>("editor-mode-list");
  // Rows count from 0, so this clicks the third mode, Markup. One click both picks the mode and
  // closes the list.
  QTest::mouseClick(modes, Qt::LeftButton, {}, modes->row_rect(2).center());
  EXPECT_EQ(e->syntax(), TextSyntax::Markup);
  EXPECT_FALSE(e->mode_menu_open());
  e->open_options_list();
  // Outside plain text the options gain a third item, the formatting one.
  EXPECT_EQ(e->findChild<MenuPanel*>("editor-settings")->items().size(), 3u);
}

TEST_F(LongEditorTest, ApplyRecordsOnlyRealChanges) {
  LongValueEditor* e = open("{\"a\":1}", "jsonb");
  // Formatting changes the characters in the editor but not the JSON value, so applying reports
  // nullopt instead of the newly laid out text.
  e->format_text();
  e->apply();
  ASSERT_EQ(finished_.size(), 1u);
  EXPECT_EQ(finished_[0], std::nullopt);
  LongValueEditor* f = open("{\"a\":1}", "jsonb");
  f->input()->replace_all("{\"a\":2}");
  // Goes through the action registry from the focused kind of widget, the text view, and not
  // through apply(), so the route a keystroke takes is covered too.
  env_.actions().trigger(f->input()->view(), "data_grid::CommitLongEdit");
  ASSERT_EQ(finished_.size(), 2u);
  EXPECT_EQ(finished_[1], "{\"a\":2}");
}

// The owner names the action that commits: its keystroke (Ctrl+Enter in the editor, for the
// grid's action) applies, and no other owner's action does.
TEST_F(LongEditorTest, CommitKeyIsTheOwnersAction) {
  LongValueEditor* e = open("antes");
  e->input()->replace_all("depois");
  // The return value tells whether the action was handled. Another owner's action must be refused
  // and must leave the records empty.
  EXPECT_FALSE(env_.actions().trigger(edit(e), "query_view::CommitEdit"));
  EXPECT_TRUE(finished_.empty());
  EXPECT_TRUE(env_.actions().dispatch(edit(e), QKeySequence(Qt::CTRL | Qt::Key_Return)));
  ASSERT_EQ(finished_.size(), 1u);
  EXPECT_EQ(finished_[0], "depois");

  // Opened without the fixture's helper to name a different commit action, so it needs a listener
  // of its own. The two triggers below mirror the ones above: the grid's action is now the one
  // refused.
  auto* other =
      LongValueEditor::open(window_.get(), "antes", "descricao", "text", "query_view::CommitEdit");
  std::vector<std::optional<std::string>> applied;
  QObject::connect(other, &LongValueEditor::finished,
                   [&](std::optional<std::string> t) { applied.push_back(t); });
  other->input()->replace_all("outro");
  EXPECT_FALSE(env_.actions().trigger(other->input()->view(), "data_grid::CommitLongEdit"));
  EXPECT_TRUE(env_.actions().trigger(other->input()->view(), "query_view::CommitEdit"));
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0], "outro");
}

TEST_F(LongEditorTest, BackdropAsksBeforeDiscardingAChangedText) {
  LongValueEditor* e = open("original");
  QPointer<LongValueEditor> alive(e);
  // The point (5, 5) is in the corner of the frame, on the backdrop and outside the editor's box.
  QTest::mousePress(frame(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(cancelled_, 1) << "nothing changed: the press cancels";

  e = open("original");
  alive = e;
  e->input()->replace_all("alterado");
  QTest::mousePress(frame(), Qt::LeftButton, {}, QPoint(5, 5));
  // The count stays at 1 because a press over changed text only raises the question.
  EXPECT_EQ(cancelled_, 1);
  EXPECT_TRUE(e->confirming_discard());
  QTest::mouseClick(e->findChild<QWidget*>("long-keep-editing"), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_FALSE(e->confirming_discard());
  EXPECT_EQ(e->text(), "alterado");
  // Choosing to keep editing is not remembered: the same press asks again, and this time
  // discarding raises the count to 2.
  QTest::mousePress(frame(), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseClick(e->findChild<QWidget*>("long-discard"), Qt::LeftButton);
  EXPECT_EQ(cancelled_, 2);

  e = open("original");
  e->input()->replace_all("alterado");
  QTest::keyClick(edit(e), Qt::Key_Escape);
  EXPECT_EQ(cancelled_, 3) << "Escape cancels without asking";
}

TEST_F(LongEditorTest, PasteSwitchesModeByTheRule) {
  LongValueEditor* e = open("{");
  EXPECT_EQ(e->syntax(), TextSyntax::Plain);
  // Alone, the "{" is not JSON. Pasted after it, this completes {"a": 1}, so the rule has to judge
  // the resulting text and not just the clipboard.
  QGuiApplication::clipboard()->setText("\"a\": 1}");
  edit(e)->setFocus();
  caret_at(e, e->text().size());
  QTest::keyClick(edit(e), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(e->syntax(), TextSyntax::Json) << "a partial paste that makes the whole text JSON";
  EXPECT_EQ(notices_.back(), "Conteúdo colado reconhecido como JSON");
  QGuiApplication::clipboard()->setText("palavras soltas");
  caret_at(e, 0);
  QTest::keyClick(edit(e), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(e->syntax(), TextSyntax::Json) << "a partial paste into JSON does not switch";
  // With everything selected the paste replaces the whole text, so nothing of the JSON is left to
  // hold the mode.
  edit(e)->model().select_range(0, e->text().size());
  QTest::keyClick(edit(e), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(e->syntax(), TextSyntax::Plain) << "words over the whole text switch back";
}

TEST_F(LongEditorTest, JsonNestedPastTheLimitOpensAsPlainText) {
  // PostgreSQL keeps jsonb far deeper than the JSON reader goes.
  const std::string deep = std::string(3000, '[') + std::string(3000, ']');
  // The "jsonb" type would normally mean JSON mode, but 3000 levels are well past the reader's
  // 128, so the editor opens it as plain text and leaves it untouched.
  LongValueEditor* e = open(deep, "jsonb");
  EXPECT_EQ(e->syntax(), TextSyntax::Plain);
  ASSERT_EQ(e->text().size(), deep.size());
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of 6000 characters.
  EXPECT_TRUE(e->text() == deep);
  e->set_syntax(TextSyntax::Json);  // asked for by hand: still not laid out
  EXPECT_TRUE(e->text() == deep);
  e->format_text();
  EXPECT_TRUE(e->text() == deep);
}

TEST_F(LongEditorTest, CopyKeepsTheEditorOpen) {
  LongValueEditor* e = open("valor longo");
  e->copy_text();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "valor longo");
  EXPECT_EQ(notices_.back(), "Texto copiado");
  EXPECT_TRUE(e->isVisible());
  // Wrapping starts switched on, so one toggle turns it off.
  e->toggle_wrap();
  EXPECT_FALSE(e->wrap());
}

TEST_F(LongEditorTest, Picture) {
  window_->resize(1000, 700);
  LongValueEditor* e = open("{\"id\": 7, \"nome\": \"Ação\", \"tags\": [\"a\", \"b\"]}", "jsonb");
  e->open_options_list();
  QApplication::processEvents();
  snapshot(window_.get(), "long_value_editor", [&](const QImage&) {
    // The options list is open over the editor, inside the window, and the text is the cell's.
    EXPECT_TRUE(e->options_menu_open());
    auto* list = window_->findChild<MenuPanel*>();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    // The list's box is in the panel's own coordinates, so its corner is mapped to the window
    // before checking that it fits inside.
    EXPECT_TRUE(window_->rect().contains(
        QRect(list->mapTo(window_.get(), list->box().topLeft()), list->box().size())));
    // JSON is shown laid out, one member a line.
    EXPECT_EQ(
        e->text(),
        "{\n  \"id\": 7,\n  \"nome\": \"Ação\",\n  \"tags\": [\n    \"a\",\n    \"b\"\n  ]\n}");
  });
}

}  // namespace
}  // namespace tavoln::ui
