// The query view offscreen on a real SQLite file: links of the result columns and following
// them, enum labels read from "enums.json", creating a view of the shown result, and the
// run summary at the toolbar's right end at common window widths.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QFontMetrics>

#include <fmt/format.h>

#include "components/data_grid/cell_display.h"
#include "components/data_grid/data_grid.h"
#include "components/data_grid/row_details.h"
#include "components/kit_fixture.h"
#include "components/text_field/text_field.h"
#include "components/ui/button.h"
#include "components/ui/style.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "platform/background.h"
#include "screens/query_view/query_view.h"
#include "screens/query_view/query_view_fixture.h"
#include "screens/query_view/result_panel.h"
#include "screens/query_view/run.h"
#include "store/history.h"

namespace tavoln::ui {
namespace {

class QueryViewLinks : public test::SqliteQueryViewTest {
 protected:
  void SetUp() override {
    SqliteQueryViewTest::SetUp();
    data_dir_ = std::filesystem::temp_directory_path() /
                fmt::format("tavoln_qlinks_data_{}_{}", getpid(),
                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(data_dir_);
    ::setenv("TAVOLN_DATA_DIR", data_dir_.c_str(), 1);
    open_database(
        "tavoln_qlinks",
        "CREATE TABLE clientes(id INTEGER PRIMARY KEY, nome TEXT, estado INTEGER);"
        "CREATE TABLE pedidos(num INTEGER PRIMARY KEY, cliente INTEGER REFERENCES clientes(id));"
        "CREATE TABLE solta(v TEXT);"
        "INSERT INTO clientes VALUES (1, 'Ana', 2), (2, 'Bia', 1);"
        "INSERT INTO pedidos VALUES (10, 1), (11, 2);"
        "INSERT INTO solta VALUES ('x')");
  }
  void TearDown() override {
    SqliteQueryViewTest::TearDown();
    ::unsetenv("TAVOLN_DATA_DIR");
    std::filesystem::remove_all(data_dir_);
  }
  DataGridModel& grid(std::size_t i = 0) { return view_->results()->grids()[i]->model(); }

  std::filesystem::path data_dir_;
};

TEST_F(QueryViewLinks, ForeignKeysAndKeysLinkAndOpenTheirRows) {
  run("SELECT p.num, p.cliente, c.nome, c.id * 2 AS dobro FROM pedidos p "
      "JOIN clientes c ON c.id = p.cliente ORDER BY p.num");
  const std::vector<ColumnMeta>& meta = grid().settings().column_meta;
  ASSERT_EQ(meta.size(), 4u);
  EXPECT_TRUE(meta[0].primary_key);
  ASSERT_TRUE(meta[0].goto_target);  // the key of pedidos opens its own row
  EXPECT_EQ(meta[0].goto_target->table, "pedidos");
  ASSERT_TRUE(meta[1].fk_target);
  EXPECT_EQ(meta[1].fk_target->table, "clientes");
  EXPECT_EQ(meta[1].fk_target->column, "id");
  EXPECT_FALSE(meta[2].goto_target);
  EXPECT_FALSE(meta[3].goto_target);
  EXPECT_FALSE(grid().settings().editable);

  grid().open_foreign_key(RowRef::loaded(1), 1);
  settle();
  auto opened = events_of<view_event::OpenReferenced>();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].table, "clientes");
  EXPECT_EQ(opened[0].column, "id");
  EXPECT_EQ(opened[0].value, db::CellValue::integer(2));

  // A goto naming only a table opens it on its key, or on the row id without one.
  run("SELECT cliente AS c__goto__clientes, solta.rowid AS r__goto__solta, 1 AS x__goto__sumiu "
      "FROM pedidos, solta ORDER BY cliente");
  events_.clear();
  grid().open_foreign_key(RowRef::loaded(0), 0);
  grid().open_foreign_key(RowRef::loaded(0), 1);
  grid().open_foreign_key(RowRef::loaded(0), 2);
  settle();
  opened = events_of<view_event::OpenReferenced>();
  ASSERT_EQ(opened.size(), 2u);
  std::set<std::pair<std::string, std::string>> targets;
  for (const auto& o : opened) targets.insert({o.table, o.column});
  EXPECT_EQ(targets, (std::set<std::pair<std::string, std::string>>{{"clientes", "id"},
                                                                    {"solta", "rowid"}}));
  ASSERT_EQ(toasts().size(), 1u);
  EXPECT_EQ(toasts()[0].rfind("Não foi possível abrir sumiu: ", 0), 0u) << toasts()[0];
}

// The row details of a result row read the records its foreign keys point to, as in a table
// tab; a run started meanwhile drops the answers meant for the older rows.
TEST_F(QueryViewLinks, RowDetailsReadTheRelatedRows) {
  run("SELECT num, cliente FROM pedidos ORDER BY num");
  DataGrid* g = view_->results()->grids().at(0);
  g->model().select_target(CellTarget{RowRef::loaded(1), 0});
  g->open_details();
  ASSERT_TRUE(g->details_panel());
  EXPECT_TRUE(g->details_panel()->content().loading);
  settle();
  g->refresh();
  const DetailsContent& c = g->details_panel()->content();
  EXPECT_FALSE(c.loading);
  EXPECT_TRUE(c.failures.empty());
  EXPECT_NE(c.json.find("\"cliente (clientes)\": {\n    \"id\": 2,\n    \"nome\": \"Bia\""),
            std::string::npos)
      << c.json;
  EXPECT_EQ(c.title, "Linha 2");
}

TEST_F(QueryViewLinks, EnumLabelsComeFromTheDataFolder) {
  // No file: raw values and only the missing enum reported.
  run("SELECT estado AS estado__format__enum__Situacao FROM clientes ORDER BY id");
  ASSERT_EQ(toasts().size(), 1u);
  EXPECT_EQ(toasts()[0], fmt::format("Enum não encontrado: Situacao (defina em {})",
                                     (data_dir_ / "enums.json").string()));
  {
    std::ofstream out(data_dir_ / "enums.json");
    out << "\xEF\xBB\xBF[{\"name\": \"situacao\", \"variants\": [{\"id\": 1, \"value\": "
           "\"Ativo\"}, {\"id\": 2.0, \"value\": \"Suspenso por falta de pagamento\"}]}]";
  }
  events_.clear();
  run("SELECT estado AS estado__format__enum__Situacao, nome FROM clientes ORDER BY id");
  EXPECT_TRUE(toasts().empty()) << toasts()[0];
  const DataGridModel& m = grid();
  ASSERT_EQ(m.settings().format_labels->size(), 1u);
  EXPECT_EQ(m.settings().format_labels->at("situacao").at("2"), "Suspenso por falta de pagamento");
  // The column is as wide as its longest label (31 characters) needs.
  const float want = static_cast<float>(zoom_percent(font_zoom_step())) / 100.0f * 7.6f * 31 + 28;
  EXPECT_FLOAT_EQ(m.columns()[0].width, want);
  {
    std::ofstream out(data_dir_ / "enums.json");
    out << "[{\"name\": ";
  }
  events_.clear();
  run("SELECT estado AS e__format__enum__situacao FROM clientes");
  ASSERT_FALSE(toasts().empty());
  EXPECT_EQ(toasts()[0].rfind((data_dir_ / "enums.json").string() + " não é um JSON válido: ", 0),
            0u)
      << toasts()[0];
  EXPECT_EQ(grid().loaded_row_count(), 2u);  // the rows are shown all the same
}

TEST_F(QueryViewLinks, CreatesAViewOfTheShownSelect) {
  Button* create = view_->toolbar()->findChild<Button*>("create-view");
  ASSERT_TRUE(create);
  EXPECT_FALSE(create->isVisible());
  run("SELECT * FROM clientes");  // a plain select-all: the table itself will do
  EXPECT_FALSE(create->isVisible());
  EXPECT_FALSE(view_->can_create_view());
  view_->request_create_view();
  EXPECT_EQ(toasts().back(), "Execute um SELECT válido para criar uma view com ele");
  run("SELECT nome FROM clientes WHERE estado = 1");
  EXPECT_TRUE(create->isVisible());
  EXPECT_EQ(create->toolTip(), "Criar uma view com o SELECT executado");
  create->click();
  auto asked = events_of<view_event::CreateView>();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].sql, "SELECT nome FROM clientes WHERE estado = 1");
  EXPECT_EQ(asked[0].name, "v_consulta_1");
  run("SELECT 1; SELECT nome FROM clientes");
  EXPECT_EQ(create->toolTip(), "Criar uma view com o SELECT do resultado selecionado");

  // A read-only connection never offers it.
  auto ro = db::open_sqlite_file(dir_ / "a.db", false, true);
  ASSERT_TRUE(ro) << ro.error();
  make_view(db::Connection(*ro));
  run("SELECT nome FROM clientes WHERE estado = 1");
  create = view_->toolbar()->findChild<Button*>("create-view");
  ASSERT_TRUE(create);
  EXPECT_FALSE(create->isVisible());
}

// The summary at the right end shows its whole text (or its elided form) inside the toolbar,
// never clipped by the window edge or by a neighbour.
TEST_F(QueryViewLinks, TheRunSummaryIsNotCutAtCommonWidths) {
  for (int width : {1000, 1200, 1300}) {
    SCOPED_TRACE(width);
    window_->resize(width, 700);
    view_->resize(width, 700);
    run("SELECT nome FROM clientes WHERE estado = 1; SELECT 'x' AS y");
    QApplication::processEvents();
    QWidget* bar = view_->toolbar();
    QWidget* summary = bar->findChild<QWidget*>("query-summary");
    ASSERT_TRUE(summary);
    ASSERT_TRUE(summary->isVisible());
    const QRect in_bar(summary->mapTo(bar, QPoint(0, 0)), summary->size());
    EXPECT_LE(in_bar.right(), bar->width() - 1);
    EXPECT_GE(in_bar.left(), 0);
    for (Button* b : bar->findChildren<Button*>()) {
      if (!b->isVisible()) continue;
      const QRect r(b->mapTo(bar, QPoint(0, 0)), b->size());
      EXPECT_FALSE(r.intersects(in_bar)) << b->objectName().toStdString();
      EXPECT_LE(r.right(), bar->width() - 1) << b->objectName().toStdString();
      EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString();
    }
    // What the summary draws fits in it.
    const auto s = view_->state().outcome_summary();
    ASSERT_TRUE(s);
    const QFontMetrics fm(ui_font(12));
    ASSERT_TRUE(view_->state().elapsed_last);
    const QString elapsed = QString::fromStdString(format_elapsed(*view_->state().elapsed_last));
    const int needed = 20 + fm.horizontalAdvance(QString::fromStdString(s->text)) + 12 +
                       fm.horizontalAdvance(elapsed);
    EXPECT_GE(summary->width(), needed);
    snapshot(view_, fmt::format("query_view_toolbar_{}", width),
             [&](const QImage& image) { EXPECT_FALSE(image.isNull()); });
  }
}

}  // namespace
}  // namespace tavoln::ui
