// The table tab's filter bar on real tables of every engine: a value typed for a number (with
// the decimal comma), a date or a boolean column is read by the column's type, and the quick
// filter from a cell stays in effect when Aplicar or Enter follow.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <QTest>

#include "components/data_grid/data_grid.h"
#include "components/data_grid/grid_commands.h"
#include "components/filter_bar/filter_bar.h"
#include "components/kit_fixture.h"
#include "components/menu/dropdown.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/button.h"
#include "db/mysql/mysql_test_support.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "screens/table_view/table_view.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

using db::CellValue;

// Runs the table tab's filters against a small table f on each engine and compares the ids left in
// the grid. SetUp opens the engine's connection, creates f with the type names held here, shows a
// TableView on it and waits for the first load. The tests then filter through the bar's widgets,
// the grid's quick filter or the model itself. Loads end while events are handled, so settle() has
// to follow an action before ids(), the error or the status texts are read. TearDown removes the
// view before the schema or database it reads.
struct FilterEngine {
  db::DbKind dialect;
  const char* real_type;
  const char* bool_type;
};

// GoogleTest finds this by argument lookup and prints the type name for a parameter, in place of
// the struct's raw bytes.
void PrintTo(const FilterEngine& e, std::ostream* out) { *out << e.real_type; }

class TableFilter : public test::KitTest, public ::testing::WithParamInterface<FilterEngine> {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    // The process id keeps test runs going on at the same time on one server from sharing a schema
    // or database.
    const std::string unique = "tflt_" + std::to_string(getpid());
    switch (GetParam().dialect) {
      case db::DbKind::Postgres:
        TAVOLN_REQUIRE_PG();
        conn_ = tavoln::test::open_pg();
        schema_ = unique;
        // Process ids come round again, so a schema left by a run that never reached TearDown is
        // dropped first.
        ASSERT_TRUE(db::execute_script(
            *conn_, fmt::format("DROP SCHEMA IF EXISTS {0} CASCADE; CREATE SCHEMA {0}", schema_)));
        break;
      case db::DbKind::Mysql: {
        TAVOLN_REQUIRE_MYSQL();
        database_ = unique;
        auto c = tavoln::test::open_mysql_db(database_, true);
        ASSERT_TRUE(c) << c.error();
        conn_ = *c;
        break;
      }
      default: {
        auto c = db::open_sqlite_file(tavoln::test::fresh_temp_dir("table-filter") / "f.db", true,
                                      false);
        ASSERT_TRUE(c) << c.error();
        conn_ = db::Connection(*c);
      }
    }
    // schema_ is set for PostgreSQL alone; the other engines use the bare name "f".
    const std::string table = schema_.empty() ? "f" : schema_ + ".f";
    // 1.25, 1.75 and 2.5 are exact in binary floating point, so an equality test on a double
    // column can match them. Rows 1 and 3 are true and row 2 is false, written as true and false
    // for PostgreSQL, which does not take an integer for a boolean column.
    ASSERT_TRUE(db::execute_script(
        *conn_, fmt::format("CREATE TABLE {0} (id INTEGER PRIMARY KEY, valor {1}, dia DATE, "
                            "ativo {2}, email VARCHAR(40));"
                            "INSERT INTO {0} VALUES (1, 1.25, '2024-01-01', {3}, 'ana@x.com'),"
                            " (2, 1.75, '2024-01-10', {4}, 'bia@x.com'),"
                            " (3, 2.5, '2024-02-01', {3}, 'caio@x.com')",
                            table, GetParam().real_type, GetParam().bool_type,
                            GetParam().dialect == db::DbKind::Postgres ? "true" : "1",
                            GetParam().dialect == db::DbKind::Postgres ? "false" : "0")));
    view_ = new TableView(*conn_, {schema_, "f"}, false, {}, window_.get());
    view_->resize(window_->size());
    view_->show();
    window_->show();
    ASSERT_TRUE(settle());
  }
  // The view goes first, while its table and connection still exist. SetUp may have stopped early,
  // so conn_ is tested before use, and deleting a null view_ does nothing. The MariaDB database is
  // dropped after this fixture has let go of its own connection.
  void TearDown() override {
    delete view_;
    if (conn_ && !schema_.empty())
      (void)db::execute_script(*conn_, fmt::format("DROP SCHEMA IF EXISTS {} CASCADE", schema_));
    conn_.reset();
    if (!database_.empty()) tavoln::test::drop_mysql_db(database_);
    KitTest::TearDown();
  }
  // Handles events until the load has ended, in rows or in an error, so a refused filter does not
  // wait out the 60 seconds. It returns at once when nothing is loading and a row count is already
  // there: an action has to mark the model as loading before it returns, or the old rows would be
  // read as the new result.
  bool settle() {
    return QTest::qWaitFor(
        [&] {
          const TableViewModel& m = view_->model();
          return !m.loading() && (m.row_count() || m.error());
        },
        60000);
  }
  // The place of a column in the bar, also used as its index in the grid, so both must list the
  // columns in the same order. An unknown name records a failure and returns 0, which lets the
  // test go on.
  std::size_t column_index(const std::string& name) {
    const auto& columns = view_->filter_bar().columns();
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (columns[i].name == name) return i;
    ADD_FAILURE() << "no column " << name;
    return 0;
  }
  // The ids the grid shows, in order.
  std::vector<std::int64_t> ids() {
    std::vector<std::int64_t> out;
    const auto& grid = view_->grid().model();
    for (std::size_t r = 0; r < grid.loaded_row_count(); ++r) {
      const std::optional<CellValue> id = grid.loaded_cell(r, 0);
      // An id may arrive as an integer or as another kind of value, which is read through its
      // text; a cell that is not loaded counts as -1, an id no row has.
      if (const auto* i = id ? std::get_if<std::int64_t>(&id->v) : nullptr) out.push_back(*i);
      else out.push_back(std::stoll(id ? db::value_to_string(*id) : "-1"));
    }
    // No test here asks for an order, and engines may return rows in different ones, so the ids
    // are sorted before comparing.
    std::ranges::sort(out);
    return out;
  }
  // What the grid shows in a row's cell, as the user would type it back.
  std::string shown(std::size_t row, const std::string& column) {
    const std::optional<CellValue> v = view_->grid().model().loaded_cell(row, column_index(column));
    return v ? db::value_to_string(*v) : std::string();
  }
  // Fills the bar's first condition and clicks Aplicar as a user would. A disabled button ignores
  // the click, so asking for what is already in force starts no load. The caller has to wait with
  // settle().
  void filter(const std::string& column, db::FilterOp op, const std::string& value) {
    FilterBar& bar = view_->filter_bar();
    bar.row(0).column->set_selected(column_index(column));
    // The enum's number is used as the position in the operator list, so FilterOp and that list
    // must keep the same order.
    bar.row(0).op->set_selected(static_cast<std::size_t>(op));
    bar.row(0).value->set_text(value);
    QTest::mouseClick(bar.apply_button(), Qt::LeftButton);
  }

  std::optional<db::Connection> conn_;
  // At most one of these is filled: schema_ on PostgreSQL, database_ on MariaDB, neither on
  // SQLite. TearDown decides what to drop by which one is not empty.
  std::string schema_, database_;
  TableView* view_ = nullptr;
};

TEST_P(TableFilter, ValuesAreReadByTheColumnsType) {
  ASSERT_EQ(ids(), (std::vector<std::int64_t>{1, 2, 3}));
  std::size_t true_row = 0;
  for (std::size_t r = 0; r < 3; ++r)
    if (shown(r, "email") == "ana@x.com") true_row = r;
  const std::string true_text = shown(true_row, "ativo");
  struct Case {
    const char* column;
    db::FilterOp op;
    std::string value;
    std::vector<std::int64_t> ids;
  };
  // "1,5" has to be read as 1.5: 1.75 and 2.5 are greater, hence ids 2 and 3. "1,75" with
  // LessOrEqual also checks the limit itself, keeping 1.25 and 1.75. Each case overwrites the
  // condition before it, so the filter is not cleared in between.
  const Case cases[] = {
      {"valor", db::FilterOp::Greater, "1,5", {2, 3}},
      {"valor", db::FilterOp::LessOrEqual, "1,75", {1, 2}},
      {"valor", db::FilterOp::Equals, "1,25", {1}},
      {"dia", db::FilterOp::Greater, "2024-01-05", {2, 3}},
      {"dia", db::FilterOp::Equals, "2024-02-01", {3}},
      {"ativo", db::FilterOp::Equals, true_text, {1, 3}},
      {"ativo", db::FilterOp::NotEquals, true_text, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.column, static_cast<int>(c.op), c.value));
    filter(c.column, c.op, c.value);
    ASSERT_TRUE(settle());
    ASSERT_FALSE(view_->model().error()) << *view_->model().error();
    EXPECT_EQ(ids(), c.ids) << view_->model().applied_where().value_or("(none)");
    // Once the condition shown is the one in force there is nothing left to apply.
    EXPECT_FALSE(view_->filter_bar().apply_button()->isEnabled());
  }
}

// The quick filter from a cell shows its condition in the bar, and the bar's Aplicar or Enter
// keep it (or apply what was changed in it); they never fall back to no filter.
TEST_P(TableFilter, QuickFilterStaysAppliedThroughAplicarAndEnter) {
  view_->show_rows_where_equal("email", CellValue::text("ana@x.com"));
  ASSERT_TRUE(settle());
  ASSERT_EQ(ids(), (std::vector<std::int64_t>{1}));
  FilterBar& bar = view_->filter_bar();
  EXPECT_EQ(bar.row(0).value->text(), "ana@x.com");
  EXPECT_EQ(bar.columns().size(), 5u) << "the bar keeps the table's columns";
  // The click does nothing if the button is disabled, so apply() is also called directly; neither
  // may lose the quick filter.
  QTest::mouseClick(bar.apply_button(), Qt::LeftButton);
  bar.apply();
  ASSERT_TRUE(settle());
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{1}));
  QTest::keyClick(bar.row(0).value->view(), Qt::Key_Return);
  ASSERT_TRUE(settle());
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{1}));
  EXPECT_TRUE(view_->model().applied_where());
  // Editing the shown condition applies the new one.
  bar.row(0).value->set_text("bia@x.com");
  // Changing the text applies nothing yet; it only makes the condition differ from the one in
  // force, which enables the button.
  EXPECT_TRUE(bar.apply_button()->isEnabled());
  QTest::keyClick(bar.row(0).value->view(), Qt::Key_Return);
  ASSERT_TRUE(settle());
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{2}));
}

// "diferente de" next to NULL and the empty text, on each engine: a typed value keeps the rows
// with another value; nothing typed leaves the row out (no filter); the quick filter from an
// empty cell keeps the rows that are not empty, also through Aplicar; a NULL value asks IS NOT
// NULL, never "<> NULL", which no row passes.
TEST_P(TableFilter, DifferentFromNextToNullAndTheEmptyText) {
  const std::string table = schema_.empty() ? "f" : schema_ + ".f";
  // Row 4 has a NULL email and row 5 an empty one. They were inserted behind the view's back, so
  // the model needs the refresh below to show them.
  ASSERT_TRUE(db::execute_script(
      *conn_, fmt::format("INSERT INTO {} (id, email) VALUES (4, NULL), (5, '')", table)));
  view_->model().refresh();
  ASSERT_TRUE(settle());
  ASSERT_EQ(ids(), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  FilterBar& bar = view_->filter_bar();
  // A failed ASSERT inside this lambda leaves the lambda only; the test itself goes on with the
  // next step.
  const auto expect_ids = [&](const std::vector<std::int64_t>& want) {
    ASSERT_TRUE(settle());
    ASSERT_FALSE(view_->model().error()) << *view_->model().error();
    EXPECT_EQ(ids(), want) << view_->model().applied_where().value_or("(none)");
  };
  filter("email", db::FilterOp::NotEquals, "ana@x.com");
  expect_ids({2, 3, 5});
  filter("email", db::FilterOp::NotEquals, "");
  expect_ids({1, 2, 3, 4, 5});
  EXPECT_FALSE(view_->model().applied_where());
  // The grid's "email != " on the empty cell of row 5.
  std::optional<std::size_t> empty_row;
  for (std::size_t r = 0; r < 5; ++r) {
    const std::optional<CellValue> v = view_->grid().model().loaded_cell(r, column_index("email"));
    // The null test keeps row 4 out, so only the row with a real empty text can be picked.
    if (v && !v->is_null() && db::value_to_string(*v).empty()) empty_row = r;
  }
  ASSERT_TRUE(empty_row);
  // Takes the row's position among the loaded rows, not its id. From an empty cell both kinds of
  // empty go, '' and NULL, which leaves 1, 2 and 3.
  quick_filter(view_->grid().model(), RowRef::loaded(*empty_row), column_index("email"),
               db::FilterOp::NotEquals);
  expect_ids({1, 2, 3});
  EXPECT_FALSE(bar.apply_button()->isEnabled());
  QTest::mouseClick(bar.apply_button(), Qt::LeftButton);
  bar.apply();
  expect_ids({1, 2, 3});
  QTest::keyClick(bar.row(0).value->view(), Qt::Key_Return);
  expect_ids({1, 2, 3});
  // Goes straight to the model, past the bar. With a NULL value the empty text counts as a value,
  // so row 5 is kept here though the quick filter above left it out; Equals gives the reverse, row
  // 4 alone.
  view_->model().apply_filter("email", db::FilterOp::NotEquals, CellValue::null());
  expect_ids({1, 2, 3, 5});
  view_->model().apply_filter("email", db::FilterOp::Equals, CellValue::null());
  expect_ids({4});
}

// Escape in a condition's value box while a filter is in force clears it and reloads every
// row; a second Escape hands the focus to the grid.
TEST_P(TableFilter, EscapeInTheValueBoxClearsTheFilterThenFocusesTheGrid) {
  // A widget has the keyboard focus only while its window is active, so the focus checks below
  // depend on this wait.
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  filter("valor", db::FilterOp::Greater, "1,5");
  ASSERT_TRUE(settle());
  ASSERT_EQ(ids(), (std::vector<std::int64_t>{2, 3}));
  FilterBar& bar = view_->filter_bar();
  bar.row(0).value->focus();
  // With "valor > 1,5" in force this Escape is spent on the filter and the focus stays in the box;
  // the next one finds no filter and moves the focus.
  QTest::keyClick(bar.row(0).value->view(), Qt::Key_Escape);
  ASSERT_TRUE(settle());
  EXPECT_FALSE(view_->model().applied_where());
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_TRUE(bar.row(0).value->has_focus());
  QTest::keyClick(bar.row(0).value->view(), Qt::Key_Escape);
  EXPECT_TRUE(view_->grid().hasFocus());
}

// A condition the engine refuses: its message in Portuguese, the rows shown stay those of the
// filter that did apply (none, then an earlier one), and the status bar says the new one did
// not; the next good condition clears the marks.
TEST_P(TableFilter, ARefusedFilterSaysItDidNotApply) {
  FilterBar& bar = view_->filter_bar();
  // Toggling again would leave SQL mode, so it is done only when the bar is not in it yet. This
  // calls apply() directly and so does not depend on the button's state.
  const auto free_sql = [&](const char* where) {
    if (!bar.sql_mode()) bar.toggle_sql_mode();
    bar.sql_input()->set_text(where);
    bar.apply();
  };
  const std::string table = "tabela " + view_->tab_title();
  const std::string hint = "  · duplo clique ou Enter para editar";
  // No filter has applied before this one, so after the refusal applied_where() is still empty and
  // all three rows stay.
  free_sql("nope = 1");
  ASSERT_TRUE(settle());
  ASSERT_TRUE(view_->model().error());
  EXPECT_EQ(view_->error_text().toStdString(),
            "O filtro não foi aplicado: A coluna \"nope\" não existe");
  EXPECT_EQ(view_->status_left().toStdString(), table + "  · filtro não aplicado" + hint);
  EXPECT_FALSE(view_->model().applied_where());
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(view_->status_size().toStdString(), "3 de 3 linhas");
  EXPECT_TRUE(bar.apply_button()->isEnabled()) << "the refused text is still to apply";

  free_sql("id > 1");
  ASSERT_TRUE(settle());
  ASSERT_FALSE(view_->model().error()) << *view_->model().error();
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ(view_->status_left().toStdString(), table + "  · filtrado" + hint);
  // Kept to prove that the next refusal leaves the condition in force as it was.
  const std::optional<std::string> good = view_->model().applied_where();

  free_sql("id > nope");
  ASSERT_TRUE(settle());
  EXPECT_EQ(view_->error_text().toStdString(),
            "O filtro não foi aplicado: A coluna \"nope\" não existe");
  // Both marks stand together: "filtrado" for "id > 1", still in force, and "filtro não aplicado"
  // for the text just refused.
  EXPECT_EQ(view_->status_left().toStdString(),
            table + "  · filtrado  · filtro não aplicado" + hint);
  EXPECT_EQ(view_->model().applied_where(), good);
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{2, 3}));
  // The total counts the rows that pass the filter in force, not the three in the table.
  EXPECT_EQ(view_->status_size().toStdString(), "2 de 2 linhas");

  free_sql("id < 3");
  ASSERT_TRUE(settle());
  EXPECT_FALSE(view_->model().error());
  EXPECT_EQ(view_->error_text().toStdString(), "");
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(view_->status_left().toStdString(), table + "  · filtrado" + hint);
}

// Conditions each engine refuses while it reads them, with what the banner says.
TEST_P(TableFilter, RefusedConditionsAreToldInPortuguese) {
  struct Case {
    const char* where;
    const char* message;
  };
  const std::vector<Case> sqlite = {
      {"abs(-9223372036854775808) > 0", "Um número inteiro passou do limite (integer overflow)"},
      {"json(email) = 1", "O texto não é um JSON válido (malformed JSON)"},
      {"(id, valor) = 1",
       "Uma lista de valores entre parênteses foi usada onde cabe um valor só (row value "
       "misused)"},
      {"likelihood(id, 2)",
       "O segundo argumento de likelihood() precisa ser uma constante entre 0.0 e 1.0"},
  };
  // PostgreSQL wants a boolean in WHERE and has no operator between varchar and integer, so these
  // fail on types alone, whatever the rows hold.
  const std::vector<Case> pg = {
      {"id", "A condição precisa dar verdadeiro ou falso, não um valor do tipo integer"},
      {"max(id) > 0", "Funções de agregação (como count ou max) não podem ficar no WHERE"},
      {"email > 1",
       "O operador character varying > integer não existe (os tipos dos dois lados não "
       "combinam)"},
  };
  const std::vector<Case> mysql = {
      {"max(id) > 0", "Funções de agregação (como count ou max) não podem ficar no WHERE"},
  };
  // The three lists have the same type, so the reference binds to the chosen one without a copy;
  // SQLite is what remains when neither server matches.
  const auto& cases = GetParam().dialect == db::DbKind::Postgres ? pg
                      : GetParam().dialect == db::DbKind::Mysql  ? mysql
                                                                 : sqlite;
  FilterBar& bar = view_->filter_bar();
  // One toggle serves the whole loop, as the bar stays in SQL mode between conditions.
  bar.toggle_sql_mode();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    bar.sql_input()->set_text(c.where);
    bar.apply();
    ASSERT_TRUE(settle());
    EXPECT_EQ(view_->error_text().toStdString(),
              std::string("O filtro não foi aplicado: ") + c.message);
    // No condition in these lists ever applies, so the unfiltered rows have to survive each
    // refusal in turn.
    EXPECT_EQ(ids(), (std::vector<std::int64_t>{1, 2, 3}));
  }
}

// Runs every TEST_P above on a local file. This instance needs no server and carries no label,
// unlike the two below.
INSTANTIATE_TEST_SUITE_P(Sqlite, TableFilter,
                         ::testing::Values(FilterEngine{db::DbKind::Sqlite, "REAL", "BOOLEAN"}));

TAVOLN_TEST_INSTANCE_LABELS(TableFilter, Pg, pg);
// The type names go into CREATE TABLE as written, so they must be ones this engine knows; PrintTo
// also shows the first of them as the parameter.
INSTANTIATE_TEST_SUITE_P(Pg, TableFilter,
                         ::testing::Values(FilterEngine{db::DbKind::Postgres, "double precision",
                                                        "boolean"}));

TAVOLN_TEST_INSTANCE_LABELS(TableFilter, Mysql, mysql);
INSTANTIATE_TEST_SUITE_P(Mysql, TableFilter,
                         ::testing::Values(FilterEngine{db::DbKind::Mysql, "DOUBLE", "BOOLEAN"}));

}  // namespace
}  // namespace tavoln::ui
