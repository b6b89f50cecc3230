// The row details panel over a real foreign key: an owner that reads the table's foreign keys
// from the catalogue answers the panel's lookups with queries of its own, on SQLite and
// PostgreSQL. (Kept apart from the panel's other tests: the editor's headers and the table
// readers' cannot share one file.)
#include <gtest/gtest.h>

#include <filesystem>

#include "components/data_grid/data_grid.h"
#include "components/data_grid/grid_fixture.h"
#include "components/data_grid/row_details.h"
#include "components/kit_fixture.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "db/sql/qualified_name.h"
#include "db/sql/quoting.h"
#include "db/sqlite/connection.h"
#include "db/table_reads.h"
#include "support/labels.h"

namespace tavoln::ui {
namespace {

using db::CellValue;

class RowDetailsFk : public test::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    grid_ = new DataGrid(window_.get());
    grid_->setGeometry(0, 0, 900, 500);
    grid_->model().set_event_sink([this](const DataGridEvent& e) { events_.push_back(e); });
    window_->show();
  }
  DataGrid* grid_ = nullptr;
  std::vector<DataGridEvent> events_;
};

// The owner of a table tab, in short: it reads the table's foreign keys from the catalogue,
// gives the grid their targets, and answers the grid's lookups with queries of its own.
void answer_lookups(const db::Connection& conn, db::DbKind dialect, DataGrid& grid,
                    const std::vector<FetchRelated>& fetches) {
  for (const FetchRelated& f : fetches) {
    for (const RelatedLookup& l : f.lookups) {
      const std::string sql =
          "SELECT * FROM " +
          db::quote_relation(dialect, db::relation_of_display_name(l.table, dialect),
                             db::DefaultSchema::Omitted) +
          " WHERE " + db::quote_ident(dialect, l.column.value_or("id")) + " = " +
          db::sql_literal(dialect, l.value);
      auto rows = db::run_script(conn, sql, 0, 1);
      RelatedState state = RelatedMissing{};
      if (!rows) {
        state = RelatedFailed{rows.error()};
      } else if (!rows->rows.empty()) {
        RelatedFound found;
        for (std::size_t i = 0; i < rows->columns.size(); ++i)
          found.cells.emplace_back(rows->columns[i].name, rows->rows[0][i]);
        state = std::move(found);
      }
      grid.model().set_related({l.column_index, db::value_literal_text(l.value)}, state);
    }
  }
  grid.refresh();
}

void show_orders(const db::Connection& conn, db::DbKind dialect, const db::QualifiedName& orders,
                 DataGrid& grid, std::vector<DataGridEvent>& events) {
  auto structure = db::load_table_structure(conn, orders);
  ASSERT_TRUE(structure) << structure.error();
  auto page = db::fetch_table_page(conn, orders, std::nullopt, std::nullopt, std::nullopt, 100, {});
  ASSERT_TRUE(page) << page.error();
  DataGridModel& m = grid.model();
  m.set_result(page->rows.columns, page->rows.rows, false);
  m.set_dialect(dialect);
  m.set_column_meta(std::vector<ColumnMeta>(m.columns().size()));
  for (const db::ForeignKeyInfo& fk : structure->foreign_keys) {
    for (std::size_t c = 0; c < m.columns().size(); ++c) {
      if (m.columns()[c].name.view() != fk.columns.at(0).view()) continue;
      std::optional<std::string> target_column;
      if (!fk.ref_columns.empty()) target_column = fk.ref_columns[0].str();
      test::edit_column_meta(m, c, [&](ColumnMeta& meta) {
        meta.goto_target = GotoTarget{fk.ref_table.str(), target_column};
      });
    }
  }
  m.select_target(CellTarget{RowRef::loaded(0), 0});
  grid.open_details();
  std::vector<FetchRelated> asked;
  for (const auto& e : events)
    if (const auto* f = std::get_if<FetchRelated>(&e)) asked.push_back(*f);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(grid.details_panel()->content().loading);
  answer_lookups(conn, dialect, grid, asked);
  const DetailsContent& c = grid.details_panel()->content();
  EXPECT_FALSE(c.loading);
  EXPECT_TRUE(c.failures.empty());
  EXPECT_NE(c.json.find("\"pessoa\": {\n    \"id\": 10,\n    \"nome\": \"Ana d'Ávila\"\n  }"),
            std::string::npos)
      << c.json;
  // The second order points at nobody: its id stays and the record is null.
  m.select_target(CellTarget{RowRef::loaded(1), 0});
  grid.refresh();
  std::vector<FetchRelated> more;
  for (const auto& e : events)
    if (const auto* f = std::get_if<FetchRelated>(&e)) more.push_back(*f);
  ASSERT_EQ(more.size(), 2u);
  answer_lookups(conn, dialect, grid, {more.back()});
  EXPECT_NE(grid.details_panel()->content().json.find("\"pessoa_id\": 99,\n  \"pessoa\": null"),
            std::string::npos)
      << grid.details_panel()->content().json;
}

TEST_F(RowDetailsFk, RelatedRecordsOfARealSqliteForeignKey) {
  const auto dir = tavoln::test::fresh_temp_dir("details");
  const auto file = dir / "fk.db";
  auto c = db::open_sqlite_file(file, true, false);
  ASSERT_TRUE(c) << c.error();
  const db::Connection conn(*c);
  ASSERT_TRUE(db::execute_script(
      conn,
      "CREATE TABLE pessoas (id INTEGER PRIMARY KEY, nome TEXT);"
      "CREATE TABLE pedidos (id INTEGER PRIMARY KEY, pessoa_id INTEGER REFERENCES pessoas(id));"
      "INSERT INTO pessoas VALUES (10, 'Ana d''Ávila');"
      // The second order's person does not exist: kept out of the key's check to make it.
      "PRAGMA foreign_keys = OFF;"
      "INSERT INTO pedidos VALUES (1, 10), (2, 99);"
      "PRAGMA foreign_keys = ON;"));
  show_orders(conn, db::DbKind::Sqlite, {"", "pedidos"}, *grid_, events_);
  std::filesystem::remove_all(dir);
}

class RowDetailsFkPg : public RowDetailsFk {
 protected:
  void SetUp() override {
    RowDetailsFk::SetUp();
    TAVOLN_REQUIRE_PG();
    conn_ = ::tavoln::test::open_pg();
    schema_ =
        std::string("details_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    q_ = db::quote_ident(db::DbKind::Postgres, schema_);
    ASSERT_TRUE(db::execute_script(
        *conn_, "DROP SCHEMA IF EXISTS " + q_ + " CASCADE; CREATE SCHEMA " + q_));
  }
  void TearDown() override {
    if (conn_) (void)db::execute_script(*conn_, "DROP SCHEMA IF EXISTS " + q_ + " CASCADE");
    RowDetailsFk::TearDown();
  }
  std::optional<db::Connection> conn_;
  std::string schema_, q_;
};

TAVOLN_TEST_LABELS(RowDetailsFkPg, pg);

TEST_F(RowDetailsFkPg, RelatedRecordsOfARealPostgresForeignKey) {
  ASSERT_TRUE(db::execute_script(
      *conn_, "CREATE TABLE " + q_ + ".pessoas (id int PRIMARY KEY, nome text);" + "CREATE TABLE " +
                  q_ + ".pedidos (id int PRIMARY KEY, pessoa_id int);" + "INSERT INTO " + q_ +
                  ".pessoas VALUES (10, 'Ana d''Ávila');" + "INSERT INTO " + q_ +
                  ".pedidos VALUES (1, 10), (2, 99);"));
  // A foreign key that the second row breaks, added NOT VALID so the row can exist.
  ASSERT_TRUE(db::execute_script(*conn_, "ALTER TABLE " + q_ + ".pedidos ADD FOREIGN KEY " +
                                             "(pessoa_id) REFERENCES " + q_ +
                                             ".pessoas(id) NOT VALID"));
  show_orders(*conn_, db::DbKind::Postgres, {schema_, "pedidos"}, *grid_, events_);
}

}  // namespace
}  // namespace tavoln::ui
