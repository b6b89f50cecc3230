// Themed builders, icons, formatters and loading dots.
#include "components/ui/builders.h"

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "components/kit_fixture.h"
#include "components/ui/style.h"
#include "support/hostile_texts.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

using test::KitTest;

TEST(RelativeTimeText, Thresholds) {
  const std::int64_t now = 1'800'000'000;
  struct Case {
    std::int64_t ago;
    const char* text;
  } cases[] = {{0, "agora"},          {59, "agora"},         {60, "há 1 min"}, {3599, "há 59 min"},
               {3600, "há 1 h"},      {86399, "há 23 h"},    {86400, "ontem"}, {172799, "ontem"},
               {172800, "há 2 dias"}, {604799, "há 6 dias"}, {-500, "agora"}};
  // Each case is an age in seconds subtracted from a fixed now, so the limits are exact on both
  // sides: 3599 s is 59 whole minutes, 3600 s is one hour. The negative age is a time 500 s in the
  // future, which reads as the present.
  for (const Case& c : cases) EXPECT_EQ(relative_time_text(now - c.ago, now), c.text) << c.ago;
}

TEST(RelativeTimeText, OldTimesShowTheLocalDate) {
  const std::int64_t now = 1'800'000'000;
  // 604800 s is seven days, one second more than the last age in the table above that still gives
  // a count of days.
  std::int64_t t = now - 604800;
  // Worked out in the machine's own time zone, so the expectation holds wherever the test runs.
  QDate local = QDateTime::fromSecsSinceEpoch(t).date();
  EXPECT_EQ(relative_time_text(t, now), local.toString("dd/MM/yyyy").toStdString());
  // 2 Jan 2026 03:00 UTC is still 1 January in São Paulo.
  qputenv("TZ", "America/Sao_Paulo");
  // Makes the C library read the changed TZ variable again.
  tzset();
  // The now argument is ten days after the tested time, past the seven-day limit, so a date is
  // shown and not an age. At UTC-3 the time falls late in the evening of the 1st.
  EXPECT_EQ(relative_time_text(1767319200, 1767319200 + 10 * 86400), "01/01/2026");
  // TZ is shared by the whole process; left set, it would shift the local dates of whatever runs
  // afterwards.
  qunsetenv("TZ");
  tzset();
}

TEST(FormatThousands, GroupsOfThree) {
  EXPECT_EQ(format_thousands(0), "0");
  EXPECT_EQ(format_thousands(999), "999");
  EXPECT_EQ(format_thousands(1000), "1.000");
  EXPECT_EQ(format_thousands(1234567), "1.234.567");
  // The largest unsigned 64-bit value has 20 digits, so its first group holds only two. A signed
  // parameter could not carry it.
  EXPECT_EQ(format_thousands(18446744073709551615ull), "18.446.744.073.709.551.615");
}

// Rounds of event processing long enough for several of the dots' 33 ms frames.
void run_event_rounds(int rounds) {
  // Each round runs the event loop for about 10 ms, so 12 rounds take some 120 ms, room for three
  // frames or more.
  for (int i = 0; i < rounds; ++i) QTest::qWait(10);
}

TEST_F(KitTest, LoadingDotsTickOnlyWhileShown) {
  struct Case {
    const char* what;
    bool show_host;
    bool show_dots;
  } cases[] = {{"never shown", false, true}, {"hidden dots", true, false}};
  // In the first case the dots are set visible but their host never is; in the second it is the
  // other way round. The animation must follow what is really on screen, not the widget's own
  // flag.
  for (const Case& c : cases) {
    QWidget host;
    auto* dots = new LoadingDots(QStringLiteral("dots"), &host);
    dots->setVisible(c.show_dots);
    if (c.show_host) host.show();
    run_event_rounds(12);
    EXPECT_EQ(dots->ticks(), 0) << c.what;
  }
  QWidget host;
  auto* dots = new LoadingDots(QStringLiteral("dots"), &host);
  host.show();
  // Proves that the dots do tick once shown; otherwise the unchanged counts below would also pass
  // for dots that never start.
  TAVOLN_WAIT_UNTIL(dots->ticks() > 0);
  // Hidden with its panel, then on its own: no more frames either way.
  for (auto hide : {+[](QWidget* h, QWidget*) { h->hide(); },
                    +[](QWidget* h, QWidget* d) {
                      h->show();
                      d->hide();
                    }}) {
    hide(&host, dots);
    // Read after hiding, so frames that ran before it do not count against the comparison.
    const int seen = dots->ticks();
    run_event_rounds(12);
    EXPECT_EQ(dots->ticks(), seen);
  }
}

TEST(LoadingDots, PulseBetweenQuarterAndFullAThirdApart) {
  for (double t = 0; t < 1; t += 0.01) {
    for (int i = 0; i < 3; ++i) {
      double o = loading_dot_opacity(i, t);
      EXPECT_GE(o, 0.25 - 1e-9);
      EXPECT_LE(o, 1 + 1e-9);
      double shifted = t + 1.0 / 3;
      // Dot i now looks like dot (i + 2) % 3 a third of a cycle later. For i = 0 and t = 0.9, that
      // is dot 2 at 1.233, which taking off the floor wraps to 0.233, keeping the time within one
      // cycle.
      EXPECT_NEAR(o, loading_dot_opacity((i + 2) % 3, shifted - std::floor(shifted)), 1e-9);
    }
  }
}

// The drawings come from the kit environment, as the shell gives them.
using Icons = KitTest;

TEST_F(Icons, EveryIconDrawsSomething) {
  for (int i = 0; i < kIconCount; ++i) {
    // The cast relies on the icon values running from 0 to kIconCount - 1 without gaps. Any pixel
    // that is not fully transparent counts as drawn, and both loops stop at the first one.
    QImage img = icon_pixmap(static_cast<Icon>(i), 16, Qt::red).toImage();
    bool painted = false;
    for (int y = 0; y < img.height() && !painted; ++y)
      for (int x = 0; x < img.width() && !painted; ++x) painted = qAlpha(img.pixel(x, y)) > 0;
    EXPECT_TRUE(painted) << icon_name(static_cast<Icon>(i));
  }
  EXPECT_EQ(icon_path(Icon::ArchiveRestore), "icons/ArchiveRestore.svg");
}

TEST_F(Icons, TintedByTheGivenColour) {
  QImage img = icon_pixmap(Icon::Check, 16, QColor(10, 200, 30)).toImage();
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qAlpha(img.pixel(x, y)) == 255) {
        // Only a fully opaque pixel carries the exact tint; edge pixels are blended with
        // transparency and may round differently. One such pixel settles the test, and finding
        // none is a failure.
        EXPECT_EQ(QColor(img.pixel(x, y)).rgb(), QColor(10, 200, 30).rgb());
        return;
      }
  FAIL() << "no opaque pixel";
}

using Builders = KitTest;

TEST_F(Builders, CheckCellDisabledIgnoresClicks) {
  // The second argument is the checked state and the third is whether the cell is enabled. The
  // cell lives on the stack with the window as parent, so it is destroyed first and takes itself
  // off the window's list of children.
  CheckCell cell("col-check", true, false, window_.get());
  QSignalSpy clicks(&cell, &CheckCell::clicked);
  cell.show();
  QTest::mouseClick(&cell, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 0);
  CheckCell on("col-check2", false, true, window_.get());
  QSignalSpy clicks2(&on, &CheckCell::clicked);
  on.show();
  QTest::mouseClick(&on, Qt::LeftButton);
  EXPECT_EQ(clicks2.count(), 1);
}

// Every screen's tinted icon is this one: its box is the icon's size, the pointer passes
// through it to the row below, and it draws the icon in its slot's colour at paint time.
TEST_F(Builders, IconMarkIsItsIconsSizeInItsSlotsColour) {
  const auto picture = [](IconMark& mark) {
    QImage image(mark.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the comparison covers the whole image, so it must
    // start cleared.
    image.fill(Qt::transparent);
    // Empty render flags leave out the widget background, so the image holds just what the mark
    // itself paints.
    mark.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
  };
  const auto drawing = [](Icon icon, int size, ThemeRole role) {
    return icon_pixmap(icon, size, color(role))
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  };
  struct Case {
    Icon icon;
    int size;
    ThemeRole role;
  } cases[] = {
      {Icon::Alert, 13, ThemeRole::Warning},         {Icon::Users, 14, ThemeRole::MutedText},
      {Icon::Diagram, 16, ThemeRole::SecondaryText}, {Icon::Shield, 18, ThemeRole::Accent},
      {Icon::Database, 20, ThemeRole::Postgres},     {Icon::Users, 34, ThemeRole::MutedText}};
  for (const Case& c : cases) {
    IconMark mark(c.icon, c.size, c.role, window_.get());
    mark.show();
    const std::string where = std::string(icon_name(c.icon)) + " " + std::to_string(c.size);
    EXPECT_EQ(mark.size(), QSize(c.size, c.size)) << where;
    // Equal minimum and maximum sizes mean that a layout can neither stretch nor squeeze the mark.
    EXPECT_EQ(mark.minimumSize(), mark.maximumSize()) << where;
    EXPECT_EQ(mark.sizeHint(), QSize(c.size, c.size)) << where;
    EXPECT_EQ(mark.icon_size(), c.size) << where;
    EXPECT_TRUE(mark.testAttribute(Qt::WA_TransparentForMouseEvents)) << where;
    // The same mark object is drawn under both themes. A colour fixed at construction would fail
    // in the light round, because the expected drawing looks its colour up again after each
    // switch.
    for (bool light : {false, true}) {
      set_light(light);
      EXPECT_EQ(picture(mark), drawing(c.icon, c.size, c.role)) << where << " light " << light;
    }
    // The theme outlasts the loop body, so the next mark would otherwise be built under the light
    // one.
    set_light(false);
  }
  IconMark mark(Icon::Plus, 16, ThemeRole::Accent, window_.get());
  mark.set_icon(Icon::Pencil);
  EXPECT_EQ(mark.icon(), Icon::Pencil);
  // Changing the icon keeps the size and colour slot given at construction, and the next paint
  // shows the new drawing.
  EXPECT_EQ(picture(mark), drawing(Icon::Pencil, 16, ThemeRole::Accent));
}

TEST_F(Builders, ShortcutRowFollowsTheBinding) {
  EXPECT_EQ(shortcut_row("no-such-command", "x"), nullptr);
  // The row comes back without a parent, so the test owns it. An unknown command gives null
  // instead of a row, which callers have to check before adding it to a layout.
  std::unique_ptr<QWidget> row(shortcut_row("run-query", "Executar consulta"));
  ASSERT_NE(row, nullptr);
  auto* cap = row->findChild<KeyCap*>();
  ASSERT_NE(cap, nullptr);
  // The caller passes only the command name and a caption; the key text is looked up from the
  // command's binding.
  EXPECT_EQ(cap->text(), "Ctrl+Enter");
  EXPECT_EQ(row->width(), 260);
}

// The size hints plain labels share are QLabel's own for that text and look, whatever the
// labels asked before them.
TEST_F(Builders, ThemedLabelSizeHintsAreQLabelsOwn) {
  const QString long_text = QStringLiteral(
      "Os tipos das colunas novas são deduzidos das primeiras 1.000 linhas do arquivo escolhido.");
  struct Case {
    QString text;
    bool wrap;
    int min_width;
  } cases[] = {{QStringLiteral("Prévia"), false, 0},
               {long_text, false, 0},
               {long_text, true, 0},
               {long_text, true, 300},
               {QStringLiteral("Prévia"), true, 0}};
  // The second round asks for the same hints after other texts have been measured. The long text
  // comes three times with different wrapping and minimum width, so a hint shared by text alone
  // would be wrong for at least one of them.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text.toStdString() + (c.wrap ? " wrapped" : ""));
      auto* ours = new ThemedLabel(c.text, ThemeRole::Text, 12, QFont::Normal, window_.get());
      ours->setWordWrap(c.wrap);
      ours->setMinimumWidth(c.min_width);
      QLabel plain(c.text);
      // QLabel guesses the format by default, while a themed label treats its text as plain; the
      // reference must match.
      plain.setTextFormat(Qt::PlainText);
      plain.setFont(ours->font());
      plain.setWordWrap(c.wrap);
      plain.setMinimumWidth(c.min_width);
      EXPECT_EQ(ours->sizeHint(), plain.sizeHint());
      EXPECT_EQ(ours->minimumSizeHint(), plain.minimumSizeHint());
      // A label whose text changes measures the new one.
      ours->setText(c.text + QStringLiteral(" e mais"));
      plain.setText(ours->text());
      EXPECT_EQ(ours->sizeHint(), plain.sizeHint());
      // The window owns the label, so without this the labels of all rounds would pile up in it.
      delete ours;
    }
  }
}

// Labels show names, queries and messages of servers and files: a text that looks like markup
// is drawn as typed, reads no file and keeps its size, in every builder of the kit.
TEST_F(Builders, ThemedLabelsDrawOutsideTextAsTyped) {
  const tavoln::test::HostileImage hostile;
  const std::filesystem::path image = hostile.path();
  // If the image did not exist, no label could open it and the check below would pass without
  // proving anything.
  ASSERT_TRUE(std::filesystem::is_regular_file(image));
  const std::function<QLabel*(const QString&)> builders[] = {
      [](const QString& t) { return new ThemedLabel(t, ThemeRole::Text, 13); },
      [](const QString& t) { return body_text(t); },
      [](const QString& t) { return caption_text(t); },
      [](const QString& t) { return hint_text(t); },
      [](const QString& t) { return field_label(t); },
  };
  window_->show();
  for (const auto& [name, text] : hostile.texts()) {
    SCOPED_TRACE(name);
    const QString typed = QString::fromStdString(text);
    for (const auto& build : builders) {
      // A fresh watch for each label ties an opened file to one builder and one text. It must
      // exist before the label is built, since a read could happen as early as the constructor.
      tavoln::test::OpenWatch watch(image);
      ASSERT_TRUE(watch.valid());
      // Both this pointer and the window own the label. That works because the pointer goes first,
      // at the end of the loop body, and a deleted child leaves its parent's list.
      std::unique_ptr<QLabel> label(build(typed));
      label->setParent(window_.get());
      label->show();
      label->adjustSize();
      // Forces a real paint, so the watch covers drawing as well as construction and layout.
      label->grab();
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
      EXPECT_EQ(label->text(), typed);
      EXPECT_FALSE(watch.opened()) << "the label read " << image;
      // As wide as the typed characters in the label's font, one line high.
      const QFontMetrics fm(label->font());
      // Interpreted markup would drop the tags from the drawn text and make the label narrower
      // than the full string.
      EXPECT_NEAR(label->sizeHint().width(), fm.horizontalAdvance(typed), 3);
      EXPECT_LE(label->sizeHint().height(), fm.height() + 2);
    }
  }
}

TEST_F(Builders, ThemedLabelTakesTheThemeColourAtPaint) {
  auto* label = body_text("Texto");
  label->setParent(window_.get());
  window_->show();
  label->grab();
  EXPECT_EQ(label->palette().color(QPalette::WindowText), color(ThemeRole::SecondaryText));
  set_light(true);
  // The palette takes the new colour when the label paints, so it is read only after another grab.
  label->grab();
  EXPECT_EQ(label->palette().color(QPalette::WindowText), color(ThemeRole::SecondaryText));
  // A fixed value shows that the theme really changed. Without it, the line above could compare
  // the dark colour with itself.
  EXPECT_EQ(color(ThemeRole::SecondaryText), QColor(0x50, 0x54, 0x5f));
}

// The colour is in place before the first paint, which then asks for no second one.
TEST_F(Builders, ThemedLabelIsPaintedOnceWhenShown) {
  class PaintCount : public QObject {
   public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++paints;
      // Returning false lets the paint event go on to the label; the filter only counts.
      return false;
    }
  } count;
  auto* label = new ThemedLabel(QStringLiteral("Texto"), ThemeRole::SecondaryText, 13);
  label->setParent(window_.get());
  label->installEventFilter(&count);
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  // A repaint requested during the first paint is delivered later by the event loop. These rounds
  // give it time to arrive and be counted.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_EQ(count.paints, 1);
  EXPECT_EQ(label->palette().color(QPalette::WindowText), color(ThemeRole::SecondaryText));
}

// A themed label paints from a kept picture; it must show what QLabel itself paints in the
// same state, after every change that moves or recolours the text.
TEST_F(Builders, ThemedLabelPaintsWhatQLabelPaints) {
  const QString longer =
      QStringLiteral("Um texto comprido que quebra em várias linhas: ação, coração e pão.");
  struct Case {
    const char* name;
    std::function<void(QLabel&)> set;
  } cases[] = {
      {"one line", [](QLabel&) {}},
      {"wrapped",
       [&](QLabel& l) {
         l.setText(longer);
         l.setWordWrap(true);
       }},
      {"right and bottom", [](QLabel& l) { l.setAlignment(Qt::AlignRight | Qt::AlignBottom); }},
      {"centred, wrapped",
       [&](QLabel& l) {
         l.setText(longer);
         l.setWordWrap(true);
         l.setAlignment(Qt::AlignCenter);
       }},
      {"contents margins", [](QLabel& l) { l.setContentsMargins(7, 3, 11, 5); }},
      {"line breaks", [](QLabel& l) { l.setText(QStringLiteral("primeira\nsegunda\n\nquarta")); }},
      {"taller than the box",
       [&](QLabel& l) {
         l.setText(longer + longer + longer);
         l.setWordWrap(true);
       }},
      {"wider than the box", [&](QLabel& l) { l.setText(longer); }},
      {"narrow, wrapped",
       [&](QLabel& l) {
         l.setText(longer);
         l.setWordWrap(true);
         // The box shrinks after the first paint, so both the line breaks and the picture size
         // from that paint are out of date.
         l.resize(24, 70);
       }},
      {"new text", [](QLabel& l) { l.setText(QStringLiteral("Outra legenda")); }},
      {"bigger", [](QLabel& l) { l.resize(l.width() + 60, l.height() + 20); }},
      {"bold", [](QLabel& l) { l.setFont(ui_font(15, QFont::Bold)); }},
      {"rich text",
       [](QLabel& l) {
         // Leaves the plain format that a themed label starts with, so the result has to follow
         // QLabel's rich text drawing.
         l.setTextFormat(Qt::RichText);
         l.setText(QStringLiteral("<b>negrito</b> e não"));
       }},
      {"selectable", [](QLabel& l) { l.setTextInteractionFlags(Qt::TextSelectableByMouse); }},
      {"disabled", [](QLabel& l) { l.setEnabled(false); }},
  };
  for (bool light : {false, true}) {
    set_light(light);
    for (const Case& c : cases) {
      ThemedLabel themed(QStringLiteral("Legenda do campo"), ThemeRole::SecondaryText, 13);
      themed.resize(150, 70);
      // Painted once before the change, so a stale picture would show.
      themed.grab();
      c.set(themed);
      // The reference copies its state back from the themed label instead of repeating the change,
      // so a new case needs only its one function. Any further property that a case touches must
      // be copied here too.
      QLabel plain(themed.text());
      plain.setTextFormat(themed.textFormat());
      plain.setFont(themed.font());
      plain.setPalette(themed.palette());
      plain.setAlignment(themed.alignment());
      plain.setWordWrap(themed.wordWrap());
      plain.setContentsMargins(themed.contentsMargins());
      plain.setTextInteractionFlags(themed.textInteractionFlags());
      plain.setEnabled(themed.isEnabled());
      plain.resize(themed.size());
      // The themed label has to be grabbed first: painting puts the theme colour in its palette,
      // which the plain label then copies before its own grab.
      const QImage got = themed.grab().toImage();
      plain.setPalette(themed.palette());  // the colour the themed label took at paint
      const QImage want = plain.grab().toImage();
      EXPECT_EQ(got, want) << c.name << (light ? " light" : " dark");
    }
  }
  // A theme change reaches a label already painted.
  set_light(false);
  ThemedLabel themed(QStringLiteral("Legenda"), ThemeRole::Text, 13);
  themed.resize(120, 30);
  const QImage dark = themed.grab().toImage();
  set_light(true);
  // Same text and size as before, so only the colours can differ; a kept picture from the dark
  // theme would make the images equal.
  EXPECT_NE(themed.grab().toImage(), dark);
}

// The heights a wrapped label remembers follow its text, font and margins.
TEST_F(Builders, WrappedThemedLabelHeightFollowsItsText) {
  ThemedLabel label(QStringLiteral("uma palavra"), ThemeRole::Text, 13);
  label.setWordWrap(true);
  QLabel plain(label.text());
  plain.setFont(label.font());
  plain.setWordWrap(true);
  auto expect_same = [&](const char* when) {
    // The widths 80 and 40 come back after others have been asked, so a remembered height must
    // belong to its width and not just to the last call.
    for (int width : {40, 80, 160, 400, 80, 40}) {
      EXPECT_EQ(label.heightForWidth(width), plain.heightForWidth(width)) << when << " " << width;
    }
  };
  expect_same("first");
  const QString longer = QStringLiteral("um texto bem mais comprido que quebra em várias linhas");
  label.setText(longer);
  plain.setText(longer);
  expect_same("text");
  // Makes sure that the text really wraps differently at these widths; if the heights were all
  // equal, the comparisons would prove little.
  EXPECT_GT(label.heightForWidth(80), label.heightForWidth(400));
  label.setFont(ui_font(20));
  plain.setFont(ui_font(20));
  expect_same("font");
  // Adds 16 px of height and leaves the width for the text alone, as the side margins are zero.
  // The changes build up: the larger font and these margins stay in force for the checks that
  // follow.
  label.setContentsMargins(0, 10, 0, 6);
  plain.setContentsMargins(0, 10, 0, 6);
  expect_same("margins");
  // Line breaks, a word longer than the box, and the texts QLabel rewrites as it measures.
  for (const QString& text :
       {QStringLiteral("primeira linha\nsegunda\n\nquarta, depois de uma vazia"),
        QStringLiteral("curta e depois umapalavraquenãocabeemlinhanenhuma nem aqui"),
        QStringLiteral("com\ttabulação e um &atalho"), QStringLiteral(" espaços  no fim   ")}) {
    label.setText(text);
    plain.setText(text);
    expect_same(qPrintable(text));
  }
  label.setAlignment(Qt::AlignRight | Qt::AlignBottom);
  plain.setAlignment(Qt::AlignRight | Qt::AlignBottom);
  expect_same("aligned");
  // The widths 40 and 80 are now below the minimum of 120, a case the earlier calls do not have.
  label.setMinimumSize(120, 90);
  plain.setMinimumSize(120, 90);
  expect_same("minimum size");
}

TEST_F(Builders, Picture) {
  auto* panel = new QWidget(window_.get());
  auto* col = new QVBoxLayout(panel);
  col->addWidget(
      page_header("Tudo pronto!", "Como você quer começar?", body_text("Corpo do cabeçalho")));
  col->addWidget(form_row("Host", caption_text("localhost")));
  col->addWidget(settings_row("Tema", "Claro, escuro ou o do sistema", kbd("Ctrl+Enter")));
  col->addWidget(labeled_field("Porta", hint_text("5432")));
  auto* row = new QHBoxLayout;
  // The three cells are checked, unchecked, and checked but disabled, in this order; the pixel
  // check below picks them by position.
  row->addWidget(new CheckCell("a", true, true));
  row->addWidget(new CheckCell("b", false, true));
  row->addWidget(new CheckCell("c", true, false));
  row->addWidget(new SmallIconButton("s1", Icon::Refresh, "Recarregar", true));
  row->addWidget(new SmallIconButton("s2", Icon::Trash, "Excluir", false));
  row->addWidget(loading_dots("saving"));
  col->addLayout(row);
  panel->resize(520, 300);
  window_->show();
  // The checks run in the callback because they need both the live panel and the image taken of
  // it.
  snapshot(panel, "builders", [&](const QImage& image) {
    expect_labels_whole(panel);
    expect_children_inside(panel);
    // The checked, enabled box is lit with the accent; the unchecked one is not.
    auto cells = panel->findChildren<CheckCell*>();
    // Stops before the indexing below if a cell is missing.
    ASSERT_EQ(cells.size(), 3);
    // The first cell's centre is used for both cells, which relies on their being the same size.
    const QPoint middle(cells[0]->width() / 2, cells[0]->height() / 2);
    EXPECT_NE(pixel(image, panel, cells[0], middle), pixel(image, panel, cells[1], middle));
  });
}

}  // namespace
}  // namespace tavoln::ui
