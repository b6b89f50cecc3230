// Dropping tables, views and routines with hostile names on the three engines.
#include "db/object_drops.h"

#include <gtest/gtest.h>

#include "db/mysql/mysql_test_support.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "support/labels.h"
#include "support/output.h"

namespace tavoln::db {
namespace {

// Checks drops at two levels: first the exact SQL text built for each dialect, with no server,
// then real drops followed by a count in the engine's own catalogue. The live tests share a
// pattern: a script creates objects whose names hold quotes, dots or semicolons, drop_relation or
// drop_routine removes some of them, and count_of tells how many are left. A neighbour such as x
// or keep has to survive, so a name that broke out of its quotes would show as a wrong count.
// PostgreSQL and MySQL get their connection from a fixture, SQLite from a new file.
std::int64_t count_of(const Connection& c, const std::string& sql) {
  auto r = run_script(c, sql, 0, 1);
  // A failed query is recorded without ending the test and gives -1, which no count(*) can return,
  // so the caller's comparison fails as well.
  EXPECT_TRUE(r) << (r ? "" : r.error());
  // The SQL must give a 64-bit integer in its first cell: std::get throws on another type, and
  // at(0) throws on an empty result.
  return r ? std::get<std::int64_t>(r->rows.at(0).at(0).v) : -1;
}

TEST(ObjectDrops, StatementsQuoteEveryPart) {
  struct Case {
    DbKind dialect;
    QualifiedName name;
    bool view;
    std::string sql;
  };
  // The dialect's quote character is doubled inside a name, so a"b becomes "a""b" and a`b becomes
  // `a``b`. With no schema given, SQLite and MySQL use the bare name but PostgreSQL writes
  // "public". The pair a.b / c and a / b.c would come out alike if the parts were joined before
  // quoting.
  const Case cases[] = {
      {DbKind::Sqlite, {"", "a\"b"}, false, "DROP TABLE \"a\"\"b\""},
      {DbKind::Sqlite, {"", "v; DROP TABLE x"}, true, "DROP VIEW \"v; DROP TABLE x\""},
      {DbKind::Mysql, {"", "a`b"}, false, "DROP TABLE `a``b`"},
      {DbKind::Mysql, {"d.b", "t"}, true, "DROP VIEW `d.b`.`t`"},
      {DbKind::Postgres, {"a.b", "c"}, false, "DROP TABLE \"a.b\".\"c\""},
      {DbKind::Postgres, {"a", "b.c"}, false, "DROP TABLE \"a\".\"b.c\""},
      {DbKind::Postgres, {"", "t"}, false, "DROP TABLE \"public\".\"t\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(drop_relation_statement(c.dialect, c.name, c.view).value(), c.sql);

  // The last pair is the table the trigger sits on. SQLite's DROP TRIGGER takes no ON clause and
  // leaves it out; PostgreSQL trigger names are unique only per table, so there it must be named.
  RoutineRef trigger{RoutineKind::Trigger, {"", "tr\"g"}, "", std::nullopt, {"s.x", "t\"1"}};
  EXPECT_EQ(drop_routine_statement(DbKind::Sqlite, trigger).value(), "DROP TRIGGER \"tr\"\"g\"");
  EXPECT_EQ(drop_routine_statement(DbKind::Postgres, trigger).value(),
            "DROP TRIGGER \"tr\"\"g\" ON \"s.x\".\"t\"\"1\"");
  // The backtick in s`q stays single, since it is an ordinary character between double quotes.
  RoutineRef seq{RoutineKind::Sequence, {"vendas", "s`q"}, "", std::nullopt, {}};
  EXPECT_EQ(drop_routine_statement(DbKind::Postgres, seq).value(),
            "DROP SEQUENCE \"vendas\".\"s`q\"");
  // The refusal comes while the text is built, before a connection is needed.
  EXPECT_EQ(drop_routine_statement(DbKind::Mysql, seq).error(), kMysqlHasNoSequences);
  RoutineRef fn{RoutineKind::Function, {"", "f`n"}, "", std::nullopt, {}};
  EXPECT_EQ(drop_routine_statement(DbKind::Mysql, fn).value(), "DROP FUNCTION `f``n`");
}

TEST(ObjectDrops, SqliteDropsOnlyTheNamedObject) {
  const auto path = test::fresh_temp_dir("drops-sqlite") / "d.db";
  auto opened = open_sqlite_file(path, true, false);
  ASSERT_TRUE(opened) << opened.error();
  Connection c(*opened);
  // The second table's full name is x"; DROP TABLE x; -- and is written here with its quote
  // doubled. Pasted without doubling, it would close the name early and go on to drop x.
  ASSERT_TRUE(execute_script(c,
                             "CREATE TABLE \"x\" (a int); CREATE TABLE \"x\"\"; DROP TABLE x; --\" "
                             "(a int); CREATE VIEW \"v\"\"w\" AS SELECT 1;"
                             "CREATE TRIGGER \"t\"\"r\" AFTER INSERT ON x BEGIN SELECT 1; END;"));
  ASSERT_TRUE(drop_relation(c, {"", "x\"; DROP TABLE x; --"}, false));
  ASSERT_TRUE(drop_relation(c, {"", "v\"w"}, true));
  // The trigger sits on x, and SQLite removes a table's triggers with it, so this drop would find
  // nothing had x been dropped above.
  ASSERT_TRUE(drop_routine(c, {RoutineKind::Trigger, {"", "t\"r"}, "", std::nullopt, {}}));
  // sqlite_master has a row for each table, view and trigger: four were created and three dropped.
  // The next count shows that the one left is x.
  EXPECT_EQ(count_of(c, "SELECT count(*) FROM sqlite_master"), 1);
  EXPECT_EQ(count_of(c, "SELECT count(*) FROM sqlite_master WHERE name = 'x'"), 1);
  // A missing table is an error, not a silent success as with IF EXISTS.
  EXPECT_FALSE(drop_relation(c, {"", "gone"}, false));
}

class ObjectDropsPg : public test::PgSchemaTest {
 protected:
  ObjectDropsPg() : PgSchemaTest("drops.") {}
};

TAVOLN_TEST_LABELS(ObjectDropsPg, pg);

TEST_F(ObjectDropsPg, KindComesFromTheCatalogueAndDotsStayInsideNames) {
  // The schema name holds a dot: "drops.<test>"."b.c" must never be read as drops / <test>.b.c
  ASSERT_TRUE(execute_script(*conn_, "CREATE TABLE " + q_ +
                                         ".\"b.c\" (x int);"
                                         "CREATE TABLE " +
                                         q_ +
                                         ".\"keep\" (x int);"
                                         "CREATE MATERIALIZED VIEW " +
                                         q_ +
                                         ".\"m\"\"v\" AS SELECT 1;"
                                         "CREATE SEQUENCE " +
                                         q_ + ".\"s q\";"));
  // schema_ is the raw name and goes between single quotes as it is, so it must not contain one.
  // q_ is the form used where SQL expects an identifier.
  const std::string in =
      "SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = "
      "c.relnamespace WHERE n.nspname = '" +
      schema_ + "'";
  // pg_class lists tables, materialized views and sequences together: 2 + 1 + 1. The tables have
  // no key, so no index adds a row.
  EXPECT_EQ(count_of(*conn_, in), 4);
  ASSERT_TRUE(drop_relation(*conn_, {schema_, "b.c"}, false));
  // Listed as a view, dropped as the materialized view it is.
  ASSERT_TRUE(drop_relation(*conn_, {schema_, "m\"v"}, true));
  ASSERT_TRUE(drop_routine(*conn_, {RoutineKind::Sequence, {schema_, "s q"}, "", {}, {}}));
  // Three of the four are gone, which leaves keep.
  EXPECT_EQ(count_of(*conn_, in), 1);
  auto gone = drop_relation(*conn_, {schema_, "b.c"}, false);
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().find("não existe mais no banco"), std::string::npos) << gone.error();
}

// Two functions share the name to"tal and differ only in their arguments, so the name alone can't
// choose between them; a drop needs the argument text or an oid.
TEST_F(ObjectDropsPg, FunctionsGoThroughTheirIdentity) {
  ASSERT_TRUE(execute_script(*conn_, "CREATE FUNCTION " + q_ +
                                         ".\"to\"\"tal\"(a integer, b date) RETURNS int "
                                         "LANGUAGE sql AS 'SELECT 1';"
                                         "CREATE FUNCTION " +
                                         q_ +
                                         ".\"to\"\"tal\"(a text) RETURNS int LANGUAGE sql AS "
                                         "'SELECT 2';"
                                         "CREATE PROCEDURE " +
                                         q_ +
                                         ".p() LANGUAGE sql AS 'SELECT 1';"
                                         "CREATE TABLE " +
                                         q_ +
                                         ".t (x int);"
                                         "CREATE FUNCTION " +
                                         q_ +
                                         ".tf() RETURNS trigger LANGUAGE plpgsql AS "
                                         "'BEGIN RETURN NEW; END';"
                                         "CREATE TRIGGER \"g\"\"1\" BEFORE INSERT ON " +
                                         q_ +
                                         ".t FOR EACH ROW EXECUTE "
                                         "FUNCTION " +
                                         q_ + ".tf()"));
  const std::string procs =
      "SELECT count(*) FROM pg_proc p JOIN pg_namespace n ON n.oid = "
      "p.pronamespace WHERE n.nspname = '" +
      schema_ + "'";
  // pg_proc holds functions and procedures: both to"tal, p and tf. The counts below go down from
  // here.
  ASSERT_EQ(count_of(*conn_, procs), 4);
  // A hostile argument text finds nothing and runs nothing.
  auto bad = drop_routine(
      *conn_, {RoutineKind::Function, {schema_, "to\"tal"}, "integer); DROP TABLE t; --", {}, {}});
  ASSERT_FALSE(bad);
  ASSERT_TRUE(drop_routine(
      *conn_, {RoutineKind::Function, {schema_, "to\"tal"}, "a integer, b date", {}, {}}));
  // One less than before: the refused call dropped nothing, and the other overload did not go
  // along.
  EXPECT_EQ(count_of(*conn_, procs), 3);
  ASSERT_TRUE(drop_routine(*conn_, {RoutineKind::Procedure, {schema_, "p"}, "", {}, {}}));
  // This has to come before tf is dropped, because PostgreSQL refuses to drop a function that a
  // trigger still uses unless told to cascade.
  ASSERT_TRUE(
      drop_routine(*conn_, {RoutineKind::Trigger, {schema_, "g\"1"}, "", {}, {schema_, "t"}}));
  EXPECT_EQ(count_of(*conn_, procs), 2);
  // Triggers are not in pg_proc, so the count above can't show this drop. The search covers the
  // whole database, not just this schema.
  EXPECT_EQ(count_of(*conn_, "SELECT count(*) FROM pg_trigger WHERE tgname = 'g\"1'"), 0);
  // Through a known oid.
  auto oid = run_script(*conn_,
                        "SELECT p.oid::int8 FROM pg_proc p JOIN pg_namespace n ON n.oid ="
                        " p.pronamespace WHERE n.nspname = '" +
                            schema_ + "' AND p.proname = 'tf'",
                        0, 1);
  ASSERT_TRUE(oid && oid->rows.size() == 1);
  // The query casts the oid to int8 so that it arrives as a 64-bit integer; an oid is an unsigned
  // 32-bit number, so narrowing it loses nothing.
  const auto oid_value = static_cast<std::uint32_t>(std::get<std::int64_t>(oid->rows[0][0].v));
  ASSERT_TRUE(drop_routine(*conn_, {RoutineKind::Function, {schema_, "tf"}, "", oid_value, {}}));
  EXPECT_EQ(count_of(*conn_, procs), 1);
}

class ObjectDropsMysql : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_MYSQL();
    database_ =
        test::suite_database(::testing::UnitTest::GetInstance()->current_test_info()->name());
    auto c = test::open_mysql_db(database_, true);
    ASSERT_TRUE(c) << c.error();
    conn_ = *c;
  }
  // googletest runs this even when SetUp stopped at a fatal failure, so the drop is also tried
  // after a failed open.
  void TearDown() override { test::drop_mysql_db(database_); }
  std::string database_;
  // Empty until SetUp has connected. Tests may dereference it because a fatal failure in SetUp
  // keeps their body from running.
  std::optional<Connection> conn_;
};

TAVOLN_TEST_LABELS(ObjectDropsMysql, mysql);

TEST_F(ObjectDropsMysql, HostileNamesDropOnlyThemselves) {
  ASSERT_TRUE(execute_script(*conn_,
                             "CREATE TABLE `a``b` (x int); CREATE TABLE `keep` (x int);"
                             "CREATE VIEW `v; x` AS SELECT 1 AS y;"
                             "CREATE FUNCTION `f``n`() RETURNS int DETERMINISTIC RETURN 1;"
                             "CREATE TRIGGER `t``g` BEFORE INSERT ON `keep` FOR EACH ROW "
                             "SET NEW.x = 1"));
  ASSERT_TRUE(drop_relation(*conn_, {"", "a`b"}, false));
  ASSERT_TRUE(drop_relation(*conn_, {"", "v; x"}, true));
  ASSERT_TRUE(drop_routine(*conn_, {RoutineKind::Function, {"", "f`n"}, "", {}, {}}));
  ASSERT_TRUE(drop_routine(*conn_, {RoutineKind::Trigger, {"", "t`g"}, "", {}, {}}));
  // information_schema.tables lists views as well as tables, so 1 means that both dropped
  // relations are gone and keep is left. The function and trigger drops are checked only by their
  // results above.
  EXPECT_EQ(count_of(*conn_,
                     "SELECT count(*) FROM information_schema.tables WHERE "
                     "table_schema = DATABASE()"),
            1);
  EXPECT_EQ(drop_routine(*conn_, {RoutineKind::Sequence, {"", "s"}, "", {}, {}}).error(),
            kMysqlHasNoSequences);
}

}  // namespace
}  // namespace tavoln::db
