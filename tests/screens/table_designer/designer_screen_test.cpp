// The designer tab driven through its widgets, offscreen: on SQLite, PostgreSQL and MariaDB a
// table typed into the form is created, then altered (renamed, retyped, added and dropped
// columns, the drop confirmed in its dialog) and reads back as designed; a SQLite rebuild
// under enforced foreign keys keeps the child rows. Pictures of the form in both themes.
#include "screens/table_designer/table_designer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include <fmt/format.h>

#include "components/kit_fixture.h"
#include "components/menu/dropdown.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/builders.h"
#include "components/ui/button.h"
#include "components/ui/modal.h"
#include "components/ui/style.h"
#include "db/base/ascii.h"
#include "db/mysql/mysql_test_support.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "db/table_reads.h"
#include "screens/table_designer/column_row.h"
#include "support/labels.h"
#include "support/output.h"

namespace tavoln::ui {
namespace {

class DesignerWidgets : public test::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    window_->resize(1100, 760);
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }
  void TearDown() override {
    designers_.clear();
    KitTest::TearDown();
  }
  // A designer filling the window, loaded.
  TableDesigner* open(std::optional<std::string> table) {
    auto* d = new TableDesigner(*conn_, std::move(table), window_.get());
    designers_.emplace_back(d);
    d->setGeometry(window_->rect());
    d->show();
    QObject::connect(d, &TabView::view_event, [this](const ViewEvent& e) { events_.push_back(e); });
    wait(d);
    EXPECT_FALSE(d->state().loading);
    QApplication::processEvents();
    return d;
  }
  // Returns at once when the job already answered (a click's event processing can deliver it).
  static void wait(TableDesigner* d) {
    if (d->state().loading || d->state().saving) {
      QSignalSpy done(d, &TableDesigner::job_finished);
      ASSERT_TRUE(done.wait(20000));
    }
    QApplication::processEvents();
  }
  static void type(TextField* field, const QString& text) {
    TextInputView* edit = field->view();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
  }
  static void click(QWidget* w) {
    ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    QApplication::processEvents();
  }
  // Picks the option whose text is `option` (ignoring case) from the open list.
  void pick(Dropdown* d, std::string_view option) {
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < d->options().size(); ++i)
      if (db::ascii_iequals(d->options()[i], option)) index = i;
    ASSERT_TRUE(index) << option;
    QTest::qWait(Dropdown::kReopenGuardMs + 10);
    click(d);
    ASSERT_TRUE(d->is_open());
    DropdownList* list = d->list();
    ASSERT_NE(list, nullptr);
    QTest::mouseClick(list, Qt::LeftButton, {}, list->row_rect(*index).center());
    QApplication::processEvents();
    EXPECT_EQ(d->selected(), index);
  }
  template <typename T>
  const T* last() const {
    for (auto it = events_.rbegin(); it != events_.rend(); ++it)
      if (const T* e = std::get_if<T>(&*it)) return e;
    return nullptr;
  }
  static ColumnRow* row(TableDesigner* d, std::size_t i) {
    EXPECT_LT(i, d->column_rows().size());
    return d->column_rows().at(i);
  }

  std::optional<db::Connection> conn_;
  std::vector<std::unique_ptr<TableDesigner>> designers_;
  std::vector<ViewEvent> events_;
};

// --- the same road on every engine ---------------------------------------------------------

struct EngineCase {
  db::DbKind dialect;
  const char* int_type;
  const char* wide_type;
  const char* text_type;
};

void PrintTo(const EngineCase& e, std::ostream* out) { *out << e.int_type; }

class DesignerEngine : public DesignerWidgets, public ::testing::WithParamInterface<EngineCase> {
 protected:
  void SetUp() override {
    DesignerWidgets::SetUp();
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    unique_ = "dsg_" + std::to_string(getpid());
    switch (GetParam().dialect) {
      case db::DbKind::Postgres: {
        TAVOLN_REQUIRE_PG();
        conn_ = tavoln::test::open_pg();
        schema_ = unique_;
        ASSERT_TRUE(db::execute_script(
            *conn_, fmt::format("DROP SCHEMA IF EXISTS {0} CASCADE; CREATE SCHEMA {0}; "
                                "SET search_path TO {0}",
                                schema_)));
        break;
      }
      case db::DbKind::Mysql: {
        TAVOLN_REQUIRE_MYSQL();
        database_ = tavoln::test::suite_database("designer_widgets");
        auto c = tavoln::test::open_mysql_db(database_, true);
        ASSERT_TRUE(c) << c.error();
        conn_ = *c;
        break;
      }
      default: {
        auto c = db::open_sqlite_file(tavoln::test::fresh_temp_dir("designer-widgets") / "d.db",
                                      true, false);
        ASSERT_TRUE(c) << c.error();
        conn_ = db::Connection(*c);
      }
    }
  }
  void TearDown() override {
    designers_.clear();
    if (conn_ && !schema_.empty())
      (void)db::execute_script(*conn_, fmt::format("DROP SCHEMA IF EXISTS {} CASCADE", schema_));
    conn_.reset();
    if (!database_.empty()) tavoln::test::drop_mysql_db(database_);
    DesignerWidgets::TearDown();
  }
  // The name a loaded table goes by in the designer.
  std::string table(const std::string& name) const {
    return schema_.empty() ? name : schema_ + "." + name;
  }
  db::TableDesign reread(const std::string& name) {
    TableDesigner* d = open(table(name));
    EXPECT_TRUE(d->state().existing_table) << name;
    return collect_designer_definition(d->state());
  }
  static bool same_type(std::string a, std::string b) {
    db::ascii_lower_in_place(a);
    db::ascii_lower_in_place(b);
    return a == b || a.starts_with(b + "(") || b.starts_with(a + "(");
  }
  static void expect_same(const db::TableDesign& got, const db::TableDesign& want) {
    ASSERT_EQ(got.columns.size(), want.columns.size());
    for (std::size_t i = 0; i < want.columns.size(); ++i) {
      const db::ColumnDesign &g = got.columns[i], &w = want.columns[i];
      SCOPED_TRACE(w.name);
      EXPECT_EQ(g.name, w.name);
      EXPECT_TRUE(same_type(g.data_type, w.data_type)) << g.data_type << " vs " << w.data_type;
      EXPECT_EQ(g.primary_key, w.primary_key);
      // The single integer key is written without NOT NULL (it can never hold NULL); a SQLite
      // catalogue then reports it nullable.
      EXPECT_EQ(g.not_null || g.primary_key, w.not_null || w.primary_key);
      EXPECT_EQ(g.unique, w.unique);
      EXPECT_EQ(g.default_value, w.default_value);
    }
  }

  std::string unique_, schema_, database_;
};

TEST_P(DesignerEngine, TypedTableIsCreatedAlteredAndReadsBackAsDesigned) {
  const EngineCase& e = GetParam();
  TableDesigner* d = open(std::nullopt);
  EXPECT_EQ(d->title_label()->text(), "Nova tabela");
  EXPECT_EQ(d->save_button()->label(), "Criar tabela");
  EXPECT_TRUE(d->name_field()->has_focus()) << "a new table starts in its name";
  ASSERT_EQ(d->column_rows().size(), 2u);

  // Named with its schema on PostgreSQL: a bare name is public's, whatever the search_path.
  type(d->name_field(), QString::fromStdString(" " + table("itens") + " "));
  type(row(d, 1)->name_field(), "nome");
  click(row(d, 1)->not_null_box());
  click(d->add_column_button());
  ASSERT_EQ(d->column_rows().size(), 3u);
  EXPECT_TRUE(row(d, 2)->name_field()->has_focus()) << "a new row starts in its name";
  EXPECT_EQ(row(d, 2)->type_select()->options()[*row(d, 2)->type_select()->selected()],
            db::ascii_iequals(e.text_type, "text") ? e.text_type : "TEXT");
  QTest::keyClicks(row(d, 2)->name_field()->view(), "qtd");
  pick(row(d, 2)->type_select(), e.int_type);
  type(row(d, 2)->default_field(), "0");
  click(d->add_column_button());
  QTest::keyClicks(row(d, 3)->name_field()->view(), "velho");
  pick(row(d, 3)->type_select(), e.int_type);
  click(row(d, 3)->unique_box());
  EXPECT_TRUE(d->save_button()->isEnabled());
  EXPECT_NE(d->preview_text().find("CREATE TABLE"), std::string::npos) << d->preview_text();
  const db::TableDesign created = collect_designer_definition(d->state());
  EXPECT_EQ(created.name, table("itens"));

  // The keyboard's save, from the field the user is typing in.
  QTest::keyClick(row(d, 3)->name_field()->view(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(d->state().saving);
  EXPECT_TRUE(d->saving_indicator()->isVisible());
  EXPECT_FALSE(d->save_button()->isEnabled());
  wait(d);
  ASSERT_FALSE(d->state().message) << *d->state().message;
  const auto* saved = last<view_event::StructureSaved>();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->table, table("itens"));
  EXPECT_FALSE(saved->old_name);
  expect_same(reread("itens"), created);

  ASSERT_TRUE(db::execute_script(*conn_, "INSERT INTO itens (id, nome, qtd) VALUES (1, 'a', 2)"));
  TableDesigner* a = open(table("itens"));
  EXPECT_EQ(a->title_label()->text().toStdString(), "Estrutura: " + table("itens"));
  EXPECT_EQ(a->save_button()->label(), "Salvar alterações");
  EXPECT_FALSE(a->save_button()->isEnabled());
  EXPECT_EQ(a->preview_text(), "-- Nenhuma alteração ainda");
  EXPECT_FALSE(a->tab_is_dirty());
  ASSERT_EQ(a->column_rows().size(), 4u);
  EXPECT_TRUE(row(a, 0)->key_icon()->isVisible());
  EXPECT_FALSE(row(a, 1)->key_icon()->isVisible());

  type(row(a, 1)->name_field(), "titulo");
  EXPECT_TRUE(a->save_button()->isEnabled());
  pick(row(a, 2)->type_select(), e.wide_type);
  click(a->add_column_button());
  ASSERT_EQ(a->column_rows().size(), 5u);
  EXPECT_TRUE(row(a, 4)->tinted());
  EXPECT_FALSE(row(a, 1)->tinted());
  QTest::keyClicks(row(a, 4)->name_field()->view(), "obs");
  const std::uint64_t old_id = row(a, 3)->row_id();
  click(row(a, 3)->remove_button());
  ASSERT_EQ(a->column_rows().size(), 4u);
  EXPECT_EQ(a->column_row(old_id), nullptr);
  EXPECT_TRUE(a->tab_is_dirty());
  if (e.dialect == db::DbKind::Sqlite)
    EXPECT_EQ(a->save_button()->label(), "Salvar (remove colunas)");
  else EXPECT_EQ(a->save_button()->label(), "Salvar alterações");
  const db::TableDesign altered = collect_designer_definition(a->state());

  // Dropping "velho" waits for the dialog: no, then yes.
  click(a->save_button());
  ASSERT_NE(a->confirmation(), nullptr);
  auto* question = a->confirmation()->findChild<QLabel*>("designer-confirm-text");
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(question->text(), "A coluna \"velho\" será apagada com seus dados.");
  EXPECT_FALSE(a->state().saving);
  click(a->confirmation()->findChild<Button*>("designer-confirm-cancel"));
  EXPECT_FALSE(a->state().pending_confirmation);
  QApplication::processEvents();
  EXPECT_EQ(a->confirmation(), nullptr);
  click(a->save_button());
  ASSERT_NE(a->confirmation(), nullptr);
  // No event processing between the click and the look: the save's answer may not come first.
  QTest::mouseClick(a->confirmation()->findChild<Button*>("designer-confirm-ok"), Qt::LeftButton);
  EXPECT_TRUE(a->state().saving);
  wait(a);
  ASSERT_FALSE(a->state().message) << *a->state().message;
  const auto* toast = last<view_event::Toast>();
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->kind, ToastKind::Success) << toast->text;
  EXPECT_EQ(toast->text, "Estrutura de \"" + altered.name + "\" atualizada");
  expect_same(reread("itens"), altered);
  auto kept = db::run_script(*conn_, "SELECT titulo FROM itens", 0, 1);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->rows.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, DesignerEngine,
                         ::testing::Values(EngineCase{db::DbKind::Sqlite, "INTEGER", "NUMERIC",
                                                      "TEXT"}));

TAVOLN_TEST_INSTANCE_LABELS(DesignerEngine, Pg, pg);
INSTANTIATE_TEST_SUITE_P(Pg, DesignerEngine,
                         ::testing::Values(EngineCase{db::DbKind::Postgres, "integer", "bigint",
                                                      "text"}));

TAVOLN_TEST_INSTANCE_LABELS(DesignerEngine, Mysql, mysql);
INSTANTIATE_TEST_SUITE_P(Mysql, DesignerEngine,
                         ::testing::Values(EngineCase{db::DbKind::Mysql, "INT", "BIGINT", "TEXT"}));

// --- SQLite: the rebuild under enforced foreign keys -------------------------------------

class DesignerSqlite : public DesignerWidgets {
 protected:
  void SetUp() override {
    DesignerWidgets::SetUp();
    auto c =
        db::open_sqlite_file(tavoln::test::fresh_temp_dir("designer-fk") / "d.db", true, false);
    ASSERT_TRUE(c) << c.error();
    conn_ = db::Connection(*c);
  }
  std::int64_t count(const char* sql) {
    auto r = db::run_script(*conn_, sql, 0, 1);
    EXPECT_TRUE(r) << r.error();
    return r ? std::get<std::int64_t>(r->rows[0][0].v) : -1;
  }
};

TEST_F(DesignerSqlite, RebuildWithForeignKeysOnKeepsTheChildRows) {
  ASSERT_TRUE(db::execute_script(
      *conn_,
      "CREATE TABLE pai (id INTEGER PRIMARY KEY, nome TEXT, sobra TEXT);"
      "INSERT INTO pai VALUES (1, 'a', 'x'), (2, 'b', 'y');"
      "CREATE TABLE filho (pid INTEGER REFERENCES pai (id) ON DELETE CASCADE, n TEXT);"
      "INSERT INTO filho VALUES (1, 'p'), (2, 'q'), (2, 'r');"));
  ASSERT_EQ(count("PRAGMA foreign_keys"), 1);
  TableDesigner* d = open("pai");
  pick(row(d, 1)->type_select(), "BLOB");
  click(row(d, 2)->remove_button());
  EXPECT_EQ(d->save_button()->label(), "Salvar (remove colunas)");
  EXPECT_NE(d->preview_text().find("-- Reconstrução da tabela (os dados são preservados)"),
            std::string::npos)
      << d->preview_text();
  const db::TableDesign design = collect_designer_definition(d->state());
  click(d->save_button());
  ASSERT_NE(d->confirmation(), nullptr);
  EXPECT_TRUE(d->confirmation()->isVisible());
  // Enter answers the dialog.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  wait(d);
  ASSERT_FALSE(d->state().message) << *d->state().message;
  EXPECT_EQ(count("SELECT count(*) FROM filho"), 3);
  EXPECT_EQ(count("SELECT count(*) FROM pai"), 2);
  EXPECT_EQ(count("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM pragma_foreign_key_check"), 0);
  TableDesigner* again = open("pai");
  const db::TableDesign got = collect_designer_definition(again->state());
  ASSERT_EQ(got.columns.size(), design.columns.size());
  for (std::size_t i = 0; i < got.columns.size(); ++i) {
    EXPECT_EQ(got.columns[i].name, design.columns[i].name);
    EXPECT_TRUE(db::ascii_iequals(got.columns[i].data_type, design.columns[i].data_type));
  }
}

TEST_F(DesignerSqlite, PreviewFollowsTheFormAndCopiesWhatItShows) {
  TableDesigner* d = open(std::nullopt);
  EXPECT_EQ(d->preview_caption()->text(), "AINDA FALTA");
  EXPECT_EQ(d->preview_text(), "Dê um nome para a tabela.");
  EXPECT_FALSE(d->copy_button()->isVisible());
  EXPECT_FALSE(d->save_button()->isEnabled());
  EXPECT_EQ(d->preview_label()->font().family(), ui_font(12.5).family());
  // The shortcut on an invalid design shows its message in the form; nothing runs.
  QTest::keyClick(d->name_field()->view(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(d->message_box()->isVisible());
  EXPECT_EQ(d->message_label()->text(), "Dê um nome para a tabela.");
  EXPECT_FALSE(d->state().saving);

  QTest::keyClicks(d->name_field()->view(), "t\"q");
  EXPECT_EQ(d->preview_caption()->text(), "SQL QUE SERÁ EXECUTADO");
  EXPECT_TRUE(d->copy_button()->isVisible());
  EXPECT_TRUE(d->save_button()->isEnabled());
  EXPECT_EQ(d->preview_label()->font().family(), mono_font(12.5).family());
  EXPECT_EQ(d->preview_label()->text().toStdString(), d->preview_text());
  click(d->copy_button());
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), d->preview_text());
  const auto* toast = last<view_event::Toast>();
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->text, "SQL copiado");

  // Options toggle their flags and the preview follows; Cancelar asks to close.
  ASSERT_NE(d->option_box("opt-strict"), nullptr);
  click(d->option_box("opt-strict"));
  EXPECT_TRUE(d->state().strict);
  EXPECT_NE(d->preview_text().find("STRICT"), std::string::npos);
  click(d->option_box("opt-strict"));
  EXPECT_FALSE(d->state().strict);
  // PK ticks the key icon, not "Não nulo".
  click(row(d, 1)->primary_key_box());
  EXPECT_TRUE(row(d, 1)->key_icon()->isVisible());
  EXPECT_FALSE(d->state().rows[1].not_null);
  // Tab walks from the table's name through the options into the first row, left to right.
  d->name_field()->focus();
  std::vector<std::string> walked;
  for (int i = 0; i < 10; ++i) {
    QWidget* at = QApplication::focusWidget();
    ASSERT_NE(at, nullptr);
    QTest::keyClick(at, Qt::Key_Tab);
    at = QApplication::focusWidget();
    ASSERT_NE(at, nullptr);
    // A field's editor has no name of its own: its field's.
    walked.push_back(
        (at->objectName().isEmpty() ? at->parentWidget() : at)->objectName().toStdString());
  }
  const std::string id = std::to_string(row(d, 0)->row_id());
  EXPECT_EQ(walked,
            (std::vector<std::string>{"opt-autoinc", "opt-without-rowid", "opt-strict",
                                      "col-name-" + id, "col-type-" + id, "pk-" + id, "nn-" + id,
                                      "uq-" + id, "col-default-" + id, "col-ref-" + id}));
  click(d->cancel_button());
  EXPECT_TRUE(last<view_event::CloseRequested>());
}

// A row removed by its trash button, by keys or by the mouse, hands the focus to the next
// row's trash button (the one before at the end, "Adicionar coluna" when none is left), so
// Tab goes on inside the tab and its shortcuts keep working.
TEST_F(DesignerSqlite, RemovedRowHandsTheFocusToItsNeighbour) {
  ASSERT_TRUE(db::execute_script(*conn_, "CREATE TABLE t (a INTEGER, b TEXT, c TEXT)"));
  TableDesigner* d = open("t");
  ASSERT_EQ(d->column_rows().size(), 3u);
  env_.registry.install_on_application();
  auto press = [](Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* at = QApplication::focusWidget();
    ASSERT_NE(at, nullptr);
    QTest::keyClick(at, key, mods);
    QApplication::processEvents();
  };
  // Tab from a row's default reaches its reference, then its trash button; Space there
  // removes the row.
  row(d, 0)->default_field()->focus();
  press(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), row(d, 0)->reference_select());
  press(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), row(d, 0)->remove_button());
  press(Qt::Key_Space);
  ASSERT_EQ(d->column_rows().size(), 2u);
  EXPECT_EQ(QApplication::focusWidget(), row(d, 0)->remove_button());
  EXPECT_EQ(d->state().rows[0].name, "b");
  // The last row's goes to the one before; the only one's to "Adicionar coluna".
  click(row(d, 1)->remove_button());
  ASSERT_EQ(d->column_rows().size(), 1u);
  EXPECT_EQ(QApplication::focusWidget(), row(d, 0)->remove_button());
  // Tab goes on to the next stop inside the tab.
  press(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), d->add_column_button());
  press(Qt::Key_Tab, Qt::ShiftModifier);
  press(Qt::Key_Space);
  ASSERT_EQ(d->column_rows().size(), 0u);
  EXPECT_EQ(QApplication::focusWidget(), d->add_column_button());
  // The tab's shortcut from there: an empty design cannot be saved, and says so.
  press(Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(d->message_box()->isVisible());
  // With a column back, the save of the dropped ones asks first.
  press(Qt::Key_Space);
  ASSERT_EQ(d->column_rows().size(), 1u);
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  QTest::keyClicks(QApplication::focusWidget(), "z");
  QApplication::processEvents();
  row(d, 0)->remove_button()->setFocus();
  press(Qt::Key_S, Qt::ControlModifier);
  EXPECT_NE(d->confirmation(), nullptr);
}

// --- pictures -------------------------------------------------------------------------------

class DesignerPicture : public DesignerSqlite {
 protected:
  void expect_aligned(TableDesigner* d) {
    // Every row's cells stand under the header's captions; a row is its 28 px fields, 6 px
    // above and below and its 1 px bottom line.
    QList<QLabel*> labels = d->findChildren<QLabel*>();
    auto caption_x = [&](const QString& text) {
      for (QLabel* l : labels)
        if (l->text() == text) return l->mapTo(d, QPoint(0, 0)).x();
      ADD_FAILURE() << text.toStdString();
      return -1;
    };
    for (ColumnRow* r : d->column_rows()) {
      EXPECT_EQ(r->height(), 41);
      EXPECT_EQ(r->type_select()->mapTo(d, QPoint(0, 0)).x(), caption_x("TIPO"));
      EXPECT_EQ(r->type_select()->width(), designer_cells::kType);
      EXPECT_EQ(r->primary_key_box()->mapTo(d, QPoint(0, 0)).x(), caption_x("PK"));
      EXPECT_EQ(r->not_null_box()->mapTo(d, QPoint(0, 0)).x(), caption_x("NÃO NULO"));
      EXPECT_EQ(r->unique_box()->mapTo(d, QPoint(0, 0)).x(), caption_x("ÚNICO"));
      EXPECT_EQ(r->default_field()->mapTo(d, QPoint(0, 0)).x(), caption_x("PADRÃO"));
      EXPECT_EQ(r->reference_select()->mapTo(d, QPoint(0, 0)).x(), caption_x("REFERÊNCIA"));
      EXPECT_EQ(r->reference_select()->width(), designer_cells::kReference);
      EXPECT_GE(r->name_field()->width(), designer_cells::kNameMin - 19);
      // The 16 px box with room for its focus ring.
      EXPECT_EQ(r->primary_key_box()->size(), QSize(22, 22));
    }
  }
};

TEST_F(DesignerPicture, NewTableWithTheMissingTablesMessage) {
  TableDesigner* d = open("sumiu");
  EXPECT_EQ(d->title_label()->text(), "Nova tabela");
  ASSERT_TRUE(d->message_box()->isVisible());
  EXPECT_EQ(d->message_label()->text(), "A tabela \"sumiu\" não existe mais.");
  const QRect header = d->findChild<QWidget*>("designer-header")->geometry();
  EXPECT_EQ(header.height(), 52);
  EXPECT_EQ(d->name_field()->width(), 320);
  EXPECT_EQ(d->save_button()->height(), 30);
  EXPECT_EQ(d->add_column_button()->height(), 24);
  expect_aligned(d);
  snapshot(d, "table-designer-new", [&](const QImage& image) {
    expect_labels_whole(d);
    // The primary key's boxes are ticked in the accent colour; the unique one is not.
    EXPECT_TRUE(same_colour(pixel(image, d, row(d, 0)->primary_key_box(), QPoint(3, 8)),
                            role(ThemeRole::Accent)));
    EXPECT_TRUE(same_colour(pixel(image, d, row(d, 0)->unique_box(), QPoint(8, 8)),
                            role(ThemeRole::SunkenSurface)));
    // The invalid preview is in the warning colour, the save button dimmed.
    EXPECT_EQ(d->preview_caption()->text(), "AINDA FALTA");
    EXPECT_FALSE(d->save_button()->isEnabled());
    EXPECT_TRUE(same_colour(pixel(image, d, d->message_box(), QPoint(4, 20)),
                            blend(role(ThemeRole::DangerSoft), role(ThemeRole::Surface))));
  });
}

TEST_F(DesignerPicture, ExistingTableWithAnAddedRowAndPreservedClause) {
  ASSERT_TRUE(db::execute_script(
      *conn_,
      "CREATE TABLE clientes (id INTEGER PRIMARY KEY, nome TEXT NOT NULL, email TEXT UNIQUE);"
      "CREATE TABLE pedidos (id INTEGER PRIMARY KEY, cliente INTEGER REFERENCES clientes (id),"
      " total REAL DEFAULT 0, CHECK (total >= 0));"));
  TableDesigner* d = open("pedidos");
  EXPECT_EQ(d->title_label()->text(), "Estrutura: pedidos");
  ASSERT_EQ(d->column_rows().size(), 3u);
  EXPECT_EQ(row(d, 1)->reference_select()->options()[*row(d, 1)->reference_select()->selected()],
            "clientes.id");
  click(d->add_column_button());
  QTest::keyClicks(row(d, 3)->name_field()->view(), "obs");
  ASSERT_TRUE(d->findChild<QWidget*>("designer-preserved")->isVisible());
  EXPECT_EQ(d->save_button()->label(), "Salvar alterações");
  EXPECT_EQ(d->preview_text(), "ALTER TABLE \"pedidos\" ADD COLUMN \"obs\" TEXT;");
  expect_aligned(d);
  snapshot(d, "table-designer-alter", [&](const QImage& image) {
    expect_labels_whole(d);
    EXPECT_TRUE(row(d, 0)->key_icon()->isVisible());
    EXPECT_TRUE(row(d, 3)->tinted());
    // The added row is tinted success over the table's background; a loaded row is not.
    const QColor table_bg = role(ThemeRole::Background);
    EXPECT_TRUE(same_colour(pixel(image, d, row(d, 3), QPoint(3, 3)),
                            blend(role(ThemeRole::SuccessSoft), table_bg)));
    EXPECT_TRUE(same_colour(pixel(image, d, row(d, 2), QPoint(3, 3)), table_bg));
    EXPECT_TRUE(d->save_button()->isEnabled());
    EXPECT_TRUE(same_colour(pixel(image, d, d->save_button(), QPoint(4, 15)),
                            d->save_button()->background_color()));
    EXPECT_FALSE(d->save_button()->hovered());
  });
}

}  // namespace
}  // namespace tavoln::ui
