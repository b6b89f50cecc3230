// Emptying tables, all-or-nothing PostgreSQL batches and completion metadata.
#include "db/postgres/table_access.h"
#include "db/table_ops.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "db/postgres/runner.h"
#include "db/script.h"
#include "db/sql/quoting.h"
#include "db/postgres/pg_test_support.h"
#include "support/output.h"

namespace tavoln::db {
namespace {

class TableOpsPg : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_PG();
    conn_ = test::open_pg();
    schema_ = std::string("ops ") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    q_ = quote_ident(DbKind::Postgres, schema_);
    ASSERT_TRUE(execute_script(*conn_, "DROP SCHEMA IF EXISTS " + q_ + " CASCADE; CREATE SCHEMA " + q_));
  }
  void TearDown() override {
    if (conn_) (void)execute_script(*conn_, "DROP SCHEMA IF EXISTS " + q_ + " CASCADE");
  }
  std::optional<Connection> conn_;
  std::string schema_, q_;
};

TEST_F(TableOpsPg, EmptyTableCountsFirstAndRefusalsChangeNothing) {
  ASSERT_TRUE(execute_script(*conn_, "CREATE TABLE " + q_ + ".\"Pe\"\"d\" (id int PRIMARY KEY);"
                                     "CREATE TABLE " + q_ + ".item (p int REFERENCES " + q_ + ".\"Pe\"\"d\");"
                                     "INSERT INTO " + q_ + ".\"Pe\"\"d\" SELECT generate_series(1, 4);"
                                     "CREATE TABLE " + q_ + ".vazia (x int)"));
  EXPECT_EQ(empty_table(*conn_, schema_ + ".vazia").value(), 0u);
  auto refused = empty_table(*conn_, schema_ + ".Pe\"d");
  ASSERT_FALSE(refused);  // another table's foreign key points here
  EXPECT_EQ(run_script(*conn_, "SELECT count(*) FROM " + q_ + ".\"Pe\"\"d\"", 0, 1)->rows[0][0], CellValue::integer(4));
  ASSERT_TRUE(execute_script(*conn_, "DROP TABLE " + q_ + ".item"));
  EXPECT_EQ(empty_table(*conn_, schema_ + ".Pe\"d").value(), 4u);
  EXPECT_EQ(in_transaction(*conn_).value(), TransactionState::None);
}

TEST_F(TableOpsPg, BatchIsAllOrNothing) {
  ASSERT_TRUE(execute_script(*conn_, "CREATE VIEW " + q_ + ".a AS SELECT 1 AS x"));
  auto r = pg_batch_execute(conn_->postgres(), "DROP VIEW " + q_ + ".a; DROP VIEW " + q_ + ".b");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("\"b\""), std::string::npos) << r.error();
  EXPECT_EQ(run_script(*conn_, "SELECT count(*) FROM " + q_ + ".a", 0, 1)->rows[0][0], CellValue::integer(1));
  EXPECT_TRUE(pg_batch_execute(conn_->postgres(), "DROP VIEW " + q_ + ".a"));
}

TEST_F(TableOpsPg, InsideTheUserTransactionNothingIsCommittedForThem) {
  ASSERT_TRUE(execute_script(*conn_, "CREATE TABLE " + q_ + ".t (x int); INSERT INTO " + q_ + ".t VALUES (1), (2)"));
  auto begun = run_postgres(conn_->postgres(), "BEGIN; INSERT INTO " + q_ + ".t VALUES (3)", 0, 10);
  ASSERT_TRUE(begun) << begun.error();
  EXPECT_EQ(empty_table(*conn_, schema_ + ".t").value(), 3u);
  EXPECT_TRUE(pg_batch_execute(conn_->postgres(), "CREATE VIEW " + q_ + ".v AS SELECT 1 AS um"));
  EXPECT_FALSE(pg_batch_execute(conn_->postgres(), "DROP VIEW " + q_ + ".nada"));
  // The failures above did not abort the user's transaction, and nothing was committed.
  EXPECT_EQ(in_transaction(*conn_).value(), TransactionState::Open);
  ASSERT_TRUE(run_postgres(conn_->postgres(), "ROLLBACK", 0, 10));
  EXPECT_EQ(run_script(*conn_, "SELECT count(*) FROM " + q_ + ".t", 0, 1)->rows[0][0], CellValue::integer(2));
  EXPECT_FALSE(run_script(*conn_, "SELECT * FROM " + q_ + ".v", 0, 1));
}

TEST_F(TableOpsPg, CompletionListsRelationsWithColumns) {
  ASSERT_TRUE(execute_script(*conn_,
      "CREATE TABLE " + q_ + ".\"B t\" (id int, nome varchar(20));"
      "CREATE TABLE " + q_ + ".a_part (x int) PARTITION BY RANGE (x);"
      "CREATE TABLE " + q_ + ".a_part_1 PARTITION OF " + q_ + ".a_part FOR VALUES FROM (0) TO (9);"
      "CREATE MATERIALIZED VIEW " + q_ + ".mv AS SELECT 1 AS um;"
      "CREATE TABLE " + q_ + ".sem (c int); ALTER TABLE " + q_ + ".sem DROP COLUMN c"));
  auto list = read_completion_schema(*conn_);
  ASSERT_TRUE(list) << list.error();
  std::vector<const CompletionTable*> mine;
  for (const CompletionTable& t : *list)
    if (t.name.starts_with(schema_ + ".")) mine.push_back(&t);
  ASSERT_EQ(mine.size(), 4u);
  EXPECT_EQ(mine[0]->name, schema_ + ".a_part");
  EXPECT_EQ(mine[1]->name, schema_ + ".B t");
  ASSERT_EQ(mine[1]->columns.size(), 2u);
  EXPECT_EQ(mine[1]->columns[1].type, "character varying(20)");
  EXPECT_TRUE(mine[2]->view);
  EXPECT_TRUE(mine[3]->columns.empty());
}

TEST(TableOpsSqlite, EmptyAndCompletion) {
  const auto path = (test::fresh_temp_dir("ops-sqlite") / "o.db").string();
  auto db = std::make_shared<SqliteDb>();
  ASSERT_EQ(sqlite3_open(path.c_str(), &db->handle), SQLITE_OK);
  Connection c{SqliteConnection{db, std::make_shared<const std::filesystem::path>(path), false, false}};
  ASSERT_EQ(sqlite3_exec(db->handle,
      "CREATE TABLE clientes (id INTEGER PRIMARY KEY AUTOINCREMENT, nome);"
      "CREATE TABLE Pedidos (id INTEGER, \"a\"\"q\" TEXT); CREATE TABLE SqliteData (x);"
      "CREATE VIEW v_resumo AS SELECT id FROM clientes;"
      "INSERT INTO clientes (nome) VALUES ('a'), ('b');", nullptr, nullptr, nullptr), SQLITE_OK);
  auto list = read_completion_schema(c);
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> names;
  for (const auto& t : *list) names.push_back(t.name);
  EXPECT_EQ(names, (std::vector<std::string>{"clientes", "Pedidos", "v_resumo"}));
  EXPECT_EQ((*list)[0].columns[1].type, "");
  EXPECT_TRUE((*list)[2].view);
  EXPECT_EQ(empty_table(c, "clientes").value(), 2u);
  EXPECT_EQ(empty_table(c, "clientes").value(), 0u);
}

}  // namespace
}  // namespace tavoln::db
