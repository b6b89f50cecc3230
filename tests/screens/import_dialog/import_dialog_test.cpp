// The import dialog's view offscreen, over stand-in jobs: the form with its preview and the
// new columns' types, the mapping onto an existing table, the progress of a run and the
// result, each in both themes with nothing cut and the state it shows; the body's height rule;
// and the dialog worked by mouse and keys alone.
#include "screens/import_dialog/import_dialog.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "app/shell/key_bindings.h"
#include "components/text_field/text_field.h"
#include "components/ui/actions.h"
#include "components/ui/button.h"
#include "components/ui/dialog_blocks.h"
#include "components/ui/key_scope.h"
#include "components/ui/style.h"
#include "db/sqlite/connection.h"
#include "host/host.h"
#include "platform/background.h"
#include "screens/import_dialog/import_widgets.h"
#include "support/output.h"
#include "support/shown.h"
#include "support/test_shell.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

using db::ImportValue;

db::PreviewTable clientes_preview() {
  db::PreviewTable t;
  t.columns = {"id", "EMAIL", "observação"};
  t.column_types = {"INTEGER", "TEXT", "REAL"};
  t.rows_read = 42;
  t.sample_rows = {
      {ImportValue::integer(1), ImportValue::of_text("ana@exemplo.com.br"), ImportValue::real(2.5)},
      {ImportValue::integer(2), ImportValue::null(), ImportValue::real(10)},
      {ImportValue::integer(3), ImportValue::of_text(std::string(200, 'x')),
       ImportValue::bytes(std::string(2048, '\1'))}};
  return t;
}

struct Fakes {
  db::ImportPreview preview{{clientes_preview()},     std::nullopt, 1536, db::CsvDelimiter::Comma,
                            db::ImportEncoding::Utf8, std::nullopt};
  std::vector<std::string> listed = {"clientes", "pedidos", "produtos"};
  std::shared_ptr<std::promise<void>> run_gate;
  std::mutex mutex;
  std::shared_ptr<db::ImportProgress> seen;  // the run's progress, once it started
  std::shared_ptr<db::ImportProgress> seen_progress() {
    std::lock_guard lock(mutex);
    return seen;
  }
  db::ImportResult result;
  std::optional<db::ImportRunError> failure;  // set: the run fails with it

  ImportDialogJobs jobs() {
    ImportDialogJobs j;
    j.analyze = [this](const db::ImportOptions&, const std::string&, bool, db::DbKind,
                       const std::atomic<bool>*) {
      return std::expected<db::ImportPreview, std::string>(preview);
    };
    j.list_tables = [this](const db::Connection&) {
      std::vector<db::TableEntry> out;
      for (const std::string& t : listed) out.push_back({db::SharedText(t), false});
      return std::expected<std::vector<db::TableEntry>, std::string>(out);
    };
    j.load_structure = [](const db::Connection&, const std::string& table) {
      db::TableStructure s;
      s.name = db::SharedText(table);
      db::ColumnInfo id, email;
      id.name = db::SharedText("id");
      email.name = db::SharedText("email");
      s.columns = {id, email};
      return std::expected<db::TableStructure, std::string>(s);
    };
    auto gate = run_gate ? run_gate->get_future().share() : std::shared_future<void>();
    j.run = [this, gate](const db::ImportOptions&, const std::string&, const db::Connection&,
                         std::shared_ptr<db::ImportProgress> p)
        -> std::expected<db::ImportResult, db::ImportRunError> {
      {
        std::lock_guard lock(mutex);
        seen = p;
      }
      if (gate.valid()) gate.wait();
      if (failure) return std::unexpected(*failure);
      return result;
    };
    return j;
  }
};

class ImportDialogViewTest : public testing::Test {
 protected:
  void SetUp() override {
    auto c = db::open_sqlite_file(test::shell_dir() / "impd_view.db", true, false);
    ASSERT_TRUE(c) << c.error();
    connection_ = *c;
    window_ = std::make_unique<QWidget>();
    window_->resize(760, 1000);
    window_->setAutoFillBackground(true);
  }
  void TearDown() override {
    if (run_held_) fakes_.run_gate->set_value();  // a failed check left the run waiting
    window_.reset();
    platform::wait_for_background();
    host().set_theme_mode(ThemeMode::Dark);
  }
  ImportDialog* open(const std::string& path, std::optional<std::string> target = {}) {
    auto* d = new ImportDialog(ImportDialogOpen{path, std::move(target), {}, *connection_},
                               fakes_.jobs(), window_.get());
    d->setFixedWidth(kImportDialogWidth);
    d->set_viewport_height(1000);
    d->move(20, 0);
    EXPECT_TRUE(test::show_active(window_.get()));
    settle();
    return d;
  }
  // Lets finished jobs answer (not while a run is held at its gate: the pool would wait on it).
  bool run_held_ = false;
  void settle() {
    for (int i = 0; i < 6; ++i) {
      if (!run_held_) platform::wait_for_background();
      QApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  template <class W = QWidget>
  static W* find(QWidget* root, const QString& id) {
    for (W* w : root->findChildren<W*>(id))
      if (w->isVisibleTo(root)) return w;
    return nullptr;
  }
  // Texts shown cut: labels too small for their text, one-line texts drawn elided.
  static std::vector<std::string> cut_texts(QWidget* root) {
    std::vector<std::string> out;
    for (QLabel* l : root->findChildren<QLabel*>()) {
      if (!l->isVisibleTo(root) || l->text().isEmpty()) continue;
      const bool whole = l->wordWrap() ? l->height() >= l->heightForWidth(l->width())
                                       : QFontMetrics(l->font()).horizontalAdvance(l->text()) <=
                                             l->contentsRect().width();
      if (!whole) out.push_back(l->text().toStdString());
    }
    for (ElidedText* t : root->findChildren<ElidedText*>())
      if (t->isVisibleTo(root) && t->elided()) out.push_back(t->text().toStdString());
    return out;
  }
  // The dialog's picture in both themes, saved, with `check` run on each.
  void pictures(ImportDialog* d, const std::string& name,
                const std::function<void(const QImage&, bool light)>& check) {
    for (ThemeMode mode : {ThemeMode::Dark, ThemeMode::Light}) {
      host().set_theme_mode(mode);
      const bool light = mode == ThemeMode::Light;
      QPalette p = window_->palette();
      p.setColor(QPalette::Window, color(ThemeRole::Surface));
      window_->setPalette(p);
      settle();
      // As the modal frame sizes it: its own height for its width.
      d->resize(kImportDialogWidth, d->sizeHint().height());
      settle();
      EXPECT_EQ(d->height(), d->sizeHint().height());
      // The body above the footer: nothing of it is drawn under the buttons.
      EXPECT_LE(d->body()->geometry().bottom(), d->findChild<QWidget*>("import-footer")->y());
      QImage image = d->grab().toImage();
      check(image, light);
      const auto path =
          test::output_dir() / "screens" / (name + (light ? "-light.png" : "-dark.png"));
      std::filesystem::create_directories(path.parent_path());
      EXPECT_TRUE(image.save(QString::fromStdString(path.string()))) << path;
    }
  }
  static std::vector<std::string> mapping_lines(QWidget* d) {
    std::vector<std::string> out;
    for (ElidedText* t : d->findChildren<ElidedText*>(QStringLiteral("import-mapping-line")))
      out.push_back(t->text().toStdString());
    return out;
  }

  std::optional<db::Connection> connection_;
  std::unique_ptr<QWidget> window_;
  Fakes fakes_;
};

TEST_F(ImportDialogViewTest, BodyHeightFollowsTheWindow) {
  EXPECT_EQ(ImportDialog::body_max_height(400), 200);
  EXPECT_EQ(ImportDialog::body_max_height(900), 674);
}

TEST_F(ImportDialogViewTest, PreviewOfANewTableShowsTheColumnTypes) {
  ImportDialog* d = open("/home/ana/Importar/vendas.csv");
  EXPECT_EQ(find<ElidedText>(d, "import-title")->text().toStdString(), "Importar \"vendas.csv\"");
  EXPECT_EQ(find<ElidedText>(d, "import-subtitle")->text().toStdString(),
            "1.5 KB · /home/ana/Importar");
  EXPECT_EQ(mapping_lines(d), (std::vector<std::string>{"INTEGER", "TEXT", "REAL"}));
  EXPECT_EQ(find<QLabel>(d, "import-preview-count")->text().toStdString(), "42 linhas no arquivo");
  EXPECT_FALSE(find<Button>(d, "import-start")->isEnabled() == false);
  EXPECT_TRUE(find<Button>(d, "import-delimiter-Comma")->selected());
  EXPECT_EQ(find<Button>(d, "import-encoding-Auto")->label().toStdString(), "Automática: UTF-8");
  EXPECT_TRUE(find<Button>(d, "import-target-new")->selected());
  EXPECT_NE(find(d, "import-table-name"), nullptr);
  EXPECT_EQ(d->width(), 720);
  // The grid is 150 per column and the preview cells cut what does not fit.
  QWidget* grid = find(d, "import-preview-grid");
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->minimumWidth(), 450);
  pictures(d, "import-preview-new", [&](const QImage& image, bool light) {
    SCOPED_TRACE(light ? "light" : "dark");
    // Only the long sample value is cut.
    std::vector<std::string> cut = cut_texts(d);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0], std::string(80, 'x'));
    for (ElidedText* t : d->findChildren<ElidedText*>(QStringLiteral("import-mapping-line")))
      EXPECT_EQ(color(t->role()), color(ThemeRole::HueViolet));
    // The current format's card is tinted, the others are faded.
    QWidget* csv = find(d, "import-format-CSV");
    const QColor inside = image.pixelColor(csv->mapTo(d, QPoint(4, csv->height() / 2)));
    EXPECT_NE(inside, color(ThemeRole::Surface));
  });
}

// A redraw for another section keeps the preview grid as it was built; one that changes what
// the grid shows builds it again with the new texts.
TEST_F(ImportDialogViewTest, PreviewGridIsKeptUntilWhatItShowsChanges) {
  ImportDialog* d = open("/home/ana/Importar/vendas.csv");
  QPointer<QWidget> grid = find(d, "import-preview-grid");
  ASSERT_TRUE(grid);
  const auto lines = mapping_lines(d);
  d->table_name_field()->replace_all("vendas_2026");
  settle();
  EXPECT_EQ(d->model().table_name_text(), "vendas_2026");
  ASSERT_TRUE(grid);
  EXPECT_EQ(find(d, "import-preview-grid"), grid.data());
  EXPECT_TRUE(grid->isVisibleTo(d));
  EXPECT_EQ(mapping_lines(d), lines);
  EXPECT_TRUE(cut_texts(d).size() <= 1u);
  // Onto an existing table: the second lines say where each column goes.
  d->model().choose_existing_mode();
  d->model().choose_table("clientes");
  settle();
  EXPECT_EQ(mapping_lines(d), (std::vector<std::string>{"✓ existe", "✓ existe", "ignorada"}));
  QWidget* again = find(d, "import-preview-grid");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(d->findChildren<QWidget*>(QStringLiteral("import-preview-grid")).size(), 1u);
  // Back to a new table: the types again.
  d->model().choose_new_table();
  settle();
  EXPECT_EQ(mapping_lines(d), lines);
}

TEST_F(ImportDialogViewTest, MappingOntoAnExistingTable) {
  ImportDialog* d = open("/tmp/clientes.csv");
  // The file's name matched the listed table clientes: existing-table mode with its columns.
  EXPECT_FALSE(d->model().new_table());
  EXPECT_TRUE(find<Button>(d, "import-target-existing")->selected());
  EXPECT_EQ(mapping_lines(d), (std::vector<std::string>{"✓ existe", "✓ existe", "ignorada"}));
  QWidget* summary = find(d, "import-mapping-summary");
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(summary->findChild<QLabel*>()->text().toStdString(),
            "2 de 3 colunas do arquivo entram na tabela · as outras são ignoradas");
  ASSERT_NE(find(d, "import-table-0"), nullptr);
  // A filter keeps the matching tables; one matching nothing says so.
  d->filter_field()->replace_all("PED");
  settle();
  EXPECT_EQ(d->model().filtered_tables(), (std::vector<std::string>{"pedidos"}));
  EXPECT_EQ(find(d, "import-table-1"), nullptr);
  d->filter_field()->replace_all("zzz");
  settle();
  EXPECT_EQ(find(d, "import-table-0"), nullptr);
  EXPECT_NE(find(d, "import-truncate"), nullptr);
  d->filter_field()->replace_all("");
  settle();
  pictures(d, "import-mapping-existing", [&](const QImage&, bool) {
    std::vector<std::string> cut = cut_texts(d);
    EXPECT_EQ(cut, std::vector<std::string>{std::string(80, 'x')});
  });
  // Clicking another table chooses it.
  QTest::mouseClick(find(d, "import-table-1"), Qt::LeftButton);
  settle();
  EXPECT_EQ(d->model().target_table(), "pedidos");
}

TEST_F(ImportDialogViewTest, ProgressThenResult) {
  fakes_.run_gate = std::make_shared<std::promise<void>>();
  fakes_.result.tables = {{"vendas", 1499, true}, {"itens", 1, true}};
  fakes_.result.errors = {"Linha 12: valor inválido para INTEGER"};
  fakes_.result.ignored_fields = {"vendas.a", "vendas.b", "vendas.c", "vendas.d", "vendas.e",
                                  "vendas.f", "vendas.g", "vendas.h", "vendas.i"};
  fakes_.result.error_count = 1;
  ImportDialog* d = open("/tmp/vendas.csv");
  run_held_ = true;
  QTest::mouseClick(find<Button>(d, "import-start"), Qt::LeftButton);
  settle();
  ASSERT_TRUE(d->model().running());
  TAVOLN_WAIT_UNTIL(fakes_.seen_progress() != nullptr);
  QPointer<QWidget> progress = find(d, "import-progress");
  ASSERT_TRUE(progress);
  fakes_.seen_progress()->total = 4 * 1048576;
  fakes_.seen_progress()->done = 3 * 1048576;
  fakes_.seen_progress()->rows = 120000;
  // The ticker writes the counters into the body shown, which stays as it was built.
  TAVOLN_WAIT_UNTIL(find<QLabel>(d, "import-progress-rows") &&
                    find<QLabel>(d, "import-progress-rows")->text() == "120.000 linhas");
  EXPECT_EQ(find<QLabel>(d, "import-progress-percent")->text().toStdString(), "75%");
  EXPECT_EQ(find(d, "import-progress"), progress.data());
  EXPECT_EQ(find(d, "import-change-file"), nullptr);
  Button* abort = find<Button>(d, "import-abort");
  ASSERT_NE(abort, nullptr);
  EXPECT_EQ(abort->label().toStdString(), "Cancelar importação");
  pictures(d, "import-progress", [&](const QImage&, bool) {
    EXPECT_EQ(cut_texts(d), std::vector<std::string>{});
    auto* bar = find<ProgressTrack>(d, "import-progress-bar");
    ASSERT_NE(bar, nullptr);
    EXPECT_FLOAT_EQ(bar->fraction(), 0.75f);
    EXPECT_GT(bar->width(), 600);
  });
  // Escape and "Fechar" paths do nothing while it runs.
  d->model().request_close();
  EXPECT_TRUE(d->model().running());
  fakes_.run_gate->set_value();
  run_held_ = false;
  TAVOLN_WAIT_UNTIL(std::holds_alternative<import_state::Done>(d->model().state()));
  settle();
  EXPECT_EQ(find<QLabel>(d, "import-result-summary")->text().toStdString(),
            "1.500 linhas importadas em 2 tabelas · 1 com erro");
  EXPECT_EQ(find<QLabel>(d, "import-result-created")->text().toStdString(),
            "Tabelas criadas: vendas, itens");
  EXPECT_EQ(find<QLabel>(d, "import-result-ignored")->text().toStdString(),
            "Campos ignorados (não existem na tabela): vendas.a, vendas.b, vendas.c, vendas.d, "
            "vendas.e, vendas.f e mais 3");
  QWidget* errors = find(d, "import-result-errors");
  ASSERT_NE(errors, nullptr);
  EXPECT_NE(find(d, "import-close"), nullptr);
  EXPECT_EQ(find(d, "import-open-table"), nullptr);  // two tables: no "Abrir tabela"
  pictures(d, "import-result", [&](const QImage&, bool) {
    EXPECT_EQ(cut_texts(d), std::vector<std::string>{});
    bool found = false;
    for (QLabel* l : errors->findChildren<QLabel*>())
      found = found || l->text() == "1 linha com erro foi pulada";
    EXPECT_TRUE(found);
  });
}

// A window too low for the whole form: the error of a failed run, shown below the preview,
// is scrolled into view, and stays there while the form redraws.
TEST_F(ImportDialogViewTest, AFailedRunsErrorIsScrolledIntoView) {
  window_->resize(760, 560);
  fakes_.failure =
      db::ImportRunError{"Linha 1234: O valor é longo demais para a coluna \"v\"", {}, false, {}};
  ImportDialog* d = open("/tmp/vendas.csv");
  d->resize(kImportDialogWidth, d->sizeHint().height());
  settle();
  QScrollArea* body = d->body();
  ASSERT_GT(body->widget()->height(), body->viewport()->height());  // the form scrolls
  EXPECT_EQ(body->verticalScrollBar()->value(), 0);
  auto in_view = [&](QWidget* w) {
    const QRect r(w->mapTo(body->viewport(), QPoint(0, 0)), w->size());
    return body->viewport()->rect().contains(r);
  };
  QTest::mouseClick(find<Button>(d, "import-start"), Qt::LeftButton);
  TAVOLN_WAIT_UNTIL(d->model().status().has_value());
  settle();
  auto* notice = find<NoticeBox>(d, "notice-box");
  ASSERT_NE(notice, nullptr);
  bool names_row = false;
  for (QLabel* l : notice->findChildren<QLabel*>())
    names_row = names_row || l->text().startsWith("Linha 1234: O valor é longo demais");
  EXPECT_TRUE(names_row);
  EXPECT_TRUE(in_view(notice)) << notice->mapTo(body->viewport(), QPoint(0, 0)).y() << " of "
                               << body->viewport()->height();
  EXPECT_EQ(cut_texts(notice), std::vector<std::string>{});
  // A redraw that changes nothing of the error leaves the scroll where the user has it.
  body->verticalScrollBar()->setValue(0);
  d->model().set_error_policy(db::ImportErrorPolicy::Skip);
  settle();
  EXPECT_EQ(body->verticalScrollBar()->value(), 0);
}

// Where the keyboard starts: a CSV file opens on its first check row, a script (whose form has
// no option) on a control that leaves Enter to the dialog, or else on "Importar"; either way
// Enter imports.
TEST_F(ImportDialogViewTest, OpensOnAControlWhoseEnterImports) {
  bind_all_keys(host().action_registry(), {});
  host().action_registry().install_on_application();
  struct Uninstall {
    ~Uninstall() { qApp->removeEventFilter(&host().action_registry()); }
  } uninstall;
  const struct {
    const char* path;
    const char* focused;
  } cases[] = {{"/tmp/vendas.csv", "import-header"}, {"/tmp/loja.sql", nullptr}};
  for (const auto& c : cases) {
    ImportDialog* d = open(c.path);
    d->take_focus();
    settle();
    QWidget* at = QApplication::focusWidget();
    ASSERT_NE(at, nullptr) << c.path;
    EXPECT_TRUE(d->isAncestorOf(at)) << c.path;
    if (c.focused) EXPECT_EQ(at->objectName().toStdString(), c.focused) << c.path;
    else EXPECT_TRUE(!takes_enter(at) || at->objectName() == "import-start") << c.path;
    QTest::keyClick(at, Qt::Key_Return);
    TAVOLN_WAIT_UNTIL(std::holds_alternative<import_state::Done>(d->model().state())) << c.path;
    settle();
    delete d;
  }
}

TEST_F(ImportDialogViewTest, AScriptWhoseCopyWasSkippedIsNotCalledFinished) {
  fakes_.result.commands = 41;
  fakes_.result.error_count = 1;
  fakes_.result.errors = {"Comando da linha 7: valor inválido para integer: \"x\""};
  fakes_.result.skipped_copies = {"public.pedidos"};
  ImportDialog* d = open("/tmp/loja.sql");
  QTest::mouseClick(find<Button>(d, "import-start"), Qt::LeftButton);
  TAVOLN_WAIT_UNTIL(std::holds_alternative<import_state::Done>(d->model().state()));
  settle();
  EXPECT_EQ(find<QLabel>(d, "import-result-title")->text().toStdString(), "Importação incompleta");
  EXPECT_EQ(find<QLabel>(d, "import-result-summary")->text().toStdString(),
            "41 comandos executados · 1 com erro");
  EXPECT_EQ(find<QLabel>(d, "import-result-skipped-data")->text().toStdString(),
            "Dados não carregados (o COPY falhou e foi pulado): public.pedidos");
  pictures(d, "import-result-skipped-copy",
           [&](const QImage&, bool) { EXPECT_EQ(cut_texts(d), std::vector<std::string>{}); });

  // Without a skipped block the same errors still end in a finished import.
  fakes_.result.skipped_copies.clear();
  ImportDialog* again = open("/tmp/loja.sql");
  QTest::mouseClick(find<Button>(again, "import-start"), Qt::LeftButton);
  TAVOLN_WAIT_UNTIL(std::holds_alternative<import_state::Done>(again->model().state()));
  settle();
  EXPECT_EQ(find<QLabel>(again, "import-result-title")->text().toStdString(),
            "Importação concluída");
  EXPECT_EQ(find(again, "import-result-skipped-data"), nullptr);
}

// What the reading found is told under the grid, and its two choices are reached and
// pressed by keys: a file with rows of another field count does not start until accepted.
TEST_F(ImportDialogViewTest, TheReadingsNoticesAndTheirChoices) {
  fakes_.preview.detected_delimiter = db::CsvDelimiter::Semicolon;
  fakes_.preview.tables[0].short_rows = 3;
  fakes_.preview.tables[0].long_rows = 1;
  fakes_.preview.tables[0].decimal_comma_columns = {"observação"};
  ImportDialog* d = open("/tmp/vendas.csv");
  QWidget* ragged = find(d, "import-preview-ragged");
  ASSERT_NE(ragged, nullptr);
  EXPECT_EQ(ragged->findChild<QLabel*>()->text().toStdString(),
            "3 linhas com menos campos que o cabeçalho; 1 com mais");
  QWidget* comma = find(d, "import-preview-decimal-comma");
  ASSERT_NE(comma, nullptr);
  EXPECT_EQ(comma->findChild<QLabel*>()->text().toStdString(),
            "Números com vírgula decimal lidos como números em \"observação\"");
  auto* decimal = find<OptionCheckbox>(d, "import-decimal-comma");
  auto* accept = find<OptionCheckbox>(d, "import-accept-ragged");
  ASSERT_NE(decimal, nullptr);
  ASSERT_NE(accept, nullptr);
  EXPECT_TRUE(decimal->checked());
  EXPECT_FALSE(accept->checked());
  for (QWidget* w : {static_cast<QWidget*>(decimal), static_cast<QWidget*>(accept)})
    EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus) << w->objectName().toStdString();
  pictures(d, "import-preview-notices", [&](const QImage&, bool) {
    EXPECT_EQ(cut_texts(d), std::vector<std::string>{std::string(80, 'x')});
  });
  d->model().start_import();
  settle();
  ASSERT_TRUE(d->model().status());
  EXPECT_TRUE(d->model().status()->is_error);
  EXPECT_TRUE(d->model().idle());
  // Space on the focused choice turns it on; then the run starts.
  find<OptionCheckbox>(d, "import-accept-ragged")->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  settle();
  EXPECT_TRUE(d->model().options().accept_ragged);
  // The rebuilt dialog keeps the keyboard on the choice just pressed.
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), "import-accept-ragged");
  EXPECT_TRUE(find<OptionCheckbox>(d, "import-accept-ragged")->checked());
  find<OptionCheckbox>(d, "import-decimal-comma")->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  settle();
  EXPECT_FALSE(d->model().options().decimal_comma);
  d->model().start_import();
  settle();
  EXPECT_TRUE(std::holds_alternative<import_state::Done>(d->model().state()));
}

TEST_F(ImportDialogViewTest, KeysAloneWorkTheDialog) {
  // Keys go through the registry as in the program.
  bind_all_keys(host().action_registry(), {});
  host().action_registry().install_on_application();
  struct Uninstall {
    ~Uninstall() { qApp->removeEventFilter(&host().action_registry()); }
  } uninstall;
  ImportDialog* d = open("/tmp/vendas.csv");
  std::vector<DataDialogEvent> events;
  QObject::connect(d, &DataDialogPanel::dialog_event,
                   [&](const DataDialogEvent& e) { events.push_back(e); });
  // The name field: typing clears an error, Enter starts.
  d->table_name_field()->replace_all("");
  settle();
  d->table_name_field()->focus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  settle();
  ASSERT_TRUE(d->model().status());
  EXPECT_EQ(d->model().status()->text, "Dê um nome para a nova tabela");
  EXPECT_NE(find<NoticeBox>(d, "notice-box"), nullptr);
  EXPECT_TRUE(d->table_name_field()->has_focus());  // the rebuild kept the keyboard there
  QTest::keyClicks(QApplication::focusWidget(), "vendas_2");
  settle();
  EXPECT_FALSE(d->model().status());
  EXPECT_EQ(d->model().table_name_text(), "vendas_2");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  settle();
  EXPECT_TRUE(std::holds_alternative<import_state::Done>(d->model().state()));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<dialog_event::Imported>(events[0]));
  // Done: the focus is on the dialog, and "enter" closes it.
  d->take_focus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<dialog_event::Close>(events[1]));
}

// The keyboard keeps working across rebuilds: after "Trocar arquivo…" answers, the focus is on
// the new form's first check row (Enter imports, Escape closes); on the result "Fechar" holds it,
// ringed, whether the import started by keys or by a press on "Importar", and Escape closes.
TEST_F(ImportDialogViewTest, FocusSurvivesTheFileChangeAndTheResult) {
  bind_all_keys(host().action_registry(), {});
  host().action_registry().install_on_application();
  struct Uninstall {
    ~Uninstall() { qApp->removeEventFilter(&host().action_registry()); }
  } uninstall;
  ImportDialog* d = open("/tmp/vendas.csv");
  std::vector<DataDialogEvent> events;
  QObject::connect(d, &DataDialogPanel::dialog_event,
                   [&](const DataDialogEvent& e) { events.push_back(e); });
  // As the real chooser does: the answer comes later, from the event loop.
  d->set_file_chooser([](QWidget* owner, std::function<void(std::string)> chosen) {
    QTimer::singleShot(0, owner, [chosen] { chosen("/tmp/outros.csv"); });
  });
  auto press = [&](Qt::Key key) {
    QWidget* at = QApplication::focusWidget();
    ASSERT_NE(at, nullptr) << "nothing has the focus";
    QTest::keyClick(at, key);
    settle();
  };
  auto closes = [&] {
    return !events.empty() && std::holds_alternative<dialog_event::Close>(events.back());
  };
  Button* change = find<Button>(d, "import-change-file");
  ASSERT_NE(change, nullptr);
  change->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Space);
  ASSERT_EQ(d->model().path(), "/tmp/outros.csv");
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "import-header");
  press(Qt::Key_Escape);
  EXPECT_TRUE(closes());
  events.clear();
  press(Qt::Key_Return);
  ASSERT_TRUE(std::holds_alternative<import_state::Done>(d->model().state()));
  Button* close = find<Button>(d, "import-close");
  ASSERT_NE(close, nullptr);
  EXPECT_TRUE(close->hasFocus());
  press(Qt::Key_Escape);
  EXPECT_TRUE(closes());

  // Started by a press on "Importar", whose button goes with the form.
  ImportDialog* again = open("/tmp/vendas.csv");
  QTest::mouseClick(find<Button>(again, "import-start"), Qt::LeftButton);
  settle();
  ASSERT_TRUE(std::holds_alternative<import_state::Done>(again->model().state()));
  close = find<Button>(again, "import-close");
  ASSERT_NE(close, nullptr);
  EXPECT_TRUE(close->hasFocus());
}

}  // namespace
}  // namespace tavoln::ui
