// The data dialogs' blocks: colours by role in both themes, the section title, the notice,
// the option row and the delimiter chips, with their pictures.
#include "components/ui/dialog_blocks.h"

#include <gtest/gtest.h>

#include <cmath>

#include <memory>
#include <optional>

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "components/kit_fixture.h"
#include "components/ui/button.h"
#include "components/ui/style.h"
#include "support/shown.h"

namespace tavoln::ui {
namespace {

using test::KitTest;

// A press and release where a real pointer would land: on the innermost widget under `at`
// (texts that take no clicks let it through to their row).
void click_at(QWidget* root, QPoint at) {
  // childAt() passes over hidden children, so the root has to be shown before this is called. It
  // gives null where no child lies under the point, and then the root itself takes the click.
  QWidget* target = root->childAt(at);
  if (!target) target = root;
  // The point is given in the root's coordinates and has to be turned into the target's: the
  // middle of an option's box, mapped out to the option by the caller, comes back here as (8, 8).
  QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(root, at));
}

// Splits a 0xRRGGBB number into its channels: 0x6D87FB gives 109, 135 and 251. Red needs no mask
// as long as nothing is set above its eight bits.
QColor hex(unsigned rgb, double alpha = 1.0) {
  QColor c(static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xFF),
           static_cast<int>(rgb & 0xFF));
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

TEST_F(KitTest, DialogColoursAreTheProgramsInBothThemes) {
  // The palette roles the dialogs paint with, in each theme. Text colours that the program's
  // palette raised to keep 4.5:1 over the panel stay raised.
  struct Case {
    ThemeRole role;
    // The colour wanted in each theme. The loop lets the palette stray from it in two ways only,
    // one for tints and one for opaque colours.
    QColor dark, light;
  } cases[] = {
      {ThemeRole::Surface, hex(0x15161B), hex(0xFBFBFC)},
      {ThemeRole::SunkenSurface, hex(0x111217), hex(0xFFFFFF)},
      {ThemeRole::HoverOverlay, hex(0xFFFFFF, 0.05), hex(0x000000, 0.045)},
      {ThemeRole::PressedOverlay, hex(0xFFFFFF, 0.08), hex(0x000000, 0.075)},
      {ThemeRole::Border, hex(0x23252C), hex(0xE2E4EA)},
      {ThemeRole::StrongBorder, hex(0x30323B), hex(0xD0D3DB)},
      {ThemeRole::Text, hex(0xE4E5EA), hex(0x1B1D23)},
      {ThemeRole::SecondaryText, hex(0x9A9CA7), hex(0x50545F)},
      {ThemeRole::MutedText, hex(0x666975), hex(0x868B97)},
      {ThemeRole::TextOnAccent, hex(0xFFFFFF), hex(0xFFFFFF)},
      {ThemeRole::Accent, hex(0x6D87FB), hex(0x4D68EB)},
      {ThemeRole::AccentVariant, hex(0x8198FF), hex(0x3E58D6)},
      {ThemeRole::AccentSoft, hex(0x6D87FB, 0.16), hex(0x4D68EB, 0.12)},
      {ThemeRole::Success, hex(0x4FD18B), hex(0x1D955A)},
      {ThemeRole::SuccessSoft, hex(0x4FD18B, 0.1), hex(0x1D955A, 0.1)},
      {ThemeRole::Warning, hex(0xF2B84B), hex(0xB57513)},
      {ThemeRole::WarningSoft, hex(0xF2B84B, 0.16), hex(0xF2B84B, 0.24)},
      {ThemeRole::Danger, hex(0xF2706B), hex(0xD4433B)},
      {ThemeRole::DangerSoft, hex(0xF2706B, 0.12), hex(0xD4433B, 0.09)},
      {ThemeRole::DangerMedium, hex(0xF2706B, 0.35), hex(0xD4433B, 0.35)},
      {ThemeRole::HueViolet, hex(0xC49BFF), hex(0x8338E6)},
  };
  for (bool light : {false, true}) {
    // color() answers for the theme in force, so the theme is set before the panel and the roles
    // are read.
    set_light(light);
    const QColor panel = color(ThemeRole::Surface);
    for (const Case& c : cases) {
      const QColor want = light ? c.light : c.dark;
      const QColor got = color(c.role);
      SCOPED_TRACE(testing::Message() << "role " << static_cast<int>(c.role) << " light " << light
                                      << " got " << got.name(QColor::HexArgb).toStdString());
      // Alpha is compared apart from the colour and with some slack: kept in eight bits, 0.16
      // becomes 41/255, about 0.1608, which passes, while 0.12 in its place would not. It holds
      // for colours that stray from the table too.
      EXPECT_NEAR(got.alphaF(), want.alphaF(), 0.005);
      // A match ends the case; the checks below judge only colours that differ from the table.
      if (same_colour(got, want, 0)) continue;
      // A tint has no contrast of its own to measure, as it is seen mixed with what lies under it,
      // so it is judged by where its colour comes from instead.
      if (want.alphaF() < 1.0) {
        // A tint differs only with its colour: it is that colour of the palette, see-through.
        bool of_a_colour = false;
        // Looks through the live palette, not the table's values, for an opaque role with the
        // tint's colour. So when Accent is raised, AccentSoft has to follow the raised one;
        // keeping the colour of the old accent would fail unless another opaque role had it.
        for (const Case& base : cases)
          of_a_colour = of_a_colour || (color(base.role).alphaF() == 1.0f &&
                                        same_colour(color(base.role), got, 0));
        EXPECT_TRUE(of_a_colour);
        continue;
      }
      // An opaque text or status colour differs only to read better on the panel.
      EXPECT_GE(contrast_ratio(got, panel), 4.5);
      // Reaching 4.5:1 is not enough, the change must not lose contrast either: where the table's
      // colour has 6:1, one with 5:1 fails. A differing Surface fails already at the floor, since
      // against itself it has 1:1.
      EXPECT_GE(contrast_ratio(got, panel), contrast_ratio(want, panel));
    }
  }
}

TEST_F(KitTest, SectionTitleIsUpperCasedLetterByLetter) {
  struct Case {
    const char* title;
    const char* shown;
  } cases[] = {{"Formato", "FORMATO"},
               {"Pasta de destino", "PASTA DE DESTINO"},
               {"Opções do CSV", "OPÇÕES DO CSV"},
               {"Configuração", "CONFIGURAÇÃO"}};
  for (const Case& c : cases) {
    // The section is made without a parent, so the test owns it and frees it at the end of each
    // round.
    std::unique_ptr<DialogSection> s(dialog_section_title(QString::fromUtf8(c.title)));
    // Compared as UTF-8 bytes, so an accented letter left in lower case, such as the ç of
    // Configuração, fails as surely as a plain one.
    EXPECT_EQ(s->title_label()->text().toStdString(), c.shown);
    EXPECT_EQ(s->title_label()->font().pixelSize(), 11);
  }
}

TEST_F(KitTest, SectionHoldsItsExtraOnTheRightAndControlsBelow) {
  auto* extra = new QLabel(QStringLiteral("3 tabelas"));
  auto* section = dialog_section_title(QStringLiteral("Tabelas no arquivo"), extra);
  auto* control = new QWidget;
  control->setFixedHeight(30);
  section->add(control);
  // From here the window owns the section, and with it the extra and the control it holds.
  section->setParent(window_.get());
  section->setGeometry(10, 10, 400, section->sizeHint().height());
  // Positions are final only once the window is shown and the layouts have run; read earlier, the
  // two checks below would see places not yet set.
  ASSERT_TRUE(tavoln::test::show_exposed(window_.get()));
  // The point one past the extra's right edge lands on the section's full width of 400, so no
  // margin is left on the right.
  EXPECT_EQ(extra->mapTo(section, QPoint(extra->width(), 0)).x(), 400);
  EXPECT_EQ(control->mapTo(section, QPoint(0, 0)).y(), 28);  // header 20, gap 8
}

// A title holding line breaks or tabs (a file name may) stays one line: each control character
// is drawn as its symbol, and the line keeps one line's height.
TEST_F(KitTest, ElidedTextStaysOneLineWhateverItHolds) {
  struct Case {
    QString text;
    QString shown;
  } cases[] = {
      {QStringLiteral("Importar \"vendas.csv\""), QStringLiteral("Importar \"vendas.csv\"")},
      {QStringLiteral("Importar \"a\nb.csv\""), QString::fromUtf8("Importar \"a\u240Ab.csv\"")},
      {QStringLiteral("a\r\n\tb\x7f"), QString::fromUtf8("a\u240D\u240A\u2409b\u2421")},
  };
  auto* line = new ElidedText({}, ThemeRole::Text, ui_font(15, QFont::DemiBold), window_.get());
  // Taken while the text is still empty, so an empty line already has the height of a written one,
  // and each text below must keep it.
  const int one_line = line->sizeHint().height();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    line->set_text(c.text);
    EXPECT_EQ(line->text(), c.text);  // the text itself is kept
    // One symbol for each control character, with nothing merged: the third text has six
    // characters and is shown as six, CR and LF each with its own.
    EXPECT_EQ(line->shown(), c.shown);
    EXPECT_EQ(line->sizeHint().height(), one_line);
    // Given exactly the width it asks for, the line must not be cut. That holds only if the hint
    // measures the text as shown, with its symbols, and not the raw one.
    line->setGeometry(0, 0, line->sizeHint().width(), one_line);
    EXPECT_FALSE(line->elided());
  }
}

// The kept size and cut line follow a new text, a new font and a new width.
TEST_F(KitTest, ElidedTextMeasuresAgainAfterEachChange) {
  auto* line = new ElidedText(QStringLiteral("curto"), ThemeRole::Text, ui_font(12), window_.get());
  const int short_width = line->sizeHint().width();
  line->set_text(QStringLiteral("um texto bem mais comprido"));
  const int long_width = line->sizeHint().width();
  EXPECT_GT(long_width, short_width);
  line->setFont(ui_font(24));
  // A new font has to drop the kept size as a new text does; otherwise the hint would still be the
  // one measured at 12 px.
  EXPECT_GT(line->sizeHint().width(), long_width);
  // The width is rounded up: a text 100.2 px wide asks for 101, since 100 would leave it cut at
  // its own preferred size.
  EXPECT_EQ(line->sizeHint().width(),
            int(std::ceil(QFontMetricsF(line->font()).horizontalAdvance(line->text()))));
  line->setGeometry(0, 0, line->sizeHint().width(), line->sizeHint().height());
  ASSERT_TRUE(tavoln::test::show_exposed(window_.get()));
  EXPECT_FALSE(line->elided());
  // Painting the whole line first gives the widget something to keep, so the picture taken after
  // the resize can tell whether it was drawn anew.
  const QImage whole = line->grab().toImage();
  line->resize(line->sizeHint().width() / 2, line->sizeHint().height());
  EXPECT_TRUE(line->elided());
  // Drawn again for the narrower width: the cut line, not the whole one clipped.
  QImage cut = line->grab().toImage();
  // The whole picture is trimmed to the narrower size before comparing, so the two can differ only
  // in their pixels. A line that was merely clipped would equal its own left part.
  EXPECT_NE(cut, whole.copy(0, 0, cut.width(), cut.height()));
}

TEST_F(KitTest, NoticeWrapsWithinItsWidthAndTakesTheLookOfItsKind) {
  const QString long_text = QString::fromUtf8(
      "Já existe uma tabela chamada \"clientes\". Escolha \"Tabela existente\" para acrescentar "
      "as linhas nela. Esta frase continua para ocupar várias linhas dentro da caixa.");
  auto* column = new QWidget(window_.get());
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  // The second argument picks the kind: false gives the warning's colours, true the error's.
  NoticeBox* warning = notice_box(QStringLiteral("Importação cancelada"), false);
  NoticeBox* error = notice_box(long_text, true);
  layout->addWidget(warning);
  layout->addWidget(error);
  // The stretch takes the spare height, so both boxes keep the height of their text and the foot
  // of the column stays bare for the background pixel read below.
  layout->addStretch(1);
  column->setGeometry(0, 0, 320, 400);
  ASSERT_TRUE(tavoln::test::show_exposed(window_.get()));
  // Runs the layout now, so the sizes read next belong to the 320 px column.
  layout->activate();
  EXPECT_EQ(error->width(), 320);  // never wider than its room
  // Taller than three lines of its font: the long text was wrapped and not cut to one line.
  EXPECT_GT(error->height(), 3 * QFontMetrics(error->label()->font()).height());
  snapshot(column, "dialog-notice", [&](const QImage& image) {
    KitTest::expect_labels_whole(column);
    EXPECT_TRUE(same_colour(warning->fill_color(), role(ThemeRole::WarningSoft)));
    EXPECT_TRUE(same_colour(error->border_color(), role(ThemeRole::DangerMedium)));
    // This point has to fall under the error box and still inside the column's 400 px. A notice
    // made much taller, or a lower column, would move it onto a box or off the picture.
    const QColor base = image.pixelColor(2, warning->height() + 300);  // the window below
    // Read 6 px in from the top right corner, on the fill. The fill is see-through, so what is
    // expected is the soft colour laid over the window pixel just read, not the role's colour
    // alone.
    const QColor inside = pixel(image, column, error, QPoint(error->width() - 6, 6));
    EXPECT_TRUE(same_colour(
        inside, blend(role(ThemeRole::DangerSoft), base, role(ThemeRole::DangerSoft).alphaF())))
        << inside.name().toStdString();
  });
}

TEST_F(KitTest, OptionFlipsOnceWhereverItIsClicked) {
  int flips = 0;
  // The callback only counts and never sets the box, so the option is in the same state for each
  // of the clicks below.
  OptionCheckbox* option =
      option_checkbox(QStringLiteral("delete-on-error"), false, QStringLiteral("Apagar"),
                      QStringLiteral("Apaga o arquivo incompleto"), [&] { ++flips; });
  option->setParent(window_.get());
  option->setGeometry(10, 10, 360, option->sizeHint().height());
  ASSERT_TRUE(tavoln::test::show_exposed(window_.get()));
  EXPECT_EQ(option->box()->objectName(), QStringLiteral("delete-on-error-box"));
  EXPECT_EQ(option->box()->size(), QSize(16, 16));
  EXPECT_EQ(option->box()->mapTo(option, QPoint(0, 0)).y(), 3);  // row padding 2, holder 1
  struct Case {
    const char* what;
    // The box's point is worked out from where the box lies; the others are fixed spots in the 360
    // px wide row, the caption's measured up from the bottom edge.
    QPoint at;  // in the option's coordinates
  } cases[] = {{"box", option->box()->mapTo(option, QPoint(8, 8))},
               {"title", QPoint(40, 9)},
               {"caption", QPoint(40, option->height() - 6)},
               {"far right of the row", QPoint(350, 9)}};
  for (const Case& c : cases) {
    // Counted afresh for each spot, so a miss shows as 0 and a click taken by both the box and its
    // row as 2. Two flips would leave the option as it was, which a check of its state alone could
    // not tell from a miss.
    flips = 0;
    click_at(option, c.at);
    EXPECT_EQ(flips, 1) << c.what;
  }
}

TEST_F(KitTest, OptionBoxLooks) {
  auto* column = new QWidget(window_.get());
  auto* layout = new QVBoxLayout(column);
  OptionCheckbox* on = option_checkbox(QStringLiteral("on"), true, QStringLiteral("Ligada"),
                                       QStringLiteral("Uma opção marcada"), [] {});
  OptionCheckbox* off = option_checkbox(QStringLiteral("off"), false, QStringLiteral("Desligada"),
                                        QStringLiteral("Uma opção sem marca"), [] {});
  layout->addWidget(on);
  layout->addWidget(off);
  column->setGeometry(0, 0, 320, 120);
  ASSERT_TRUE(tavoln::test::show_exposed(window_.get()));
  snapshot(column, "dialog-options", [&](const QImage& image) {
    KitTest::expect_labels_whole(column);
    // Checked near the corner, 3 px in, where the fill shows; the unchecked box is read in its
    // middle.
    EXPECT_TRUE(
        same_colour(pixel(image, column, on->box(), QPoint(3, 3)), role(ThemeRole::Accent)));
    EXPECT_TRUE(same_colour(pixel(image, column, off->box(), QPoint(8, 8)),
                            role(ThemeRole::SunkenSurface)));
    EXPECT_TRUE(same_colour(off->box()->border_color(), role(ThemeRole::StrongBorder)));
    // The picture was taken before this, so the hovered border is asked of the widget itself. The
    // hover is undone afterwards, leaving the box as the callback found it.
    hover(off->box(), true);
    EXPECT_TRUE(same_colour(off->box()->border_color(), role(ThemeRole::AccentVariant)));
    hover(off->box(), false);
  });
}

TEST_F(KitTest, DelimiterChipsSelectTheCurrentOneAndHandTheirValue) {
  auto* panel = dialog_panel();
  panel->setParent(window_.get());
  // Empty until a chip hands over its value, so no answer differs from every delimiter, the first
  // included.
  std::optional<db::CsvDelimiter> picked;
  // One chip for each delimiter, all told that Tab is the current one. The prefix starts the
  // object name by which each chip is found below.
  for (db::CsvDelimiter d : kCsvDelimiters)
    panel->layout()->addWidget(delimiter_chip(QStringLiteral("csv-delimiter-"), d,
                                              db::CsvDelimiter::Tab,
                                              [&](db::CsvDelimiter v) { picked = v; }));
  // No layout sizes the panel from outside, so it takes the size of its content once all the chips
  // are in.
  panel->adjustSize();
  ASSERT_TRUE(tavoln::test::show_exposed(window_.get()));
  struct Case {
    const char* id;
    const char* label;
    bool selected;
    db::CsvDelimiter value;
  } cases[] = {
      {"csv-delimiter-Comma", "Vírgula ( , )", false, db::CsvDelimiter::Comma},
      {"csv-delimiter-Semicolon", "Ponto e vírgula ( ; )", false, db::CsvDelimiter::Semicolon},
      {"csv-delimiter-Tab", "Tab", true, db::CsvDelimiter::Tab},
      {"csv-delimiter-Pipe", "Barra ( | )", false, db::CsvDelimiter::Pipe},
  };
  for (const Case& c : cases) {
    // Found by type and object name together; a null result stops the test before the chip is
    // used.
    auto* chip = panel->findChild<Button*>(QString::fromUtf8(c.id));
    ASSERT_NE(chip, nullptr) << c.id;
    EXPECT_EQ(chip->label().toStdString(), c.label);
    // Comma and Semicolon have been clicked by the time Tab is checked, and Tab must still be the
    // selected one: a chip reports its value and leaves the selection to its owner.
    EXPECT_EQ(chip->selected(), c.selected) << c.id;
    EXPECT_EQ(chip->variant(), ButtonVariant::Ghost);
    EXPECT_FALSE(chip->large());
    EXPECT_EQ(chip->height(), 24);
    // Emptied before each click, so a chip that does nothing fails with no value instead of
    // showing the one its neighbour left.
    picked.reset();
    QTest::mouseClick(chip, Qt::LeftButton);
    // An empty optional equals no plain value, so this asks both that the callback ran and that it
    // got this chip's own delimiter.
    EXPECT_EQ(picked, c.value) << c.id;
  }
  // The callback is empty, as the chips' state is checked above; no pixel is examined here.
  snapshot(panel, "dialog-delimiters", [&](const QImage&) {});
}

}  // namespace
}  // namespace tavoln::ui
