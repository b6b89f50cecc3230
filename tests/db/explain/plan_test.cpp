// Plan readers: recorded engine outputs and real EXPLAIN output of SQLite, PostgreSQL and
// MariaDB.
#include "db/explain/plan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <fmt/format.h>

#include "db/mysql/mysql_test_support.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "support/labels.h"

namespace tavoln::db {
namespace {

// Values are rounded to at most two decimals before the thousands are grouped: 999.999 becomes
// 1000.00 and then "1.000", a dot that grouping first would miss. Trailing zeros go, so 1.5 gives
// "1,5", and -0.001 rounds to zero and has to lose its minus sign too.
TEST(PlanNumber, WritesTheBrazilianForm) {
  const std::pair<double, const char*> cases[] = {
      {1234567.5, "1.234.567,5"}, {100, "100"}, {0.004, "0"},       {0.35, "0,35"},
      {-2500, "-2.500"},          {1.5, "1,5"}, {999.999, "1.000"}, {-0.001, "0"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(format_plan_number(value), text) << value;
}

// An absent key and a key followed by something that is not a number both give nullopt, which
// keeps a missing value apart from a real 0.
TEST(PlanNumber, NumberAfterKey) {
  EXPECT_EQ(number_after("(cost=0.35 rows=1)", "cost="), 0.35);
  EXPECT_EQ(number_after("(cost=0.35 rows=1)", "rows="), 1);
  EXPECT_EQ(number_after("(cost=abc)", "cost="), std::nullopt);
  EXPECT_EQ(number_after("nothing", "cost="), std::nullopt);
}

// Builds rows in the column order of EXPLAIN QUERY PLAN: id, parent, an unused number, detail. The
// column names stay empty, so these tests also require the reader to find its cells by position.
QueryRows sqlite_rows(std::vector<std::tuple<std::int64_t, std::int64_t, const char*>> rows) {
  QueryRows out;
  for (const auto& [id, parent, detail] : rows)
    out.rows.push_back({CellValue::integer(id), CellValue::integer(parent), CellValue::integer(0),
                        CellValue::text(detail)});
  return out;
}

TEST(SqlitePlan, BuildsTheTreeAndMarksFullScans) {
  // Parent 0 marks a top row. Four of the five rows have it, so they need an invented root above
  // them, while row 5 names row 3 as its parent and must land under it.
  QueryPlan plan = read_sqlite_plan(sqlite_rows({{2, 0, "SCAN t"},
                                                 {3, 0, "SEARCH u USING INDEX i (a=?)"},
                                                 {5, 3, "scan v"},
                                                 {6, 0, "SCAN t USING COVERING INDEX i"},
                                                 {7, 0, "SCAN CONSTANT ROW"}}));
  ASSERT_EQ(plan.root.title, "Consulta");
  ASSERT_EQ(plan.root.children.size(), 4u);
  // The note depends on the text of the row: "SCAN t" and the lower-case "scan v" get it, while a
  // search, a scan through a covering index and a constant row read no whole table and stay
  // without one.
  EXPECT_EQ(plan.root.children[0].note, std::string(kFullScanNote));
  EXPECT_EQ(plan.root.children[1].note, std::nullopt);
  ASSERT_EQ(plan.root.children[1].children.size(), 1u);
  EXPECT_EQ(plan.root.children[1].children[0].note, std::string(kFullScanNote));
  EXPECT_EQ(plan.root.children[2].note, std::nullopt);
  EXPECT_EQ(plan.root.children[3].note, std::nullopt);
  EXPECT_FALSE(plan.with_execution);
  EXPECT_EQ(plan.notes.size(), 1u);
}

TEST(SqlitePlan, OneTopRowIsTheRootAndParentCyclesEnd) {
  QueryPlan one = read_sqlite_plan(sqlite_rows({{2, 0, "SCAN t"}}));
  // With a single top row there is nothing to group, so that row is the root itself and no
  // "Consulta" node is put above it.
  EXPECT_EQ(one.root.title, "SCAN t");
  // 4 -> 5 -> 4 never reaches 0; a row that is its own parent is not followed either.
  QueryPlan looped =
      read_sqlite_plan(sqlite_rows({{2, 0, "SCAN t"}, {2, 2, "SELF"}, {4, 5, "A"}, {5, 4, "B"}}));
  // The second row repeats id 2 and names itself as parent, so it must neither become a child of
  // the first nor send the reader into endless recursion. Rows 4 and 5 hang from each other, are
  // never reached from 0 and drop out of the tree.
  EXPECT_EQ(looped.root.title, "SCAN t");
  EXPECT_TRUE(looped.root.children.empty());
}

TEST(PgPlan, TitlesDetailsAndEstimates) {
  const char* json = R"js([{"Plan": {"Node Type": "Hash Join", "Join Type": "Inner",
    "Total Cost": 100.5, "Plan Rows": 10, "Hash Cond": "(a.id = b.id)",
    "Plans": [
      {"Node Type": "Seq Scan", "Relation Name": "clientes", "Alias": "c", "Total Cost": 40,
       "Filter": "(x > 1)", "Sort Key": ["a", "b DESC"]},
      {"Node Type": "Index Scan", "Relation Name": "t", "Alias": "t", "Index Name": "t_pk",
       "Total Cost": 50}]},
    "Planning Time": 0.35}])js";
  // The second argument says whether the statement was executed. With false the metric is the
  // total cost and the rows are the planner's estimate.
  auto plan = read_pg_plan(json, false);
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->root.title, "Hash Join (Inner)");
  EXPECT_EQ(plan->root.detail, "hash: (a.id = b.id)");
  EXPECT_EQ(plan->root.metric, 100.5);
  EXPECT_EQ(plan->root.rows, 10);
  ASSERT_EQ(plan->root.children.size(), 2u);
  // The alias is shown when it differs from the table name: "clientes" with alias "c" gets "(c)",
  // while "t" with alias "t" below gets nothing.
  EXPECT_EQ(plan->root.children[0].title, "Seq Scan em clientes (c)");
  EXPECT_EQ(plan->root.children[0].detail, "filtro: (x > 1) · ordem: a, b DESC");
  EXPECT_EQ(plan->root.children[1].title, "Index Scan em t usando t_pk");
  ASSERT_EQ(plan->notes.size(), 1u);
  EXPECT_EQ(plan->notes[0], "Planejamento: 0,35 ms");
  EXPECT_FALSE(plan->with_execution);
}

TEST(PgPlan, MeasuredNodesMultiplyLoopsAndFlagBadEstimates) {
  struct Case {
    double plan_rows, actual_rows;
    const char* note;
  };
  // The limit is a factor of more than ten, in either direction: 100 against 1000 is exactly ten
  // and passes, 100 against 1001 is flagged. An actual count of 0 must be flagged without dividing
  // by it, and an estimate of 1 takes the singular "linha".
  const Case cases[] = {{50, 5000, "estimativa ruim: o banco esperava 50 linhas e vieram 5.000"},
                        {100, 1001, "estimativa ruim: o banco esperava 100 linhas e vieram 1.001"},
                        {1, 500, "estimativa ruim: o banco esperava 1 linha e vieram 500"},
                        {100, 1000, nullptr},
                        {1000, 0, "estimativa ruim: o banco esperava 1.000 linhas e vieram 0"}};
  for (const Case& c : cases) {
    const std::string json = fmt::format(
        R"({{"Plan": {{"Node Type": "Seq Scan", "Plan Rows": {}, "Actual Rows": {},
        "Actual Total Time": 0.5, "Actual Loops": 4}}, "Execution Time": 2}})",
        c.plan_rows, c.actual_rows);
    auto plan = read_pg_plan(json, true);
    ASSERT_TRUE(plan) << plan.error();
    // PostgreSQL reports time and rows as averages per loop, so both are multiplied: 0.5 ms times
    // 4 loops is 2 ms. The note still compares the values of one loop; for 100 against 1000 the
    // total of 4000 rows would otherwise be flagged.
    EXPECT_EQ(plan->root.metric, 2.0);
    EXPECT_EQ(plan->root.rows, c.actual_rows * 4);
    EXPECT_EQ(plan->root.note, c.note ? std::optional<std::string>(c.note) : std::nullopt);
  }
  // Zero loops must not wipe out the time: the 3 ms stay as they are and are not multiplied by 0.
  // This document is also a bare object, without the array PostgreSQL puts around it.
  auto zero_loops = read_pg_plan(
      R"js({"Plan": {"Node Type": "X", "Actual Total Time": 3, "Actual Loops": 0}})js", true);
  ASSERT_TRUE(zero_loops);
  EXPECT_EQ(zero_loops->root.metric, 3.0);
}

TEST(PgPlan, BrokenDocuments) {
  auto bad = read_pg_plan("[{", false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(),
            "plano em JSON inválido: o texto acaba antes de fechar um objeto (\"}\") (linha 1, "
            "coluna 2)");
  // These parse as JSON but hold no plan, so the error is the fixed text and not a syntax message
  // with a position.
  for (const char* doc : {"[]", "{}", "[1]", "\"x\""}) {
    auto none = read_pg_plan(doc, false);
    ASSERT_FALSE(none) << doc;
    EXPECT_EQ(none.error(), kNoPlan);
  }
  // A node of the wrong type does not fail the whole plan. The number 3 still becomes a child,
  // with "?" as the title that any node without a type gets.
  auto odd = read_pg_plan(R"js({"Plan": {"Plans": [3]}})js", false);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->root.title, "?");
  ASSERT_EQ(odd->root.children.size(), 1u);
  EXPECT_EQ(odd->root.children[0].title, "?");
}

TEST(MysqlTreePlan, IndentationMakesChildrenAndSiblings) {
  const char* text =
      "-> Nested loop inner join  (cost=2.50 rows=3)\r\n"
      "    -> Table scan on t  (cost=0.35 rows=1)\n"
      "    -> Filter: (u.a = t.a)  (cost=0.8 rows=2)\n"
      "        -> Index lookup on u using i (a=t.a)  (cost=0.5 rows=2)\n"
      "            extra words\n";
  // Depth comes from the spaces before each arrow, so the two lines at four spaces are siblings
  // and the one at eight belongs to the filter. The first line ends in CRLF, and its carriage
  // return must not disturb what is read from it.
  QueryPlan plan = read_mysql_tree_plan(text, false);
  EXPECT_EQ(plan.root.title, "Nested loop inner join");
  EXPECT_EQ(plan.root.metric, 2.5);
  ASSERT_EQ(plan.root.children.size(), 2u);
  const PlanNode& scan = plan.root.children[0];
  EXPECT_EQ(scan.title, "Table scan on t");
  EXPECT_EQ(scan.metric, 0.35);
  EXPECT_EQ(scan.rows, 1);
  EXPECT_EQ(scan.note, std::string(kFullScanNote));
  ASSERT_EQ(plan.root.children[1].children.size(), 1u);
  // A line without an arrow opens no node; its text joins the detail of the node before it, after
  // a space.
  EXPECT_EQ(plan.root.children[1].children[0].detail, " extra words");
}

TEST(MysqlTreePlan, MeasuredTimesUseTheLastRowTimeTimesLoops) {
  QueryPlan plan = read_mysql_tree_plan(
      "-> Table scan on t  (cost=0.35 rows=1) (actual time=0.010..0.250 rows=5 loops=2)\n"
      "    -> Never run  (cost=1 rows=1) (never executed)\n",
      true);
  // The second time of the range is the one for all rows of a loop: 0.250 times 2 loops is 0.5,
  // and 5 rows times 2 loops are 10.
  EXPECT_EQ(plan.root.metric, 0.5);
  EXPECT_EQ(plan.root.rows, 10);
  ASSERT_EQ(plan.root.children.size(), 1u);
  // In a measured plan the metric is a time, so a node that never ran has none. Falling back to
  // its cost of 1 would mix two units in one tree.
  EXPECT_EQ(plan.root.children[0].metric, std::nullopt);
  EXPECT_TRUE(plan.with_execution);
}

TEST(MysqlTablePlan, ReadsColumnsWhateverTheirCase) {
  QueryRows rows;
  for (const char* name : {"ID", "Select_Type", "TABLE", "Type", "Key", "ROWS", "r_rows", "Extra"})
    rows.columns.push_back({SharedText(name), SharedText("TEXT"), std::nullopt});
  rows.rows.push_back({CellValue::integer(1), CellValue::text("SIMPLE"), CellValue::text("t"),
                       CellValue::text("ALL"), CellValue::null(), CellValue::integer(10),
                       CellValue::real(7), CellValue::text("Using where")});
  rows.rows.push_back({CellValue::integer(1), CellValue::text("SIMPLE"), CellValue::text("u"),
                       CellValue::null(), CellValue::text("PRIMARY"), CellValue::integer(1),
                       CellValue::text("x"), CellValue::null()});
  QueryPlan plan = read_mysql_table_plan(rows);
  // No flag is passed here: the presence of the r_rows column is what tells the reader that the
  // statement was executed.
  EXPECT_TRUE(plan.with_execution);
  ASSERT_EQ(plan.root.children.size(), 2u);
  EXPECT_EQ(plan.root.children[0].title, "ALL em t");
  EXPECT_EQ(plan.root.children[0].detail, "Using where");
  // The measured 7 wins over the estimated 10. In the second row r_rows holds text that is no
  // number, and the result is then empty, not the estimate of 1.
  EXPECT_EQ(plan.root.children[0].rows, 7);
  EXPECT_EQ(plan.root.children[0].note, std::string(kFullScanNote));
  EXPECT_EQ(plan.root.children[1].title, "leitura em u usando PRIMARY");
  EXPECT_EQ(plan.root.children[1].rows, std::nullopt);
  EXPECT_EQ(plan.notes.front(),
            "Este servidor só tem o EXPLAIN em tabela: sem custos; as linhas são as lidas de "
            "verdade");
}

TEST(SqlitePlanReal, ExplainsAQueryOnARealFile) {
  // The process id keeps test processes running at the same time apart, and removing the file
  // below clears what an earlier process with the same id may have left, which would make CREATE
  // TABLE fail.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / fmt::format("tavoln_plan_{}", getpid());
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "plan.db";
  std::filesystem::remove(file);
  auto conn = open_sqlite_file(file, true, false);
  ASSERT_TRUE(conn) << conn.error();
  Connection c(*conn);
  ASSERT_TRUE(execute_script(c,
                             "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT);"
                             "CREATE TABLE u(a INTEGER, b TEXT)"));
  // Neither u.a nor t.b has an index, so whichever table SQLite puts in the outer loop is read
  // whole. The walk below therefore accepts the note on any node and does not depend on the join
  // order.
  auto plan = explain_plan(c, "SELECT * FROM t JOIN u ON u.a = t.a WHERE t.b = 'x'", false);
  ASSERT_TRUE(plan) << plan.error();
  bool full_scan = false;
  std::function<void(const PlanNode&)> walk = [&](const PlanNode& n) {
    if (n.note) full_scan = true;
    for (const PlanNode& ch : n.children) walk(ch);
  };
  walk(plan->root);
  EXPECT_TRUE(full_scan);
  // The statement itself is fine; the refusal comes from asking for a measured plan on SQLite.
  auto refused = explain_plan(c, "SELECT 1", true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kSqliteNoAnalyze);
}

class PlanPg : public test::PgSchemaTest {
 protected:
  PlanPg() : PgSchemaTest("plan_") {}
};

TAVOLN_TEST_LABELS(PlanPg, pg);

TEST_F(PlanPg, EstimatedAndMeasuredPlans) {
  // The filter column b has no index, which forces the sequential scan expected below, and ANALYZE
  // gives the planner statistics for the new rows.
  ASSERT_TRUE(execute_script(*conn_, "CREATE TABLE " + q_ +
                                         ".t(a int primary key, b text);"
                                         "INSERT INTO " +
                                         q_ +
                                         ".t SELECT g, 'x' || g FROM generate_series(1, 500) g;"
                                         "ANALYZE " +
                                         q_ + ".t"));
  auto estimated = explain_plan(*conn_, "SELECT * FROM " + q_ + ".t WHERE b = 'x3'", false);
  ASSERT_TRUE(estimated) << estimated.error();
  EXPECT_FALSE(estimated->with_execution);
  EXPECT_TRUE(estimated->root.title.starts_with("Seq Scan em t")) << estimated->root.title;
  EXPECT_TRUE(estimated->root.detail.starts_with("filtro: ")) << estimated->root.detail;
  ASSERT_TRUE(estimated->root.metric);
  // The aggregate is the root and the scan sits below it, so the 500 rows are looked for in the
  // first child; the root itself returns one row.
  auto measured = explain_plan(*conn_, "SELECT count(*) FROM " + q_ + ".t", true);
  ASSERT_TRUE(measured) << measured.error();
  EXPECT_TRUE(measured->with_execution);
  ASSERT_EQ(measured->notes.size(), 2u);
  EXPECT_TRUE(measured->notes[0].starts_with("Planejamento: "));
  EXPECT_TRUE(measured->notes[1].starts_with("Execução: "));
  ASSERT_FALSE(measured->root.children.empty());
  EXPECT_EQ(measured->root.children[0].rows, 500);
  auto refused = explain_plan(*conn_, "SELECT * FROM nope_nowhere", false);
  EXPECT_FALSE(refused);
}

class PlanMysql : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_MYSQL();
    db_ = test::suite_database(
        (std::string("plan_") + ::testing::UnitTest::GetInstance()->current_test_info()->name())
            .c_str());
    // The database name carries the test name, so tests of this fixture do not share tables.
    auto c = test::open_mysql_db(db_, true);
    ASSERT_TRUE(c) << c.error();
    conn_ = *c;
  }
  void TearDown() override { test::drop_mysql_db(db_); }
  std::string db_;
  // Empty until SetUp has connected. Test bodies may dereference it because a fatal failure or a
  // skip in SetUp keeps them from running.
  std::optional<Connection> conn_;
};

TAVOLN_TEST_LABELS(PlanMysql, mysql);

TEST_F(PlanMysql, TableFormOnMariaDb) {
  ASSERT_TRUE(execute_script(*conn_,
                             "CREATE TABLE t(a INT PRIMARY KEY, b TEXT);"
                             "INSERT INTO t VALUES (1,'a'),(2,'b'),(3,'c')"));
  auto estimated = explain_plan(*conn_, "SELECT * FROM t WHERE b = 'a'", false);
  ASSERT_TRUE(estimated) << estimated.error();
  ASSERT_FALSE(estimated->root.children.empty());
  const PlanNode& node = estimated->root.children.front();
  EXPECT_EQ(node.title, "ALL em t");
  EXPECT_EQ(node.note, std::string(kFullScanNote));
  EXPECT_EQ(node.detail, "Using where");
  auto measured = explain_plan(*conn_, "SELECT * FROM t WHERE b = 'a'", true);
  ASSERT_TRUE(measured) << measured.error();
  EXPECT_TRUE(measured->with_execution);
  ASSERT_FALSE(measured->root.children.empty());
  // This counts the rows read, not the rows returned: the filter keeps one of the three, yet the
  // full scan had to read all of them.
  EXPECT_EQ(measured->root.children.front().rows, 3);
}

}  // namespace
}  // namespace tavoln::db
