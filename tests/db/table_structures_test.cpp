// Table structures of every table and view, loaded through each engine's catalogue reader on
// a real SQLite file, PostgreSQL and MariaDB, with names that break pasted SQL.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "db/mysql/mysql_test_support.h"
#include "db/sqlite/connection.h"
#include "db/script.h"
#include "db/table_reads.h"
#include "db/sql/quoting.h"
#include "db/postgres/pg_test_support.h"
#include "support/output.h"

namespace tavoln::db {
namespace {

const std::string kTable = "Tab.ela; `z`\n'q\"";

std::vector<std::string> names(const std::vector<TableStructure>& all) {
  std::vector<std::string> out;
  for (const TableStructure& s : all) out.emplace_back(s.name.view());
  return out;
}

std::vector<std::string> column_names(const TableStructure& s) {
  std::vector<std::string> out;
  for (const ColumnInfo& c : s.columns) out.emplace_back(c.name.view());
  return out;
}

TEST(TableStructuresSqlite, OneAndAllInNameOrderWithCounts) {
  const auto dir = test::fresh_temp_dir("structures-sqlite");
  auto c = open_sqlite_file(dir / "s.db", true, false);
  ASSERT_TRUE(c) << c.error();
  auto empty = load_all_table_structures(*c, true);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
  const std::string t = quote_ident(DbKind::Sqlite, kTable);
  ASSERT_TRUE(execute_script(*c, "CREATE TABLE " + t + " (\"I d\" INTEGER PRIMARY KEY, v TEXT);"
                                 "INSERT INTO " + t + " (v) VALUES ('a'), ('b');"
                                 "CREATE TABLE b (x); CREATE VIEW \"A v\" AS SELECT 1 AS one;"));
  auto one = load_table_structure(*c, {"", kTable});
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(one->name.view(), kTable);
  EXPECT_EQ(column_names(*one), (std::vector<std::string>{"I d", "v"}));
  EXPECT_FALSE(one->row_count);
  auto all = load_all_table_structures(*c, true);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(names(*all), (std::vector<std::string>{"A v", "b", kTable}));
  EXPECT_TRUE((*all)[0].is_view);
  EXPECT_EQ((*all)[2].row_count, 2);
  EXPECT_FALSE(load_table_structure(*c, {"", "nada"}));
}

class TableStructuresPg : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_PG();
    conn_ = test::open_pg();
    schema_ = std::string("Est \"s\" ") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    q_ = quote_ident(DbKind::Postgres, schema_);
    ASSERT_TRUE(execute_script(*conn_, "DROP SCHEMA IF EXISTS " + q_ + " CASCADE; CREATE SCHEMA " + q_ + ";"
        "CREATE TABLE " + q_ + "." + quote_ident(DbKind::Postgres, kTable) + " (\"I d\" int PRIMARY KEY, v text);"
        "INSERT INTO " + q_ + "." + quote_ident(DbKind::Postgres, kTable) + " VALUES (1, 'a'), (2, 'b'), (3, 'c');"
        "CREATE VIEW " + q_ + ".vw AS SELECT 1 AS one"));
  }
  void TearDown() override {
    if (conn_) (void)execute_script(*conn_, "DROP SCHEMA IF EXISTS " + q_ + " CASCADE");
  }
  const TableStructure* find(const std::vector<TableStructure>& all, const std::string& name) {
    for (const TableStructure& s : all)
      if (s.name.view() == name) return &s;
    return nullptr;
  }
  std::optional<Connection> conn_;
  std::string schema_, q_;
};

TEST_F(TableStructuresPg, OneAndAllThroughTheCatalogueReader) {
  const std::string rel = schema_ + "." + kTable;
  auto one = load_table_structure(*conn_, {schema_, kTable});
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(column_names(*one), (std::vector<std::string>{"I d", "v"}));
  EXPECT_EQ(one->columns[0].pk_position, 1);
  EXPECT_FALSE(one->row_count);
  auto all = load_all_table_structures(*conn_, true);
  ASSERT_TRUE(all) << all.error();
  const TableStructure* t = find(*all, rel);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->row_count, 3);
  const TableStructure* v = find(*all, schema_ + ".vw");
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->is_view);
  EXPECT_FALSE(load_table_structure(*conn_, {schema_, "nada"}));
}

TEST_F(TableStructuresPg, RelationDroppedDuringTheLoadIsLeftOut) {
  // Another session drops tables while the structures are being read: each one is either
  // read whole or left out, and the load never fails because of it.
  const std::string s = q_;
  std::string create;
  for (int i = 0; i < 40; ++i) create += fmt::format("CREATE TABLE {}.d{} (x int);", s, i);
  ASSERT_TRUE(execute_script(*conn_, create));
  Connection other = test::open_pg();
  std::thread dropper([&] {
    for (int i = 0; i < 40; ++i) (void)execute_script(other, fmt::format("DROP TABLE {}.d{}", s, i));
  });
  auto all = load_all_table_structures(*conn_, false);
  dropper.join();
  ASSERT_TRUE(all) << all.error();
  for (const TableStructure& t : *all) EXPECT_FALSE(t.columns.empty()) << t.name.view();
  EXPECT_NE(find(*all, schema_ + "." + kTable), nullptr);
}

TEST(TableStructuresMysql, OneAndAllOfTheCurrentDatabase) {
  TAVOLN_REQUIRE_MYSQL();
  const std::string database = test::suite_database("TableStructuresMysql");
  auto c = test::open_mysql_db(database, true);
  ASSERT_TRUE(c) << c.error();
  auto empty = load_all_table_structures(*c, true);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
  const std::string t = quote_ident(DbKind::Mysql, kTable);
  ASSERT_TRUE(run_mysql_statements(c->mysql(),
      "CREATE TABLE " + t + " (`I d` INT PRIMARY KEY, v VARCHAR(5));"
      "INSERT INTO " + t + " VALUES (1, 'a'), (2, 'b');"
      "CREATE VIEW `A v` AS SELECT 1 AS one"));
  auto one = load_table_structure(*c, {"", kTable});
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(column_names(*one), (std::vector<std::string>{"I d", "v"}));
  EXPECT_EQ(one->columns[0].pk_position, 1);
  EXPECT_FALSE(one->row_count);
  auto all = load_all_table_structures(*c, true);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(names(*all), (std::vector<std::string>{"A v", kTable}));
  EXPECT_TRUE((*all)[0].is_view);
  EXPECT_EQ((*all)[1].row_count, 2);
  EXPECT_FALSE(load_table_structure(*c, {"", "nada"}));
  test::drop_mysql_db(database);
}

}  // namespace
}  // namespace tavoln::db
