// Table structures of every table and view, loaded through each engine's catalogue reader on
// a real SQLite file, PostgreSQL and MariaDB, with names that break pasted SQL.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "db/mysql/mysql_test_support.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "db/sql/quoting.h"
#include "db/sqlite/connection.h"
#include "db/table_reads.h"
#include "support/labels.h"
#include "support/output.h"

namespace tavoln::db {
namespace {

// Contains the double quote that delimits identifiers in SQLite and PostgreSQL and the backquote
// used by MariaDB, so each engine has something to escape. It must go through quote_ident for the
// right engine before entering SQL, while the loaders take it raw.
const std::string kTable = "Tab.ela; `z`\n'q\"";

// Copies the names into strings of their own, so the result does not depend on the structures
// staying alive.
std::vector<std::string> names(const std::vector<TableStructure>& all) {
  std::vector<std::string> out;
  for (const TableStructure& s : all) out.emplace_back(s.name.view());
  return out;
}

// Keeps the order in which the structure lists its columns, so comparing the result checks order
// as well as names.
std::vector<std::string> column_names(const TableStructure& s) {
  std::vector<std::string> out;
  for (const ColumnInfo& c : s.columns) out.emplace_back(c.name.view());
  return out;
}

TEST(TableStructuresSqlite, OneAndAllInNameOrderWithCounts) {
  const auto dir = test::fresh_temp_dir("structures-sqlite");
  auto c = open_sqlite_file(dir / "s.db", true, false);
  ASSERT_TRUE(c) << c.error();
  // A database without tables loads as an empty list and not as an error.
  auto empty = load_all_table_structures(*c, true);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
  const std::string t = quote_ident(DbKind::Sqlite, kTable);
  ASSERT_TRUE(
      execute_script(*c, "CREATE TABLE " + t +
                             " (\"I d\" INTEGER PRIMARY KEY, v TEXT);"
                             "INSERT INTO " +
                             t +
                             " (v) VALUES ('a'), ('b');"
                             "CREATE TABLE b (x); CREATE VIEW \"A v\" AS SELECT 1 AS one;"));
  auto one = load_table_structure(*c, {"", kTable});
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(one->name.view(), kTable);
  EXPECT_EQ(column_names(*one), (std::vector<std::string>{"I d", "v"}));
  // Loading a single structure leaves the row count unset, whereas loading all with the flag on
  // fills it in below.
  EXPECT_FALSE(one->row_count);
  auto all = load_all_table_structures(*c, true);
  ASSERT_TRUE(all) << all.error();
  // Names are ordered without regard to case: b comes before Tab.ela, although the capital T is
  // the lower byte. The indexes used below depend on it.
  EXPECT_EQ(names(*all), (std::vector<std::string>{"A v", "b", kTable}));
  EXPECT_TRUE((*all)[0].is_view);
  // An empty optional never equals 2, so this also checks that the count is present.
  EXPECT_EQ((*all)[2].row_count, 2);
  EXPECT_FALSE(load_table_structure(*c, {"", "nada"}));
}

// Keeps the schema name raw in schema_, for lookups and for comparing returned names, and quoted
// in q_, for SQL text. SetUp creates one table with three rows and one view, which the tests use
// or add to.
class TableStructuresPg : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_PG();
    conn_ = test::open_pg();
    schema_ =
        std::string("Est \"s\" ") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    q_ = quote_ident(DbKind::Postgres, schema_);
    ASSERT_TRUE(execute_script(*conn_, "DROP SCHEMA IF EXISTS " + q_ + " CASCADE; CREATE SCHEMA " +
                                           q_ +
                                           ";"
                                           "CREATE TABLE " +
                                           q_ + "." + quote_ident(DbKind::Postgres, kTable) +
                                           " (\"I d\" int PRIMARY KEY, v text);"
                                           "INSERT INTO " +
                                           q_ + "." + quote_ident(DbKind::Postgres, kTable) +
                                           " VALUES (1, 'a'), (2, 'b'), (3, 'c');"
                                           "CREATE VIEW " +
                                           q_ + ".vw AS SELECT 1 AS one"));
  }
  void TearDown() override {
    if (conn_) (void)execute_script(*conn_, "DROP SCHEMA IF EXISTS " + q_ + " CASCADE");
  }
  // Loading all structures returns those of other schemas too, so a test cannot rely on positions
  // and searches by full name. The pointer refers into the given vector and is valid only as long
  // as that is; nullptr means not found.
  const TableStructure* find(const std::vector<TableStructure>& all, const std::string& name) {
    for (const TableStructure& s : all)
      if (s.name.view() == name) return &s;
    return nullptr;
  }
  std::optional<Connection> conn_;
  std::string schema_, q_;
};

TAVOLN_TEST_LABELS(TableStructuresPg, pg, threads);

TEST_F(TableStructuresPg, OneAndAllThroughTheCatalogueReader) {
  // Returned names are schema and table joined by a dot without quoting, so the expected name is
  // built from the raw parts.
  const std::string rel = schema_ + "." + kTable;
  auto one = load_table_structure(*conn_, {schema_, kTable});
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(column_names(*one), (std::vector<std::string>{"I d", "v"}));
  // Key positions count from 1, so the first key column has 1 and not 0.
  EXPECT_EQ(one->columns[0].pk_position, 1);
  EXPECT_FALSE(one->row_count);
  auto all = load_all_table_structures(*conn_, true);
  ASSERT_TRUE(all) << all.error();
  const TableStructure* t = find(*all, rel);
  // This has to be an ASSERT, because the pointer is dereferenced right after it.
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
  // Each table gets exactly one column, so a structure that comes back without columns can only be
  // one that was caught halfway through its removal.
  for (int i = 0; i < 40; ++i) create += fmt::format("CREATE TABLE {}.d{} (x int);", s, i);
  ASSERT_TRUE(execute_script(*conn_, create));
  // The dropping thread needs its own connection: a PostgreSQL connection must not be used by two
  // threads at once.
  Connection other = test::open_pg();
  std::thread dropper([&] {
    for (int i = 0; i < 40; ++i)
      (void)execute_script(other, fmt::format("DROP TABLE {}.d{}", s, i));
  });
  auto all = load_all_table_structures(*conn_, false);
  // Joining comes before the ASSERT, which may return early. Destroying a thread that is still
  // joinable ends the whole program, and the lambda uses local variables by reference.
  dropper.join();
  ASSERT_TRUE(all) << all.error();
  for (const TableStructure& t : *all) EXPECT_FALSE(t.columns.empty()) << t.name.view();
  // How many of the 40 tables appear depends on timing and is not checked. The fixture's own table
  // is never dropped, so it must be in the result.
  EXPECT_NE(find(*all, schema_ + "." + kTable), nullptr);
}

TEST_F(TableStructuresPg, AllAtOnceEqualsEachReadAlone) {
  // Every kind of column, default, key, index, constraint and relation the reader knows,
  // read for all relations at once and then one by one: the two must agree exactly.
  const std::string s = q_;
  // A second schema lets foreign keys and a view cross schema borders. TearDown knows nothing of
  // it, so this test drops it both before creating it and at the end.
  const std::string other = quote_ident(DbKind::Postgres, schema_ + " o");
  // In the format string {0} is the test's schema and {1} the second one; doubled braces yield the
  // literal braces of the array default. Several keys run against column order: pai has (b, a) as
  // primary key and (a, b) as unique, and each foreign key refers to one of them. Dropping velho
  // leaves a gap in PostgreSQL's column numbers ahead of pa and pb, so a number cannot serve as an
  // index into the column list. Names with commas and quotes catch any splitting of joined lists.
  ASSERT_TRUE(execute_script(
      *conn_,
      fmt::format(
          "DROP SCHEMA IF EXISTS {1} CASCADE; CREATE SCHEMA {1};"
          "CREATE TYPE {0}.humor AS ENUM ('bom', 'mau');"
          "CREATE DOMAIN {0}.positivo AS int CHECK (VALUE > 0);"
          "CREATE TABLE {1}.pai (a int, b text, PRIMARY KEY (b, a), CONSTRAINT \"u,ab\" UNIQUE (a, b));"
          "CREATE TABLE {0}.\"Fi\"\"lho, 1\" (id serial, \"I d\" int GENERATED ALWAYS AS IDENTITY,"
          "  por_omissao bigint GENERATED BY DEFAULT AS IDENTITY, nome varchar(20) NOT NULL DEFAULT 'sem nome',"
          "  preco numeric(10,2) DEFAULT 0.5, dobro numeric GENERATED ALWAYS AS (preco * 2) STORED,"
          "  quando timestamptz DEFAULT now(), tags text[] DEFAULT '{{a,\"b c\"}}', h {0}.humor,"
          "  p {0}.positivo, c text COLLATE \"C\", e text, velho int, pa int, pb text,"
          "  PRIMARY KEY (\"I d\", id),"
          "  CONSTRAINT \"fk pai\" FOREIGN KEY (pb, pa) REFERENCES {1}.pai (b, a) ON DELETE CASCADE ON UPDATE SET NULL,"
          "  CONSTRAINT fk2 FOREIGN KEY (pa, pb) REFERENCES {1}.pai (a, b) ON DELETE SET DEFAULT ON UPDATE RESTRICT,"
          "  CONSTRAINT caro CHECK (preco < 1000), CONSTRAINT unico UNIQUE (nome),"
          "  CONSTRAINT sem_repetir EXCLUDE USING btree (e WITH =));"
          "ALTER TABLE {0}.\"Fi\"\"lho, 1\" DROP COLUMN velho;"
          "CREATE INDEX \"ix low\" ON {0}.\"Fi\"\"lho, 1\" (lower(e), c);"
          "CREATE UNIQUE INDEX parcial ON {0}.\"Fi\"\"lho, 1\" (preco) WHERE preco > 10;"
          "CREATE INDEX incl ON {0}.\"Fi\"\"lho, 1\" (nome) INCLUDE (e);"
          "COMMENT ON TABLE {0}.\"Fi\"\"lho, 1\" IS 'filho';"
          "COMMENT ON COLUMN {0}.\"Fi\"\"lho, 1\".nome IS 'o nome';"
          "CREATE TABLE {0}.parte (k int, v text) PARTITION BY RANGE (k);"
          "CREATE TABLE {0}.parte_1 PARTITION OF {0}.parte FOR VALUES FROM (0) TO (10);"
          "CREATE MATERIALIZED VIEW {0}.mv AS SELECT id, nome FROM {0}.\"Fi\"\"lho, 1\";"
          "CREATE UNIQUE INDEX mv_id ON {0}.mv (id);"
          "CREATE VIEW {0}.\"V w\" AS SELECT a + 1 AS b FROM {1}.pai WHERE b <> 'x'",
          s, other)));
  auto all = load_all_table_structures(*conn_, false);
  ASSERT_TRUE(all) << all.error();
  int seen = 0;
  for (const TableStructure& t : *all) {
    const std::string_view name = t.name.view();
    std::string schema;
    // The dot is part of both prefixes. Without it, the first test would also accept names from
    // the second schema, which starts with the same text.
    if (name.starts_with(schema_ + ".")) schema = schema_;
    else if (name.starts_with(schema_ + " o.")) schema = schema_ + " o";
    else continue;
    ++seen;
    // The table name is what remains after the schema and its dot. Cutting by the known length is
    // needed because kTable contains a dot itself.
    auto one = load_table_structure(*conn_, {schema, std::string(name.substr(schema.size() + 1))});
    ASSERT_TRUE(one) << one.error();
    // Compares the whole structures. Both DDL texts are printed on a mismatch, since the names
    // alone would not show what differs.
    EXPECT_EQ(t, *one) << name << "\n" << t.ddl.value_or("") << "\n" << one->ddl.value_or("");
  }
  // The fixture's table and view, pai, the child, parte (not its partition), mv, "V w".
  EXPECT_EQ(seen, 7);
  (void)execute_script(*conn_, "DROP SCHEMA IF EXISTS " + other + " CASCADE");
}

TAVOLN_TEST_LABELS(TableStructuresMysql, mysql);

// The loader works on the connection's current database, so names come back without a prefix and
// lookups pass an empty schema, unlike with PostgreSQL.
TEST(TableStructuresMysql, OneAndAllOfTheCurrentDatabase) {
  TAVOLN_REQUIRE_MYSQL();
  const std::string database = test::suite_database("TableStructuresMysql");
  auto c = test::open_mysql_db(database, true);
  ASSERT_TRUE(c) << c.error();
  auto empty = load_all_table_structures(*c, true);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
  const std::string t = quote_ident(DbKind::Mysql, kTable);
  // The quoting kind has to be Mysql here: the backquote inside the name is what would end the
  // identifier early in this engine.
  ASSERT_TRUE(run_mysql_statements(c->mysql(), "CREATE TABLE " + t +
                                                   " (`I d` INT PRIMARY KEY, v VARCHAR(5));"
                                                   "INSERT INTO " +
                                                   t +
                                                   " VALUES (1, 'a'), (2, 'b');"
                                                   "CREATE VIEW `A v` AS SELECT 1 AS one"));
  auto one = load_table_structure(*c, {"", kTable});
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(column_names(*one), (std::vector<std::string>{"I d", "v"}));
  EXPECT_EQ(one->columns[0].pk_position, 1);
  EXPECT_FALSE(one->row_count);
  auto all = load_all_table_structures(*c, true);
  ASSERT_TRUE(all) << all.error();
  // The view is first in name order, so the table whose rows are counted is at index 1.
  EXPECT_EQ(names(*all), (std::vector<std::string>{"A v", kTable}));
  EXPECT_TRUE((*all)[0].is_view);
  EXPECT_EQ((*all)[1].row_count, 2);
  EXPECT_FALSE(load_table_structure(*c, {"", "nada"}));
  // The test has no fixture and so no TearDown, which is why it removes its database itself.
  test::drop_mysql_db(database);
}

}  // namespace
}  // namespace tavoln::db
