// Batch insert: the statement text, and rows written through parameters on MariaDB.
#include "db/mysql/insert.h"

#include <gtest/gtest.h>

#include "db/script.h"
#include "mysql_test_support.h"
#include "support/labels.h"

namespace tavoln::db {
namespace {

// Checks the batch INSERT at two levels: the statement text is compared as a string, without a
// server, and then a real batch goes into a table with awkward names and is read back through the
// script runner. The write uses the raw client under the session lock, and that lock's scope
// closes before the rows are read on the same connection.
TEST(MysqlInsertSql, GroupsPerRowAndQuotedNames) {
  EXPECT_EQ(mysql_insert_sql("t", {"a", "b", "c"}, 2),
            "INSERT INTO `t` (`a`, `b`, `c`) VALUES (?, ?, ?), (?, ?, ?)");
  // A backquote inside a name is doubled, so it cannot end the quoted name early.
  EXPECT_EQ(mysql_insert_sql("t", {"a`b"}, 1), "INSERT INTO `t` (`a``b`) VALUES (?)");
}

TAVOLN_TEST_LABELS(MysqlInsertBatchMysql, mysql);

TEST(MysqlInsertBatchMysql, RowsTravelAsParameters) {
  TAVOLN_REQUIRE_MYSQL();
  const std::string db = test::suite_database("insert");
  auto c = test::open_mysql_db(db, true);
  ASSERT_TRUE(c.has_value()) << c.error();
  ASSERT_TRUE(execute_script(*c,
                             "CREATE TABLE `i``t` (a INT, `b``x` VARCHAR(20), u BIGINT UNSIGNED,"
                             " d DOUBLE, dt DATETIME(6), tm TIME)")
                  .has_value());
  {
    auto lock = lock_mysql_conn(c->mysql());
    ASSERT_TRUE(lock.has_value());
    MysqlTimeParam when{MysqlTimeParam::Kind::DateTime, 2024, 2, 29, 13, 5, 9, 120, false};
    // The last field is the sign: 26 hours, 3 minutes and 4 seconds with true read back as
    // -26:03:04, a TIME longer than a day.
    MysqlTimeParam back{MysqlTimeParam::Kind::Time, 0, 0, 0, 26, 3, 4, 0, true};
    // In the second row a default MysqlParam is SQL NULL, while the string "NULL" must stay
    // ordinary text.
    auto r = mysql_insert_batch(
        lock->client(), "i`t", {"a", "b`x", "u", "d", "dt", "tm"},
        {{std::int64_t{1}, std::string("'; DROP TABLE x; --"), UINT64_MAX, 1.5, when, back},
         {MysqlParam{}, std::string("NULL"), std::uint64_t{0}, MysqlParam{}, MysqlParam{},
          MysqlParam{}}});
    ASSERT_TRUE(r.has_value()) << r.error().message;
    // One value for two columns is refused, and the message gives both counts.
    auto bad = mysql_insert_batch(lock->client(), "i`t", {"a", "b`x"}, {{std::int64_t{1}}});
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(translate_mysql_error(bad.error()),
              "Número de valores (1) diferente do número de parâmetros (2)");
  }
  auto rows = run_script(
      *c, "SELECT a, `b``x`, u, d, dt, tm, `b``x` IS NULL FROM `i``t` ORDER BY a IS NULL", 0, 10);
  ASSERT_TRUE(rows.has_value()) << rows.error();
  ASSERT_EQ(rows->rows.size(), 2u);
  EXPECT_EQ(rows->rows[0][1], CellValue::text("'; DROP TABLE x; --"));
  // UINT64_MAX does not fit a signed 64-bit integer, so the cell holds it as numeric text.
  EXPECT_EQ(rows->rows[0][2], CellValue::numeric("18446744073709551615"));
  EXPECT_EQ(rows->rows[0][4], CellValue::text("2024-02-29 13:05:09.000120"));
  EXPECT_EQ(rows->rows[0][5], CellValue::text("-26:03:04"));
  EXPECT_EQ(rows->rows[1][0], CellValue::null());
  EXPECT_EQ(rows->rows[1][1], CellValue::text("NULL"));
  test::drop_mysql_db(db);
}

}  // namespace
}  // namespace tavoln::db
