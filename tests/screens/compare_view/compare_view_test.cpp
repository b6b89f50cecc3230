// The compare tab as the user sees it, offscreen over the program's shell: two tables of a
// SQLite file with differences compared by mouse, the outcome drawn with its chips and
// sections in both themes with no text cut, and the report copied by the button.
#include "screens/compare_view/compare_view.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>

#include <algorithm>

#include "components/menu/dropdown.h"
#include "components/ui/button.h"
#include "components/ui/style.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "host/host.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

// Drives a real CompareView with mouse clicks and reads the result back from the body's texts,
// from the label and button widgets, and from pixels of a grabbed picture. The single test goes in
// steps that depend on each other: the lists load, the target table is picked, the run ends, and
// the chips, sections and copied report are checked against the same two small tables. The copy
// button shows while there is an outcome, so it is checked before the run, after it and after a
// change of mode. The theme belongs to the host, so it is set back to dark at the end.
TAVOLN_TEST_LABELS(CompareView, threads);

// Compares whole texts, not parts of them, so an expected string must be one complete entry of
// body_texts().
bool shows(const CompareView& v, const std::string& text) {
  const auto texts = v.body_texts();
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Every label of the body and header is wide enough for its text (or wraps).
void expect_nothing_cut(const QWidget* root, const std::string& where) {
  for (const QLabel* l : root->findChildren<QLabel*>()) {
    // Hidden and empty labels have nothing to cut, and a hidden one may not have been laid out
    // yet.
    if (!l->isVisible() || l->text().isEmpty()) continue;
    // A wrapping label may be narrower than its text; what can be cut is its height, so that is
    // checked for the width it has.
    if (l->wordWrap()) {
      EXPECT_GE(l->height(), l->heightForWidth(l->width()))
          << where << ": " << l->text().toStdString();
      continue;
    }
    EXPECT_GE(l->width(), l->sizeHint().width()) << where << ": " << l->text().toStdString();
  }
  for (const Button* b : root->findChildren<Button*>()) {
    if (!b->isVisible()) continue;
    EXPECT_GE(b->width(), b->sizeHint().width()) << where << ": " << b->label().toStdString();
  }
}

// By key: row 2 is equal, 1 and 7 differ, 3 is only in pessoas and 9 only in pessoas_copia. The
// column obs exists on one side, so its value in a row makes no difference.
TEST(CompareView, DifferencesDrawnInBothThemesAndTheReportCopied) {
  const auto path = test::fresh_temp_dir("cmp-view") / "loja.db";
  auto opened = db::open_sqlite_file(path, true, false);
  ASSERT_TRUE(opened) << opened.error();
  db::Connection c{std::move(*opened)};
  ASSERT_TRUE(db::execute_script(
      c,
      "CREATE TABLE pessoas (id INTEGER PRIMARY KEY, nome TEXT, idade INT, foto BLOB);"
      "INSERT INTO pessoas VALUES (1, 'Ana', 30, x'00'), (2, 'Bia', 41, NULL), (3, 'Caio', 25, "
      "NULL), (7, 'Davi', 50, x'ff');"
      "CREATE TABLE pessoas_copia (id INTEGER PRIMARY KEY, nome TEXT, idade INT, foto BLOB, obs TEXT);"
      "INSERT INTO pessoas_copia VALUES (1, 'Ana Maria', 31, x'00', NULL), (2, 'Bia', 41, NULL, "
      "NULL), (7, 'Davi', 50, x'fe', NULL), (9, 'Eva', 19, NULL, 'nova');"));
  auto view = std::make_unique<CompareView>(c, std::string("pessoas"));
  view->resize(1180, 760);
  view->show();
  TAVOLN_WAIT_UNTIL(view->model().has_target_connection() &&
                    view->model().source_options().size() == 3);
  EXPECT_EQ(view->data_button()->selected(), true);
  EXPECT_TRUE(view->target_table_picker()->isVisible());
  EXPECT_TRUE(view->run_button()->isEnabled());
  EXPECT_FALSE(view->copy_button()->isVisible());
  EXPECT_TRUE(shows(*view,
                    "Escolha o que comparar e clique em Comparar. Para comparar duas tabelas da "
                    "mesma conexão, deixe o destino em \"Esta conexão\"."));
  // Lets pending layout work finish, so the widths measured next are final.
  QCoreApplication::processEvents();
  expect_nothing_cut(view.get(), "the hint");
  // The user picks the target table and runs.
  Dropdown* target_table = view->target_table_picker();
  ASSERT_EQ(target_table->options(), (std::vector<std::string>{"pessoas", "pessoas_copia"}));
  // Index 1 is pessoas_copia, as the target list starts directly with the tables.
  target_table->choose(1);
  QTest::mouseClick(view->run_button(), Qt::LeftButton);
  TAVOLN_WAIT_UNTIL(!view->model().running());
  ASSERT_TRUE(view->model().outcome()) << view->model().message().value_or("");
  EXPECT_TRUE(view->copy_button()->isVisible());
  EXPECT_EQ(view->run_button()->label(), "Comparar");
  EXPECT_TRUE(shows(*view, "pessoas (origem) x pessoas_copia (destino) · linhas casadas por id"));
  EXPECT_TRUE(shows(*view, "Colunas que só existem de um lado (fora da comparação): obs"));
  EXPECT_TRUE(shows(*view, "Diferentes (2)"));
  // The line starts with the key and names the changed columns alone: foto is x'00' on both sides
  // of row 1 and is not listed.
  EXPECT_TRUE(shows(*view, "1   nome: Ana → Ana Maria · idade: 30 → 31"));
  EXPECT_TRUE(shows(*view, "7   foto: 0xff → 0xfe"));
  EXPECT_TRUE(shows(*view, "Só na origem (1)"));
  EXPECT_TRUE(shows(*view, "Só no destino (1)"));
  // The chips: 1 equal, 2 changed, 1 on each side.
  const auto chips = view->body()->findChildren<QWidget*>("summary-chip");
  ASSERT_EQ(chips.size(), 4);
  std::vector<std::string> chip_texts;
  for (QWidget* chip : chips) {
    std::string t;
    // The number and its caption are separate labels, so "1" and "iguais" are joined with a space.
    for (QLabel* l : chip->findChildren<QLabel*>())
      t += (t.empty() ? "" : " ") + l->text().toStdString();
    chip_texts.push_back(t);
  }
  EXPECT_EQ(chip_texts, (std::vector<std::string>{"1 iguais", "2 diferentes", "1 só na origem",
                                                  "1 só no destino"}));
  // The same view goes through both themes, so this also checks that widgets already built take
  // the new colours.
  for (ThemeMode theme : {ThemeMode::Dark, ThemeMode::Light}) {
    host().set_theme_mode(theme);
    const std::string where = theme == ThemeMode::Dark ? "dark" : "light";
    QCoreApplication::processEvents();
    const QImage image = view->grab().toImage();
    image.save(
        QString::fromStdString((test::output_dir() / ("compare-view-" + where + ".png")).string()));
    expect_nothing_cut(view.get(), where);
    EXPECT_EQ(image.pixelColor(view->width() - 4, view->height() - 4), color(ThemeRole::Background))
        << where;
    const QPoint header = QPoint(view->width() / 2, 4);
    EXPECT_EQ(image.pixelColor(header), color(ThemeRole::Surface)) << where << ": the header band";
  }
  host().set_theme_mode(ThemeMode::Dark);

  // In the report, a row found on one side is given by its key alone, such as 3 and 9.
  QTest::mouseClick(view->copy_button(), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
            "Dados de pessoas x pessoas_copia (chave: id): 1 iguais, 2 diferentes, 1 só na origem, "
            "1 só no destino\n"
            "- 1: nome: Ana → Ana Maria; idade: 30 → 31;\n"
            "- 7: foto: 0xff → 0xfe;\n"
            "- só na origem: 3\n"
            "- só no destino: 9\n");
  // Another mode removes the outcome and the copy button.
  QTest::mouseClick(view->structure_button(), Qt::LeftButton);
  EXPECT_FALSE(view->copy_button()->isVisible());
}

}  // namespace
}  // namespace tavoln::ui
