// The row details' lookups on real SQLite, PostgreSQL and MariaDB: by a named column, by the
// referenced table's key, by "rowid" without one, a value that is gone and failures that answer
// their request alone; and the table model filling the grid's cache, dropping stale answers.
#include "tabs/foreign_key_lookup.h"
#include "support/labels.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include "db/mysql/mysql_test_support.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "db/sql/quoting.h"
#include "db/sqlite/connection.h"
#include "platform/background.h"
#include "screens/table_view/table_view_model.h"
#include "support/output.h"
#include "support/wait.h"

namespace tavoln::ui {
namespace {

using db::CellValue;

// What one answer says, for comparing: "found id=1 nome=um", "missing", "failed".
std::string outcome(const RelatedAnswer& a) {
  return std::visit(
      [](const auto& s) -> std::string {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, RelatedFound>) {
          std::string out = "found";
          for (const auto& [name, value] : s.cells)
            out += " " + name.str() + "=" + db::value_to_string(value);
          return out;
        } else if constexpr (std::is_same_v<S, RelatedMissing>) {
          return "missing";
        } else if constexpr (std::is_same_v<S, RelatedFailed>) {
          return "failed";
        } else {
          return "pending";
        }
      },
      a.state);
}

// Tables p (key id), dupla (key (id, tenant), tenant first in the table) and solta (no key).
std::string schema_sql(const std::string& prefix) {
  return "CREATE TABLE " + prefix + "p (id INT PRIMARY KEY, nome VARCHAR(20));" + "INSERT INTO " +
         prefix + "p VALUES (1, 'um'), (2, 'dois');" + "CREATE TABLE " + prefix +
         "dupla (tenant INT, id INT, nome VARCHAR(20), PRIMARY KEY (id, tenant));" +
         "INSERT INTO " + prefix + "dupla VALUES (7, 2, 'sete');" + "CREATE TABLE " + prefix +
         "solta (x INT);" + "INSERT INTO " + prefix + "solta VALUES (40)";
}

// The same requests on every engine; only the keyless lookup differs: SQLite answers from its
// row id, the servers have none and fail that request alone.
void check_lookups(const db::Connection& c, const std::string& table_prefix, bool has_rowid) {
  const std::vector<RelatedLookup> lookups = {
      {table_prefix + "p", "id", CellValue::integer(1), 3},
      {table_prefix + "p", std::nullopt, CellValue::integer(2), 4},
      {table_prefix + "nada", std::nullopt, CellValue::integer(1), 5},
      {table_prefix + "p", "id", CellValue::integer(9), 6},
      {table_prefix + "dupla", std::nullopt, CellValue::integer(2), 7},
      {table_prefix + "solta", std::nullopt, CellValue::integer(1), 8},
      {table_prefix + "p", "sem_coluna", CellValue::integer(1), 9},
  };
  const auto answers = foreign_key_lookup_job(c, lookups);
  ASSERT_EQ(answers.size(), lookups.size());
  const std::vector<std::string> expected = {
      "found id=1 nome=um",
      "found id=2 nome=dois",
      "failed",
      "missing",
      "found tenant=7 id=2 nome=sete",
      has_rowid ? "found x=40" : "failed",
      // SQLite reads a double-quoted name it does not know as a text: no row, no error.
      has_rowid ? "missing" : "failed",
  };
  for (std::size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i].column_index, lookups[i].column_index);
    EXPECT_EQ(answers[i].value, lookups[i].value);
    EXPECT_EQ(outcome(answers[i]), expected[i]) << i;
    if (const auto* f = std::get_if<RelatedFailed>(&answers[i].state)) {
      EXPECT_FALSE(f->message.empty()) << i;
    }
  }
}

TEST(ForeignKeyLookupSqlite, AnswersEachRequestInOrder) {
  auto c = db::open_sqlite_file(test::fresh_temp_dir("fk-lookup") / "t.db", true, false);
  ASSERT_TRUE(c) << c.error();
  const db::Connection conn{std::move(*c)};
  ASSERT_TRUE(db::execute_script(conn, schema_sql("")));
  check_lookups(conn, "", true);
}

class ForeignKeyLookupPg : public test::PgSchemaTest {
 protected:
  ForeignKeyLookupPg() : PgSchemaTest("fkl_") {}
};

TAVOLN_TEST_LABELS(ForeignKeyLookupPg, pg);

TEST_F(ForeignKeyLookupPg, AnswersEachRequestInOrder) {
  ASSERT_TRUE(db::execute_script(
      *conn_, "SET search_path = " + q_ + "; " + schema_sql("") + "; SET search_path = public"));
  // The grid names a referenced table outside "public" as "schema.name".
  check_lookups(*conn_, schema_ + ".", false);
}

TAVOLN_TEST_LABELS(ForeignKeyLookupMysql, mysql);

TEST(ForeignKeyLookupMysql, AnswersEachRequestInOrder) {
  TAVOLN_REQUIRE_MYSQL();
  const std::string name = test::suite_database("fk_lookup");
  auto c = test::open_mysql_db(name, true);
  ASSERT_TRUE(c) << c.error();
  ASSERT_TRUE(db::execute_script(*c, schema_sql("")));
  check_lookups(*c, "", false);
  test::drop_mysql_db(name);
}

// The model answers the grid's request into its cache; an answer to rows since reloaded is
// dropped and its key left to be asked again.
TEST(ForeignKeyLookupModel, FillsTheCacheAndDropsStaleAnswers) {
  auto c = db::open_sqlite_file(test::fresh_temp_dir("fk-lookup-model") / "t.db", true, false);
  ASSERT_TRUE(c) << c.error();
  const db::Connection conn{std::move(*c)};
  ASSERT_TRUE(db::execute_script(
      conn,
      schema_sql("") +
          "; PRAGMA foreign_keys = OFF; CREATE TABLE f (id INTEGER PRIMARY KEY, p_id INT REFERENCES p(id));"
          "INSERT INTO f VALUES (1, 1), (2, 9)"));
  DataGridModel grid;
  TableViewModel model(conn, {"", "f"}, false, grid, {});
  model.set_page_rows_source([] { return std::uint64_t{500}; });
  model.load_page(model.page_rows(), false);
  TAVOLN_WAIT_UNTIL_MS(!model.loading() && model.row_count(), 60000);
  ASSERT_EQ(grid.settings().column_meta.size(), 2u);
  ASSERT_TRUE(grid.settings().column_meta[1].goto_target);

  const auto related = [&](const RelatedKey& key) {
    const auto it = grid.related_records().find(key);
    return it == grid.related_records().end() ? RelatedState{} : it->second;
  };
  const RelatedKey one{1, db::value_literal_text(CellValue::integer(1))};
  const RelatedKey nine{1, db::value_literal_text(CellValue::integer(9))};
  grid.set_related(one, RelatedPending{});
  grid.set_related(nine, RelatedPending{});
  model.handle_grid_event(
      FetchRelated{{{"p", "id", CellValue::integer(1), 1}, {"p", "id", CellValue::integer(9), 1}}});
  TAVOLN_WAIT_UNTIL_MS(!std::holds_alternative<RelatedPending>(related(nine)), 60000);
  ASSERT_TRUE(std::holds_alternative<RelatedFound>(related(one)));
  EXPECT_EQ(std::get<RelatedFound>(related(one)).cells.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<RelatedMissing>(related(nine)));

  // Asked again just before a reload (one that fails, so the grid keeps its cache): the
  // answer belongs to the old rows and is not kept. It is applied only after the reload began,
  // as no event is handled in between.
  grid.clear_related();
  grid.set_related(one, RelatedPending{});
  model.handle_grid_event(FetchRelated{{{"p", "id", CellValue::integer(1), 1}}});
  ASSERT_TRUE(db::execute_script(conn, "DROP TABLE f"));
  model.refresh();
  TAVOLN_WAIT_UNTIL_MS(!model.loading() && model.error(), 60000);
  platform::wait_for_background();
  QCoreApplication::processEvents();
  EXPECT_FALSE(grid.related_records().contains(one));
}

}  // namespace
}  // namespace tavoln::ui
