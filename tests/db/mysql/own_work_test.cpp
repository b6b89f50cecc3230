// An operation's own transaction on a MariaDB session: work that fails midway leaves nothing,
// and inside the user's open transaction only the operation's part is undone.
#include <gtest/gtest.h>

#include "db/mysql/mysql_test_support.h"
#include "db/mysql/runner.h"
#include "support/labels.h"

namespace tavoln::db {
namespace {

class OwnWorkMysql : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv("TAVOLN_TEST_MYSQL_HOST") == nullptr) return;
    auto c = test::open_mysql_db(database(), true);
    ASSERT_TRUE(c) << c.error();
  }
  static void TearDownTestSuite() {
    if (std::getenv("TAVOLN_TEST_MYSQL_HOST") != nullptr) test::drop_mysql_db(database());
  }
  static std::string database() { return test::suite_database("OwnWorkMysql"); }
};

std::string first_value(st_mysql* client, const std::string& sql) {
  auto v = mysql_first_value(client, sql);
  EXPECT_TRUE(v.has_value()) << sql;
  return v && *v ? **v : std::string("?");
}

TAVOLN_TEST_LABELS(OwnWorkMysql, mysql);

TEST_F(OwnWorkMysql, WorkFailingMidwayLeavesNothingAndTheUsersPartStays) {
  TAVOLN_REQUIRE_MYSQL();
  struct Case {
    const char* table;
    bool user_transaction;
    bool commit;
    const char* rows_after;  // ids left in the table, read on the same session
  };
  const Case cases[] = {
      {"own_rolled_back", false, false, ""},
      {"own_committed", false, true, "1,2"},
      {"inside_user_rolled_back", true, false, "9"},
      {"inside_user_committed", true, true, "1,2,9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    auto conn = test::open_mysql_db(database());
    ASSERT_TRUE(conn) << conn.error();
    const std::string table = fmt::format("`{}`", c.table);
    ASSERT_TRUE(
        run_mysql_statements(conn->mysql(), "CREATE TABLE " + table + " (id INT PRIMARY KEY)"));
    if (c.user_transaction) {
      // Through the runner, so the session knows the user's transaction is open.
      auto r = run_mysql_script(conn->mysql(),
                                "START TRANSACTION; INSERT INTO " + table + " VALUES (9)", 0, 0);
      ASSERT_TRUE(r) << r.error();
    }
    auto lock = lock_mysql_conn(conn->mysql());
    ASSERT_TRUE(lock) << lock.error();
    st_mysql* client = lock->client();
    {
      auto work = MysqlOwnWork::begin(*lock);
      ASSERT_TRUE(work) << work.error();
      EXPECT_EQ(work->nested(), c.user_transaction);
      ASSERT_TRUE(mysql_run_statement(client, "INSERT INTO " + table + " VALUES (1), (2)", 0, 0));
      if (c.commit) {
        ASSERT_TRUE(work->commit());
      } else {
        // The duplicate key fails the work halfway; leaving the scope undoes it.
        EXPECT_FALSE(
            mysql_run_statement(client, "INSERT INTO " + table + " VALUES (3), (1)", 0, 0));
      }
    }
    EXPECT_EQ(
        first_value(client, "SELECT COALESCE(GROUP_CONCAT(id ORDER BY id), '') FROM " + table),
        c.rows_after);
    EXPECT_EQ(first_value(client, "SELECT @@in_transaction"), c.user_transaction ? "1" : "0");
    if (c.user_transaction) {
      ASSERT_TRUE(mysql_run_statement(client, "ROLLBACK", 0, 0));
      EXPECT_EQ(first_value(client, "SELECT COUNT(*) FROM " + table), "0");
    }
  }
}

}  // namespace
}  // namespace tavoln::db
