// The export dialog as the user sees it in an offscreen main window over a workspace on a real
// SQLite file: the four formats with their options, the checklist of 500 tables with a filter,
// the progress and the result, in both themes and with nothing cut; the keys and the
// backdrop; the workspace's ways of opening it, and a running export that a new opening shows
// instead of leaving it behind.
#include <fmt/core.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <QScrollBar>

#include "app/shell/globals.h"
#include "components/ui/button.h"
#include "components/ui/dialog_blocks.h"
#include "components/ui/style.h"
#include "platform/background.h"
#include "screens/export_dialog/export_checklist.h"
#include "screens/export_dialog/export_fixture.h"
#include "support/golden.h"
#include "support/kit_focus_ring.h"
#include "support/scoped_env.h"

namespace tavoln::ui {
namespace {

using test::ExportDialogTest;

std::string tables_sql(int n) {
  std::string sql;
  for (int i = 0; i < n; ++i) sql += fmt::format("CREATE TABLE tabela_{:03} (id INTEGER);\n", i);
  return sql;
}

bool is_current(QWidget* card) { return static_cast<FormatCard*>(card)->current(); }

TEST_F(ExportDialogTest, FormatsAndTheirOptionsInBothThemes) {
  show(
      "CREATE TABLE clientes (id INTEGER, nome TEXT); CREATE VIEW vw_clientes AS SELECT * FROM "
      "clientes;");
  for (ThemeMode mode : {ThemeMode::Dark, ThemeMode::Light}) {
    set_theme_mode(mode);
    const std::string theme = mode == ThemeMode::Dark ? "dark" : "light";
    workspace_->model().open_export_dialog();
    settle();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->width(), 600);
    EXPECT_EQ(dialog()->title_text(), "Exportar \"clientes\"");
    // The keyboard starts on the first control, a check row that leaves Enter to the dialog.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "export-multiple");
    EXPECT_TRUE(is_current(find("export-format-csv")));
    EXPECT_EQ(find<QLabel>("export-format-description")->text(),
              "Planilhas (Excel, Google Sheets, LibreOffice)");
    EXPECT_EQ(dialog()->target_line_text(), "Arquivo: clientes.csv");
    EXPECT_EQ(find<Button>("export-start")->label(), "Exportar");
    click("export-advanced-toggle");
    ASSERT_NE(find("export-advanced"), nullptr);
    EXPECT_NE(find("csv-delimiter-Comma"), nullptr);
    EXPECT_TRUE(find<Button>("csv-delimiter-Comma")->selected());
    save_shot(window_, "export-csv-" + theme + ".png");
    EXPECT_EQ(cut_texts(), std::vector<std::string>{}) << theme;

    // Spreadsheet mode hides the delimiter row and keeps the choice.
    click("csv-delimiter-Tab");
    click("csv-excel");
    EXPECT_EQ(find("csv-delimiter-Tab"), nullptr);
    click("csv-excel-box");
    EXPECT_TRUE(find<Button>("csv-delimiter-Tab")->selected());

    struct Shown {
      const char* card;
      const char* description;
      const char* option;
      const char* file;
    };
    const Shown formats[] = {
        {"export-format-json", "Um array com um objeto por linha", "json-pretty",
         "Arquivo: clientes.json"},
        {"export-format-jsonl", "Um objeto JSON por linha do arquivo (bom para streaming)", nullptr,
         "Arquivo: clientes.jsonl"},
        {"export-format-sql", "Comandos INSERT para recriar os dados em outro banco", "sql-create",
         "Arquivo: clientes.sql"},
    };
    for (const Shown& f : formats) {
      click(f.card);
      EXPECT_TRUE(is_current(find(f.card))) << f.card;
      EXPECT_FALSE(is_current(find("export-format-csv")));
      EXPECT_EQ(find<QLabel>("export-format-description")->text().toStdString(), f.description);
      EXPECT_EQ(dialog()->target_line_text().toStdString(), f.file);
      if (f.option) {
        EXPECT_NE(find(f.option), nullptr) << f.option;
      }
      EXPECT_EQ(find("csv-excel"), nullptr);
      save_shot(window_, std::string(f.card) + "-" + theme + ".png");
      EXPECT_EQ(cut_texts(), std::vector<std::string>{}) << f.card << " " << theme;
    }
    // The body never grows past the window less 226.
    EXPECT_LE(dialog()->body()->height(), ExportDialog::body_max_height(window_->height()));
    QTest::keyClick(dialog(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(dialog(), nullptr);
  }
  EXPECT_EQ(ExportDialog::body_max_height(400), 200);
  EXPECT_EQ(ExportDialog::body_max_height(900), 674);
}

TEST_F(ExportDialogTest, ChecklistOf500TablesWithAFilter) {
  show(tables_sql(500));
  for (ThemeMode mode : {ThemeMode::Dark, ThemeMode::Light}) {
    set_theme_mode(mode);
    const std::string theme = mode == ThemeMode::Dark ? "dark" : "light";
    workspace_->model().data_dialogs().export_dialog_new("tabela_007");
    settle();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(find("export-checklist"), nullptr);
    click("export-multiple");
    ExportChecklist* list = dialog()->checklist();
    ASSERT_TRUE(list->isVisibleTo(window_));
    EXPECT_EQ(dialog()->width(), 870);
    EXPECT_EQ(list->width(), ExportChecklist::kWidth);
    EXPECT_EQ(list->count()->text(), "1 de 500");
    EXPECT_EQ(list->toggle_all()->label(), "Todas");
    EXPECT_EQ(list->list()->listed().size(), 500u);
    // Exactly one checked: the title names it and the form shows no file choice.
    EXPECT_EQ(dialog()->title_text(), "Exportar \"tabela_007\"");
    EXPECT_EQ(find("export-separate"), nullptr);
    save_shot(window_, "export-checklist-" + theme + ".png");
    EXPECT_EQ(cut_texts(), std::vector<std::string>{}) << theme;

    // A click on a row's name and one on its box flip it once each.
    ExportTableList* rows = list->list();
    const QRect row = *rows->row_rect(2);
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, row.center() + QPoint(40, 0));
    settle();
    EXPECT_TRUE(dialog()->model().choices().tables[2].checked);
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->box_rect(3)->center());
    settle();
    EXPECT_TRUE(dialog()->model().choices().tables[3].checked);
    EXPECT_EQ(list->count()->text(), "3 de 500");
    EXPECT_EQ(find<Button>("export-start")->label(), "Exportar 3 tabelas");
    EXPECT_EQ(dialog()->title_text(), "Exportar 3 tabelas");
    EXPECT_NE(find("export-separate"), nullptr);
    EXPECT_TRUE(find<Button>("export-separate")->selected());
    EXPECT_FALSE(find<Button>("export-combined")->isEnabled() &&
                 find<Button>("export-combined")->selected());
    EXPECT_EQ(dialog()->target_line_text(),
              "3 arquivos: tabela_002.csv, tabela_003.csv, tabela_007.csv");

    type_into(dialog()->filter_input(), " TABELA_04");
    EXPECT_EQ(rows->listed().size(), 10u);
    EXPECT_EQ(list->count()->text(), "3 de 500");  // hidden checked tables still count
    click("export-toggle-all");
    EXPECT_EQ(list->count()->text(), "13 de 500");
    EXPECT_EQ(list->toggle_all()->label(), "Nenhuma");
    save_shot(window_, "export-checklist-filter-" + theme + ".png");
    EXPECT_EQ(cut_texts(), std::vector<std::string>{}) << theme;

    type_into(dialog()->filter_input(), "zzz");
    EXPECT_TRUE(rows->listed().empty());
    EXPECT_FALSE(list->toggle_all()->isEnabled());
    // Escape empties the filter first, then closes.
    QTest::keyClick(dialog()->filter_input()->view(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(rows->listed().size(), 500u);
    ASSERT_NE(dialog(), nullptr);
    QTest::keyClick(dialog()->filter_input()->view(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(dialog(), nullptr);
  }
}

// With the keyboard alone: Tab reaches the table list, the arrows and page keys move along
// it, and Space checks or unchecks the entry it is on.
TEST_F(ExportDialogTest, ChecklistEntriesAreCheckedFromTheKeyboard) {
  show(tables_sql(40));
  workspace_->model().data_dialogs().export_dialog_new("tabela_000");
  settle();
  ASSERT_NE(dialog(), nullptr);
  click("export-multiple");
  ExportTableList* rows = dialog()->checklist()->list();
  for (int i = 0; i < 40 && QApplication::focusWidget() != rows; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    settle();
  }
  ASSERT_EQ(QApplication::focusWidget(), rows);
  EXPECT_EQ(rows->current(), 0u);
  const auto checked = [&] {
    std::vector<std::size_t> out;
    const auto& tables = dialog()->model().choices().tables;
    for (std::size_t i = 0; i < tables.size(); ++i)
      if (tables[i].checked) out.push_back(i);
    return out;
  };
  QTest::keyClick(rows, Qt::Key_Down);
  QTest::keyClick(rows, Qt::Key_Down);
  QTest::keyClick(rows, Qt::Key_Space);
  settle();
  EXPECT_EQ(checked(), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(dialog()->checklist()->count()->text(), "2 de 40");
  QTest::keyClick(rows, Qt::Key_End);
  QTest::keyClick(rows, Qt::Key_Space);
  settle();
  EXPECT_EQ(checked(), (std::vector<std::size_t>{0, 2, 39}));
  // The last row came into sight.
  EXPECT_TRUE(rows->viewport()->rect().contains(*rows->row_rect(39)));
  QTest::keyClick(rows, Qt::Key_Home);
  QTest::keyClick(rows, Qt::Key_Space);
  settle();
  EXPECT_EQ(checked(), (std::vector<std::size_t>{2, 39}));
  QTest::keyClick(rows, Qt::Key_PageDown);
  EXPECT_GT(*rows->current(), 1u);
  EXPECT_TRUE(rows->viewport()->rect().contains(*rows->row_rect(rows->listed()[*rows->current()])));
  // A filter that lists fewer rows keeps the keyboard on one of them.
  QTest::keyClick(rows, Qt::Key_End);
  type_into(dialog()->filter_input(), "tabela_00");
  ASSERT_EQ(rows->listed().size(), 10u);
  EXPECT_EQ(rows->current(), 9u);
  // From the filter, Tab goes on to the list below it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  settle();
  ASSERT_EQ(QApplication::focusWidget(), rows);
  QTest::keyClick(rows, Qt::Key_Space);
  settle();
  EXPECT_EQ(checked(), (std::vector<std::size_t>{2, 9, 39}));
  // The row the keyboard is on draws the kit's focus ring over its checked tint.
  const QRect on = *rows->row_rect(rows->listed()[*rows->current()]);
  EXPECT_TRUE(tavoln::test::draws_kit_focus_ring(rows, rows->viewport(), QRectF(on), 5,
                                                 hover_tint(), "export-checklist-row"));
}

TEST_F(ExportDialogTest, JsonCombinesTablesInOneNamedFile) {
  show("CREATE TABLE a (x); CREATE TABLE b (x); CREATE TABLE c (x);");
  workspace_->model().data_dialogs().export_dialog_new("a");
  settle();
  click("export-multiple");
  auto* rows = dialog()->checklist()->list();
  QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->row_rect(1)->center());
  settle();
  click("export-format-json");
  click("export-combined");
  ASSERT_NE(find("export-name"), nullptr);
  EXPECT_EQ(find<ElidedText>("export-name-extension")->text(), ".json");
  EXPECT_EQ(dialog()->target_line_text(), "Arquivo: tavoln_export.json");
  // Back to CSV: one file per table, the caption says why.
  click("export-format-csv");
  EXPECT_EQ(find("export-name"), nullptr);
  EXPECT_TRUE(find<Button>("export-separate")->selected());
  EXPECT_FALSE(find<Button>("export-combined")->isEnabled());
  EXPECT_EQ(dialog()->target_line_text(), "2 arquivos: a.csv, b.csv");
  click("export-format-sql");
  ASSERT_NE(find("export-name"), nullptr);
  dialog()->name_input()->set_text("");
  type_into(dialog()->name_input(), "vendas");
  EXPECT_EQ(dialog()->target_line_text(), "Arquivo: vendas.sql");
  EXPECT_EQ(cut_texts(), std::vector<std::string>{});
}

TEST_F(ExportDialogTest, ProgressThenResultInBothThemes) {
  use_held_job(true);
  show("CREATE TABLE pedidos (id INTEGER);");
  for (ThemeMode mode : {ThemeMode::Dark, ThemeMode::Light}) {
    set_theme_mode(mode);
    const std::string theme = mode == ThemeMode::Dark ? "dark" : "light";
    workspace_->model().open_export_dialog();
    settle();
    ASSERT_NE(dialog(), nullptr);
    dialog()->folder_input()->set_text("");
    type_into(dialog()->folder_input(), QString::fromStdString(dir_.string()));
    // Enter in a field starts, as the button does.
    QTest::keyClick(dialog()->folder_input()->view(), Qt::Key_Return);
    TAVOLN_WAIT_UNTIL(held_.started());
    held_.progress->rows_total = 5000;
    held_.progress->rows_done = 1234;
    settle();
    TAVOLN_WAIT_UNTIL(find<QLabel>("export-progress-rows") &&
                      find<QLabel>("export-progress-rows")->text() ==
                          "1.234 de 5.000 linhas · 25%");
    auto* track = dialog()->findChild<ProgressTrack*>();
    EXPECT_NEAR(track->fill_width(), track->width() / 4, 2);
    EXPECT_EQ(find<ElidedText>("export-progress-table")->text(), "Exportando \"pedidos\"");
    EXPECT_EQ(find("export-progress-position"), nullptr);
    EXPECT_EQ(find<QLabel>("export-progress-file")->text(), "pedidos.csv");
    EXPECT_EQ(find<Button>("export-abort")->label(), "Cancelar exportação");
    EXPECT_EQ(find("export-cancel"), nullptr);
    save_shot(window_, "export-progress-" + theme + ".png");
    EXPECT_EQ(cut_texts(), std::vector<std::string>{}) << theme;

    // Nothing closes it while it runs: keys, the backdrop, a new opening.
    QTest::keyClick(dialog(), Qt::Key_Escape);
    QTest::keyClick(dialog(), Qt::Key_Return);
    QTest::mouseClick(workspace_->export_frame(), Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    ExportDialog* running = dialog();
    ASSERT_NE(running, nullptr);
    workspace_->model().data_dialogs().export_dialog_new("outra");
    settle();
    EXPECT_EQ(dialog(), running);
    EXPECT_TRUE(running->running());

    db::ExportSummary summary;
    for (int i = 1; i <= 7; ++i) summary.files.push_back(dir_ / fmt::format("t{}.csv", i));
    summary.tables = 7;
    summary.rows = 12345;
    held_.answer(summary);
    TAVOLN_WAIT_UNTIL(dialog()->model().done());
    settle();
    EXPECT_EQ(find<QLabel>("export-result-summary")->text(),
              "12.345 linhas de 7 tabelas em 7 arquivos");
    EXPECT_EQ(find<QLabel>("export-result-folder")->text().toStdString(), dir_.string());
    EXPECT_NE(find("export-reveal"), nullptr);
    EXPECT_EQ(find("export-abort"), nullptr);
    bool more = false;
    for (QLabel* l : find("export-result-files")->findChildren<QLabel*>())
      more = more || l->text() == "… e mais 1";
    EXPECT_TRUE(more);
    save_shot(window_, "export-result-" + theme + ".png");
    EXPECT_EQ(cut_texts(), std::vector<std::string>{}) << theme;
    // The workspace remembers the folder and shows the summary.
    EXPECT_EQ(workspace_->model().data_dialogs().last_export_folder(), dir_);
    bool toasted = false;
    for (const auto& t : globals_->toasts.toasts())
      toasted = toasted || t.message == "12.345 linhas de 7 tabelas em 7 arquivos";
    EXPECT_TRUE(toasted);
    // Enter closes a finished dialog ("Fechar" has the focus); the next opening starts in the
    // remembered folder.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "export-close");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_EQ(dialog(), nullptr);
    workspace_->model().open_export_dialog();
    settle();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->folder_input()->text(), dir_.string());
    click("export-cancel");
    EXPECT_EQ(dialog(), nullptr);
  }
}

// "Mostrar na pasta" with no file manager on the bus and an xdg-open that finds no program
// says so, naming the folder.
TEST_F(ExportDialogTest, RevealingWithNothingToShowTheFolderSaysSo) {
  use_held_job(true);
  show("CREATE TABLE pedidos (id INTEGER);");
  workspace_->model().open_export_dialog();
  settle();
  ASSERT_NE(dialog(), nullptr);
  dialog()->folder_input()->set_text("");
  type_into(dialog()->folder_input(), QString::fromStdString(dir_.string()));
  QTest::keyClick(dialog()->folder_input()->view(), Qt::Key_Return);
  TAVOLN_WAIT_UNTIL(held_.started());
  db::ExportSummary summary;
  summary.files.push_back(dir_ / "pedidos.csv");
  summary.tables = 1;
  summary.rows = 3;
  held_.answer(summary);
  TAVOLN_WAIT_UNTIL(dialog()->model().done());
  settle();
  const std::filesystem::path bin = dir_ / "bin";
  std::filesystem::create_directories(bin);
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\nexit 3\n";
  }
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms(0755));
  tavoln::test::ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
  const std::string text = "Nenhum programa deste computador abriu a pasta " + dir_.string();
  auto told = [&] {
    return std::ranges::any_of(globals_->toasts.toasts(),
                               [&](const auto& t) { return t.message == text; });
  };
  click("export-reveal");
  TAVOLN_WAIT_UNTIL_MS(told(), 15000);
  platform::wait_for_background();
}

TEST_F(ExportDialogTest, WorkspaceOpensForTheShownTableElseTheFirstElseRefuses) {
  show("");
  workspace_->model().open_export_dialog();
  settle();
  EXPECT_EQ(dialog(), nullptr);
  bool refused = false;
  for (const auto& t : globals_->toasts.toasts())
    refused = refused || t.message == "Este banco ainda não tem tabelas para exportar";
  EXPECT_TRUE(refused);
  // A shown table tab opens the dialog even with an empty list.
  workspace_->model().tabs().open_table_tab("fantasma", false);
  settle();
  workspace_->model().open_export_dialog();
  settle();
  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(dialog()->title_text(), "Exportar \"fantasma\"");
  // A press on the backdrop closes an idle dialog and gives the focus back to the tab.
  QTest::mouseClick(workspace_->export_frame(), Qt::LeftButton, {}, QPoint(5, 5));
  settle();
  EXPECT_EQ(dialog(), nullptr);
  // The tools menu's and quick search's entry.
  workspace_->run_tool_command(ToolCommand::Export);
  settle();
  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(dialog()->title_text(), "Exportar \"fantasma\"");
}

}  // namespace
}  // namespace tavoln::ui

namespace tavoln::ui {
namespace {

// The real job on a real SQLite table, driven by the keyboard: the existing file is flagged
// beforehand and replaced, the result names it, and the workspace shows the summary.
TEST_F(ExportDialogTest, ExportsARealTableToCsvFromTheKeyboard) {
  show(
      "CREATE TABLE clientes (id INTEGER PRIMARY KEY, nome TEXT);"
      "INSERT INTO clientes VALUES (1, 'Ana'), (2, 'João, o Velho'), (3, NULL);");
  const auto out = dir_ / "saida";
  std::filesystem::create_directories(out);
  tavoln::test::write_file(out / "clientes.csv", "antigo");
  workspace_->model().data_dialogs().export_dialog_new("clientes");
  settle();
  ASSERT_NE(dialog(), nullptr);
  dialog()->folder_input()->set_text("");
  type_into(dialog()->folder_input(), QString::fromStdString(out.string()));
  TAVOLN_WAIT_UNTIL(find("export-existing") != nullptr);
  EXPECT_EQ(find("export-existing")->findChild<QLabel*>()->text(),
            "O arquivo já existe e será substituído");
  // Enter on the opening focus starts.
  dialog()->take_focus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  TAVOLN_WAIT_UNTIL(dialog()->model().done());
  settle();
  EXPECT_EQ(tavoln::test::read_file(out / "clientes.csv"),
            "id,nome\r\n1,Ana\r\n2,\"João, o Velho\"\r\n3,\r\n");
  EXPECT_EQ(find<QLabel>("export-result-summary")->text(), "3 linhas em 1 arquivo");
  bool toasted = false;
  for (const auto& t : globals_->toasts.toasts())
    toasted = toasted || t.message == "3 linhas em 1 arquivo";
  EXPECT_TRUE(toasted);
  EXPECT_EQ(workspace_->model().data_dialogs().last_export_folder(), out);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  settle();
  EXPECT_EQ(dialog(), nullptr);
}

}  // namespace
}  // namespace tavoln::ui

namespace tavoln::ui {
namespace {

// The keyboard alone reaches every field: Tab goes through the form as it reads.
TEST_F(ExportDialogTest, TabFromTheDialogReachesTheFields) {
  show("CREATE TABLE t (x);");
  workspace_->model().data_dialogs().export_dialog_new("t");
  settle();
  ASSERT_NE(dialog(), nullptr);
  std::vector<std::string> walked;
  for (int i = 0; i < 5; ++i) {
    QWidget* at = QApplication::focusWidget();
    ASSERT_NE(at, nullptr);
    walked.push_back(at->objectName().toStdString());
    QTest::keyClick(at, Qt::Key_Tab);
    settle();
  }
  EXPECT_EQ(walked,
            (std::vector<std::string>{"export-multiple", "export-format-csv", "export-format-json",
                                      "export-format-jsonl", "export-format-sql"}));
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  EXPECT_TRUE(dialog()->folder_input()->isAncestorOf(focus))
      << focus->metaObject()->className() << " " << focus->objectName().toStdString();
  // Enter on a missing folder: the message shows whole and the typing goes on in the field.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
  QTest::keyClicks(QApplication::focusWidget(), "/falta");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  TAVOLN_WAIT_UNTIL(find("export-status") != nullptr);
  settle();
  EXPECT_TRUE(dialog()->folder_input()->isAncestorOf(QApplication::focusWidget()));
  QWidget* notice = find("export-status");
  QWidget* viewport = dialog()->body()->viewport();
  const QRect shown(notice->mapTo(viewport, QPoint(0, 0)), notice->size());
  EXPECT_TRUE(viewport->rect().contains(shown))
      << shown.y() << "+" << shown.height() << " in " << viewport->height();
  EXPECT_EQ(cut_texts(), std::vector<std::string>{});
  QTest::keyClicks(QApplication::focusWidget(), "x");
  settle();
  EXPECT_EQ(find("export-status"), nullptr);  // typing removes it
}

}  // namespace
}  // namespace tavoln::ui

namespace tavoln::ui {
namespace {

// The format cards are one choice by keys: the arrows move the focus from card to card, Space
// or Enter picks the focused one (which keeps the focus, ringed), and the advanced options open
// by keys with every check row of the format a Tab stop that Space flips.
TEST_F(ExportDialogTest, FormatCardsAndAdvancedOptionsByKeysAlone) {
  show("CREATE TABLE t (x);");
  workspace_->model().data_dialogs().export_dialog_new("t");
  settle();
  ASSERT_NE(dialog(), nullptr);
  auto at = [] {
    QWidget* w = QApplication::focusWidget();
    return w ? w->objectName().toStdString() : std::string();
  };
  auto press = [&](Qt::Key key) {
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), key);
    settle();
  };
  ASSERT_EQ(at(), "export-multiple");
  press(Qt::Key_Tab);
  ASSERT_EQ(at(), "export-format-csv");
  struct Step {
    Qt::Key key;
    const char* focused;
    db::ExportFormat format;
  } steps[] = {
      {Qt::Key_Right, "export-format-json", db::ExportFormat::Csv},
      {Qt::Key_Space, "export-format-json", db::ExportFormat::Json},
      {Qt::Key_Left, "export-format-csv", db::ExportFormat::Json},
      {Qt::Key_Left, "export-format-sql", db::ExportFormat::Json},  // round the ends
      {Qt::Key_Return, "export-format-sql", db::ExportFormat::Sql},
      {Qt::Key_Down, "export-format-csv", db::ExportFormat::Sql},
      {Qt::Key_Up, "export-format-sql", db::ExportFormat::Sql},
  };
  for (const Step& s : steps) {
    press(s.key);
    EXPECT_EQ(at(), s.focused) << s.focused;
    EXPECT_EQ(dialog()->model().options().format, s.format) << s.focused;
    EXPECT_FALSE(dialog()->model().running()) << "Enter on a card picks, it does not start";
  }
  auto* card = find<FormatCard>("export-format-sql");
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(card->current());
  EXPECT_TRUE(tavoln::test::draws_kit_focus_ring(card, card, QRectF(card->rect()), 7,
                                                 color(ThemeRole::AccentSoft), "export-card"));
  card->setFocus(Qt::TabFocusReason);

  // On to the advanced options, opened by Space; their rows come next.
  std::vector<std::string> walked;
  for (int i = 0; i < 8 && at() != "export-advanced-toggle"; ++i) press(Qt::Key_Tab);
  ASSERT_EQ(at(), "export-advanced-toggle");
  press(Qt::Key_Space);
  ASSERT_NE(find("export-advanced"), nullptr);
  EXPECT_EQ(at(), "export-advanced-toggle");
  for (int i = 0; i < 4; ++i) {
    press(Qt::Key_Tab);
    walked.push_back(at().empty() && QApplication::focusWidget()
                         ? QApplication::focusWidget()->parentWidget()->objectName().toStdString()
                         : at());
  }
  EXPECT_EQ(walked, (std::vector<std::string>{"sql-schema", "sql-create", "export-chunk",
                                              "delete-on-error"}));
  const bool before = dialog()->model().options().delete_on_error;
  press(Qt::Key_Space);
  EXPECT_EQ(dialog()->model().options().delete_on_error, !before);
  EXPECT_EQ(at(), "delete-on-error");
}

}  // namespace
}  // namespace tavoln::ui
