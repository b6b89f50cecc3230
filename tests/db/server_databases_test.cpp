// The server's database list and switching to another database.
#include "db/server_databases.h"

#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "db/mysql/mysql_test_support.h"
#include "db/open.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "support/labels.h"
#include "support/output.h"

namespace tavoln::db {
namespace {

// Checks which databases a server lists and that switching opens a session on the chosen one. The
// name filter is tested on plain lists, SQLite for having nothing to switch to. The two server
// tests create databases, switch with open_database, open a further session from the switched
// connection and drop what they made. Where a session ended up is asked of the server through
// current_database, which on a failed query records the failure and returns an empty string.
std::string current_database(const Connection& c, const char* sql) {
  auto r = run_script(c, sql, 0, 1);
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r ? value_to_string(r->rows.at(0).at(0)) : std::string();
}

TEST(ServerDatabases, MysqlNamesDropSystemDatabasesAndSortByLowerCase) {
  using V = std::vector<std::string>;
  // System names are matched without regard to case, so "Mysql" and "INFORMATION_SCHEMA" go as
  // well.
  EXPECT_EQ(
      mysql_user_databases(V{"app", "Mysql", "sys", "INFORMATION_SCHEMA", "performance_schema"}),
      V{"app"});
  EXPECT_EQ(mysql_user_databases(V{"Gamma", "Beta", "alpha"}), (V{"alpha", "Beta", "Gamma"}));
  // Equal lower-case forms keep the server's order; case differences are two names.
  EXPECT_EQ(mysql_user_databases(V{"b", "A", "a"}), (V{"A", "a", "b"}));
  // Accented letters sort after z by their UTF-8 bytes, not next to e. Between the two, the case
  // of the first letter does not matter and b comes before t.
  EXPECT_EQ(mysql_user_databases(V{"Ébano", "zeta", "éter"}), (V{"zeta", "Ébano", "éter"}));
}

TEST(ServerDatabases, SqliteHasNothingToSwitchTo) {
  auto opened = open_sqlite_file(test::fresh_temp_dir("dbs-sqlite") / "a.db", true, false);
  ASSERT_TRUE(opened);
  Connection c(*opened);
  // The empty list is a success and not an error; the attempt to switch is what fails.
  EXPECT_TRUE(list_databases(c).value().empty());
  EXPECT_EQ(open_database(c, "x").error(), kSqliteHasOneDatabase);
}

TAVOLN_TEST_LABELS(ServerDatabasesPg, pg);

TEST(ServerDatabasesPg, ListsConnectableDatabasesAndSwitchesEveryLaterSession) {
  TAVOLN_REQUIRE_PG();
  Connection admin = test::open_pg();
  // The process id keeps simultaneous runs apart. The capital, the non-ASCII letter and the double
  // quote make the name fail wherever it is used unquoted in SQL or altered on the way to the new
  // connection.
  const std::string name = "sw_" + std::to_string(static_cast<long>(getpid())) + "_Ä\"b";
  const std::string q = quote_ident(DbKind::Postgres, name);
  (void)execute_script(admin, "DROP DATABASE IF EXISTS " + q);
  ASSERT_TRUE(execute_script(admin, "CREATE DATABASE " + q));
  ASSERT_TRUE(execute_script(
      admin, "DROP DATABASE IF EXISTS sw_tpl_" + std::to_string(static_cast<long>(getpid()))));
  // A database marked as a template has to be missing from the list. PostgreSQL refuses to drop
  // one, which is why the cleanup at the end clears the mark first.
  ASSERT_TRUE(execute_script(admin, "CREATE DATABASE sw_tpl_" +
                                        std::to_string(static_cast<long>(getpid())) +
                                        " IS_TEMPLATE true"));
  auto names = list_databases(admin);
  ASSERT_TRUE(names) << names.error();
  EXPECT_NE(std::ranges::find(*names, name), names->end());
  for (const std::string& n : *names) {
    EXPECT_NE(n, "template0");
    EXPECT_NE(n, "template1");
    EXPECT_FALSE(n.starts_with("sw_tpl_"));
  }
  {
    // The inner block lets the switched and the further connection go out of scope before the
    // database is dropped.
    auto switched = open_database(admin, name);
    ASSERT_TRUE(switched) << switched.error();
    EXPECT_EQ(current_database(*switched, "SELECT current_database()"), name);
    // The identity must name the new database as well, not just the live session.
    EXPECT_EQ(std::get<PgConfig>(connection_identity(*switched)).database, name);
    // A query tab's own session follows the switched connection, not the original target.
    auto further = open_query_connection(*switched);
    ASSERT_TRUE(further) << further.error();
    EXPECT_EQ(current_database(*further, "SELECT current_database()"), name);
  }
  auto refused = open_database(admin, "no_such_db_here");
  ASSERT_FALSE(refused);
  // Just the start of the message is compared, up to the point where the reason for the failure
  // follows.
  EXPECT_TRUE(refused.error().starts_with("Não foi possível abrir o banco \"no_such_db_here\": "))
      << refused.error();
  (void)execute_script(admin, "DROP DATABASE " + q + " WITH (FORCE)");
  (void)execute_script(admin, "ALTER DATABASE sw_tpl_" +
                                  std::to_string(static_cast<long>(getpid())) +
                                  " IS_TEMPLATE false; DROP DATABASE sw_tpl_" +
                                  std::to_string(static_cast<long>(getpid())));
}

TAVOLN_TEST_LABELS(ServerDatabasesMysql, mysql);

TEST(ServerDatabasesMysql, SwitchGoesToTheChosenDatabaseForEveryLaterSession) {
  TAVOLN_REQUIRE_MYSQL();
  const std::string a = test::suite_database("SwitchA");
  const std::string b = test::suite_database("SwitchB");
  auto ca = test::open_mysql_db(a, true);
  ASSERT_TRUE(ca) << ca.error();
  // The connection to b is let go at once; the test keeps ca, which is on a, as the one to switch
  // from.
  ASSERT_TRUE(test::open_mysql_db(b, true));
  auto names = list_databases(*ca);
  ASSERT_TRUE(names) << names.error();
  EXPECT_NE(std::ranges::find(*names, b), names->end());
  EXPECT_EQ(std::ranges::find(*names, "mysql"), names->end());
  {
    auto switched = open_database(*ca, b);
    ASSERT_TRUE(switched) << switched.error();
    EXPECT_EQ(current_database(*switched, "SELECT DATABASE()"), b);
    // Opened from the switched connection, this session must land on b although ca is still on a.
    auto further = open_query_connection(*switched);
    ASSERT_TRUE(further) << further.error();
    EXPECT_EQ(current_database(*further, "SELECT DATABASE()"), b);
    EXPECT_EQ(std::get<MysqlConfig>(connection_identity(*switched)).database, b);
  }
  test::drop_mysql_db(a);
  test::drop_mysql_db(b);
}

}  // namespace
}  // namespace tavoln::db
