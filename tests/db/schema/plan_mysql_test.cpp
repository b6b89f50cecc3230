// MySQL change plans carried out on the MariaDB test server and read back, with names that
// break SQL built by pasting them, expression defaults, ON UPDATE and cross-database keys.
#include "db/schema/plan.h"

#include <gtest/gtest.h>

#include "db/mysql/catalog.h"
#include "db/mysql/mysql_test_support.h"
#include "db/mysql/runner.h"
#include "db/schema/schema_test_support.h"
#include "db/script.h"
#include "support/labels.h"

namespace tavoln::db {
namespace {

using test::expect_same_design;
using test::find_row;

// The raw name, as read() takes it. Inside SQL text the backticks are doubled, and the dot belongs
// to the name instead of parting database from table.
const std::string kTable = "T.a;b \"q\" `x`";

// Each test creates tables through run(), reads one back, edits the design made from it, and lets
// apply() plan, execute and read again. What the server reports is then compared with the design
// that was asked for.
class SchemaPlanMysql : public ::testing::Test {
 protected:
  static std::string db_name() { return test::suite_database("plan"); }
  static std::string other_db() { return test::suite_database("plan_other"); }
  static void TearDownTestSuite() {
    // The suite's teardown also runs when its tests were skipped, so without a configured host it
    // must leave before trying to connect.
    if (test::env_or_empty("TAVOLN_TEST_MYSQL_HOST").empty()) return;
    // The database with the foreign keys goes before the one they point to, since the server
    // refuses to drop a table that another table still references.
    test::drop_mysql_db(db_name());
    test::drop_mysql_db(other_db());
  }
  void SetUp() override {
    TAVOLN_REQUIRE_MYSQL();
    // The referencing database goes first: its keys pin the other one.
    auto c = test::open_mysql_db(db_name(), true);
    ASSERT_TRUE(c.has_value()) << c.error();
    conn_ = *c;
    // This connection is not kept. It serves to have the second database in place; the tests reach
    // it through conn_ with qualified names.
    auto other = test::open_mysql_db(other_db(), true);
    ASSERT_TRUE(other.has_value()) << other.error();
  }
  // The ASSERT leaves run() alone, not the calling test, which goes on after a failed script with
  // the failure recorded.
  void run(const std::string& sql) {
    auto r = execute_script(*conn_, sql);
    ASSERT_TRUE(r.has_value()) << r.error() << "\n" << sql;
  }
  TableStructure read(const std::string& name) {
    // The lock stays in scope until the return because the rows object reads through the client it
    // guards.
    auto lock = lock_mysql_conn(conn_->mysql());
    EXPECT_TRUE(lock.has_value());
    if (!lock) return {};
    MysqlClientRows rows(lock->client());
    auto t = mysql_table_structure(rows, name, false, true);
    EXPECT_TRUE(t.has_value()) << (t ? "" : t.error());
    return t ? *t : TableStructure{};
  }
  // Runs the statements one by one, as the designer does, stopping at the first failure.
  std::expected<void, std::string> execute(const StructureChangePlan& plan) {
    for (const std::string& statement : plan.statements) {
      // Taken anew for each statement and released before the next, so none is held when apply()
      // goes on to read().
      auto lock = lock_mysql_conn(conn_->mysql());
      if (!lock) return std::unexpected(lock.error());
      auto r = mysql_run_statement(lock->client(), statement, 0, 0);
      if (!r) return std::unexpected(translate_mysql_error(r.error()) + "\n" + statement);
    }
    return {};
  }
  // A refused plan returns the old structure. A failed statement does not stop the read-back, so
  // the later comparisons show how far the change got.
  TableStructure apply(const TableStructure& before, const TableDesign& design) {
    auto plan = plan_structure_change(before, design);
    EXPECT_TRUE(plan.has_value()) << (plan ? "" : plan.error());
    if (!plan) return before;
    auto r = execute(*plan);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    // After a rename the table has to be looked up under its new name; without one, new_table_name
    // is empty and the old name still holds.
    return read(plan->new_table_name.value_or(before.name.str()));
  }
  std::optional<Connection> conn_;
};

TAVOLN_TEST_LABELS(SchemaPlanMysql, mysql);

TEST_F(SchemaPlanMysql, EditedDesignIsWhatTheServerHasAfterwards) {
  // Database and table are quoted separately, and the doubled backtick stands for one, so the
  // table is called Pa`i.
  const std::string parent = "`" + other_db() + "`.`Pa``i`";
  run("CREATE TABLE " + parent +
      " (id INT PRIMARY KEY, k2 INT UNIQUE);"
      "INSERT INTO " +
      parent +
      " VALUES (1, 1);"
      "CREATE TABLE `T.a;b \"q\" ``x``` (id INT AUTO_INCREMENT PRIMARY KEY,"
      " `u u` CHAR(36) DEFAULT (uuid()),"
      " ts TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,"
      " `Na``me;` VARCHAR(20) COLLATE utf8mb4_bin COMMENT 'it''s \\\\ c',"
      " r INT, gone INT,"
      " CONSTRAINT `fk;r` FOREIGN KEY (r) REFERENCES " +
      parent +
      " (id) ON DELETE CASCADE);"
      "INSERT INTO `T.a;b \"q\" ``x``` (`Na``me;`, r) VALUES ('a', 1)");
  TableStructure before = read(kTable);
  ASSERT_EQ(before.columns.size(), 6u);
  // The server hands defaults back in its own spelling: the outer parentheses are gone here, and
  // CURRENT_TIMESTAMP reads as current_timestamp() below. The untouched design must still give an
  // empty plan.
  EXPECT_EQ(before.columns[1].default_value->view(), "uuid()");
  EXPECT_EQ(before.columns[2].on_update, "current_timestamp()");
  EXPECT_EQ(before.foreign_keys[0].ref_table.view(), other_db() + ".Pa`i");

  TableDesign d = design_from_structure(before);
  ASSERT_TRUE(d.auto_numbering);
  EXPECT_TRUE(plan_is_empty(*plan_structure_change(before, d)));
  find_row(d, "Na`me;")->name = " Nome \"x\" `y` ";
  find_row(d, "ts")->data_type = "datetime";
  find_row(d, "u u")->data_type = "varchar(40)";  // redefined with its expression default
  // The existing row has r = 1 and the parent row has k2 = 1, so the new key already holds when it
  // is added. k2 can be a target because it is UNIQUE.
  find_row(d, "r")->reference = ColumnReference{other_db() + ".Pa`i", "k2"};
  find_row(d, "r")->ref_actions = "ON DELETE RESTRICT ON UPDATE CASCADE";
  d.columns.erase(d.columns.begin() + 5);  // gone
  ColumnDesign added;
  added.name = "ad`d;";
  added.data_type = "int(11)";
  added.default_value = "3";
  added.not_null = true;
  // Existing rows receive the default 3, so UNIQUE can hold here because the table has a single
  // row; a second one would collide.
  added.unique = true;
  d.columns.push_back(added);
  d.name = "Novo `n`; \"x\"";
  TableStructure after = apply(before, d);
  expect_same_design(design_from_structure(after), d);
  // Six before, less the dropped one, plus the added one.
  ASSERT_EQ(after.columns.size(), 6u);
  EXPECT_EQ(after.columns[3].collation, "utf8mb4_bin");      // kept through CHANGE COLUMN
  EXPECT_EQ(after.columns[3].comment, "it's \\ c");
  EXPECT_EQ(after.columns[2].on_update, "current_timestamp()");
  EXPECT_EQ(after.columns[1].default_value->view(), "uuid()");
  auto rows = run_script(*conn_, "SELECT `u u` FROM `Novo ``n``; \"x\"`", 0, 10);
  ASSERT_TRUE(rows.has_value()) << rows.error();
  // The stored uuid came through the change from CHAR(36) to VARCHAR(40) uncut.
  EXPECT_EQ(value_to_string(rows->rows[0][0]).size(), 36u);
}

TEST_F(SchemaPlanMysql, KeyAndAutoNumberingChanges) {
  // b is NOT NULL from the start and its values differ from row to row, so it can enter the
  // primary key without touching data.
  run("CREATE TABLE k (id INT AUTO_INCREMENT PRIMARY KEY, b INT NOT NULL, c VARCHAR(5) UNIQUE);"
      "INSERT INTO k (b, c) VALUES (1, 'x'), (2, 'y')");
  TableStructure before = read("k");
  TableDesign d = design_from_structure(before);
  d.auto_numbering = false;
  find_row(d, "b")->primary_key = true;
  find_row(d, "c")->unique = false;
  std::swap(d.columns[0], d.columns[1]);  // order is not expressed for MySQL
  TableStructure after = apply(before, d);
  TableDesign got = design_from_structure(after);
  // Swapped back for the comparison, because the server's columns are still in their first order.
  std::swap(d.columns[0], d.columns[1]);
  expect_same_design(got, d);
  EXPECT_FALSE(after.columns[0].default_value);  // no longer auto_increment

  d = design_from_structure(after);
  d.auto_numbering = true;
  // Leaves id as the sole key column again. The plan has to carry this together with the
  // numbering: MySQL accepts AUTO_INCREMENT just on a column that is a key.
  for (ColumnDesign& c : d.columns) c.primary_key = c.name == "id";
  after = apply(after, d);
  expect_same_design(design_from_structure(after), d);
  EXPECT_EQ(after.columns[0].default_value->view(), "auto_increment");
}

}  // namespace
}  // namespace tavoln::db
