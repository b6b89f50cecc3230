// Copy as SQL INSERT and as an IN list, run on the real engines: every value the grid held
// comes back from the server as it was (quotes, backslashes, emoji, big integers, bytes,
// floats), whatever the server's escape settings; what an engine cannot store is reported.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "components/data_grid/copy_formats.h"
#include "components/data_grid/grid_rows.h"
#include "db/base/ascii.h"
#include "db/mysql/mysql_test_support.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "db/sql/quoting.h"
#include "db/sqlite/connection.h"
#include "support/labels.h"
#include "support/output.h"

namespace tavoln::ui {
namespace {

using db::CellValue;
using db::DbKind;

// The four value lists are read by row number: row r takes kTexts[r], kInts[r] and kFloats[r]. The
// loops run to kTexts.size(), now ten, so a text added here needs an integer and a float beside
// it, or the others are read past their end.
const std::vector<std::string> kTexts = {
    "it's", "back\\slash", "both \\' and \\\\'", "😀 emoji ção", "\\", "'", "line\nfeed",
    "",     "tab\there",   "\\x00 not bytes"};
// 9007199254740993 is 2^53 + 1, which a double cannot hold: passed through one it would come back
// as 9007199254740992. The two ends of the range catch a sign or overflow slip.
const std::vector<std::int64_t> kInts = {INT64_MAX, INT64_MIN, 9007199254740993, -1, 0, 42, 7, 8,
                                         9,         10};
const std::vector<double> kFloats = {0.1,       NAN,    INFINITY, -INFINITY, 1e300,
                                     -2.5e-300, 5e-324, -0.0,     123.456,   1e15};
// The hex spelling of these bytes is written out in expect_round_trip, so the two change together.
const std::vector<std::uint8_t> kBytes = {0x00, 0x27, 0x5c, 0xff, 0x22};

// What the engine keeps of a float: SQLite has no NaN, MySQL no NaN or infinities.
std::optional<double> kept_float(DbKind dialect, double x) {
  // No value means the cell must come back NULL. NaN gives that for SQLite and MySQL, while an
  // infinity gives it for MySQL alone.
  if (std::isnan(x)) return dialect == DbKind::Postgres ? std::optional(x) : std::nullopt;
  if (std::isinf(x)) return dialect == DbKind::Mysql ? std::nullopt : std::optional(x);
  return x;
}

// Takes a copy because the helper works in place. It evens out the hex digits, which Postgres
// writes in lower case and the other engines in upper case.
std::string to_lower(std::string s) {
  db::ascii_lower_in_place(s);
  return s;
}

// The column names match the CREATE TABLE statements of the tests and the SELECT that reads the
// rows back. The table name also goes into that SELECT as it stands, so callers pass it already
// quoted and qualified.
void fill(DataGridModel& grid, DbKind dialect, const std::string& table, bool numeric) {
  std::vector<test::Col> cols = {
      {"id", "int"}, {"t", "text"}, {"i", "bigint"}, {"f", "double"}, {"b", "blob"}};
  if (numeric) cols.push_back({"n", "numeric"});
  std::vector<db::Row> rows;
  for (std::size_t r = 0; r < kTexts.size(); ++r) {
    db::Row row = {CellValue::integer(static_cast<std::int64_t>(r)), CellValue::text(kTexts[r]),
                   CellValue::integer(kInts[r]), CellValue::real(kFloats[r]),
                   r == 0 ? CellValue::bytes(kBytes) : CellValue::null()};
    // 33 digits, far past what a double keeps, yet within numeric(40,3): 30 before the point,
    // where 37 are allowed.
    if (numeric) row.push_back(CellValue::numeric("123456789012345678901234567890.125"));
    rows.push_back(std::move(row));
  }
  test::fill_grid(grid, cols, std::move(rows));
  grid.set_dialect(dialect);
  grid.set_table_name(db::SharedText(table));
}

// Inserts the grid's rows through its SQL copy and reads them back.
void expect_round_trip(const db::Connection& conn, DbKind dialect, const std::string& table,
                       const std::string& hex_of_b, bool numeric) {
  // The table must exist and be empty, since the row count read back is compared with the count
  // inserted. A failed ASSERT in here leaves only this helper; the calling test goes on with its
  // own last steps.
  DataGridModel grid;
  fill(grid, dialect, table, numeric);
  const CopyText copy = copy_selection_text(grid, CopyFormat::SqlInsert, AllTarget{});
  // Row 1 holds NaN, which neither SQLite nor MySQL keeps, so their copy must carry an error
  // notice; Postgres keeps the whole list and must not.
  const bool lossy = dialect != DbKind::Postgres;
  EXPECT_EQ(copy.notice.error, lossy) << copy.notice.text;
  auto done = db::execute_script(conn, copy.text);
  ASSERT_TRUE(done) << done.error() << "\n" << copy.text;

  // ORDER BY id puts the rows back in list order, so r indexes both sides. The bytes are read as
  // hex text through the engine's own function.
  auto back = db::run_script(conn,
                             "SELECT id, t, i, f, " + hex_of_b + (numeric ? ", n" : "") + " FROM " +
                                 table + " ORDER BY id",
                             0, 100);
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->rows.size(), kTexts.size());
  for (std::size_t r = 0; r < kTexts.size(); ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    const db::Row& row = back->rows[r];
    EXPECT_EQ(db::value_to_string(row[1]), kTexts[r]);
    EXPECT_EQ(row[2], CellValue::integer(kInts[r]));
    const auto want = kept_float(dialect, kFloats[r]);
    if (!want) {
      EXPECT_TRUE(row[3].is_null()) << db::value_to_string(row[3]);
    } else {
      const double* got = std::get_if<double>(&row[3].v);
      ASSERT_TRUE(got) << db::value_to_string(row[3]);
      // NaN is unequal even to itself, so it needs its own check.
      if (std::isnan(*want)) {
        EXPECT_TRUE(std::isnan(*got));
      } else {
        EXPECT_EQ(*got, *want);
      }
    }
    if (r == 0) {
      EXPECT_EQ(to_lower(db::value_to_string(row[4])), "00275cff22");
    } else {
      // SQLite's hex() turns NULL into an empty text, while the other engines' functions return
      // NULL, so both are accepted.
      EXPECT_TRUE(row[4].is_null() || db::value_to_string(row[4]).empty());
    }
    if (numeric) {
      EXPECT_EQ(db::value_to_string(row[5]), "123456789012345678901234567890.125");
    }
  }

  // The IN lists of the text and the integer columns find every row again.
  for (const std::size_t column : {std::size_t{1}, std::size_t{2}}) {
    const auto in = copy_as_in_list_text(grid, ColumnTarget{column});
    ASSERT_TRUE(in);
    auto count = db::run_script(conn, "SELECT COUNT(*) FROM " + table + " WHERE " + in->text, 0, 1);
    ASSERT_TRUE(count) << count.error() << "\n" << in->text;
    EXPECT_EQ(db::value_to_string(count->rows.at(0).at(0)), std::to_string(kTexts.size()))
        << in->text;
  }
}

TEST(CopySqlRoundTrip, SqliteKeepsEveryValue) {
  const auto dir = tavoln::test::fresh_temp_dir("copy");
  const auto file = dir / "round.db";
  auto c = db::open_sqlite_file(file, true, false);
  ASSERT_TRUE(c) << c.error();
  const db::Connection conn(*c);
  // The space in the name makes the statement fail unless the copied INSERT keeps the quotes.
  ASSERT_TRUE(db::execute_script(
      conn, "CREATE TABLE \"tab la\" (id INTEGER, t TEXT, i INTEGER, f REAL, b BLOB)"));
  // No numeric column here: SQLite has no exact decimal type and would round the 33 digits to a
  // float.
  expect_round_trip(conn, DbKind::Sqlite, "\"tab la\"", "hex(b)", false);
  std::filesystem::remove_all(dir);
}

class CopySqlRoundTripPg : public ::tavoln::test::PgSchemaTest {
 protected:
  CopySqlRoundTripPg() : PgSchemaTest("copy_") {}
};

TAVOLN_TEST_LABELS(CopySqlRoundTripPg, pg);

TEST_F(CopySqlRoundTripPg, PostgresKeepsEveryValue) {
  const std::string table = q_ + ".\"tab la\"";
  ASSERT_TRUE(db::execute_script(*conn_, "CREATE TABLE " + table +
                                             " (id int, t text, i bigint, f double precision, "
                                             "b bytea, n numeric(40,3))"));
  expect_round_trip(*conn_, DbKind::Postgres, table, "encode(b, 'hex')", true);
}

TEST_F(CopySqlRoundTripPg, BackslashesReadTheSameWithNonStandardStrings) {
  // With this off, the server reads a backslash in a plain quoted literal as an escape, so text
  // such as back\slash survives only if the copied SQL does not rely on the setting.
  ASSERT_TRUE(db::execute_script(*conn_, "SET standard_conforming_strings = off"));
  const std::string table = q_ + ".t";
  ASSERT_TRUE(db::execute_script(*conn_, "CREATE TABLE " + table +
                                             " (id int, t text, i bigint, f double precision, "
                                             "b bytea)"));
  expect_round_trip(*conn_, DbKind::Postgres, table, "encode(b, 'hex')", false);
  ASSERT_TRUE(db::execute_script(*conn_, "SET standard_conforming_strings = on"));
}

// The parameter says whether NO_BACKSLASH_ESCAPES is on for the session.
class CopySqlRoundTripMysql : public ::testing::TestWithParam<bool> {
 protected:
  // Runs once after both modes. Without a configured host there is no server to drop the database
  // from.
  static void TearDownTestSuite() {
    if (!::tavoln::test::env_or_empty("TAVOLN_TEST_MYSQL_HOST").empty())
      ::tavoln::test::drop_mysql_db(db_name());
  }
  static std::string db_name() { return ::tavoln::test::suite_database("copy_sql"); }
};

TAVOLN_TEST_LABELS(CopySqlRoundTripMysql, mysql);

TEST_P(CopySqlRoundTripMysql, MariadbKeepsEveryValue) {
  TAVOLN_REQUIRE_MYSQL();
  auto c = ::tavoln::test::open_mysql_db(db_name());
  ASSERT_TRUE(c) << c.error();
  const bool no_backslash = GetParam();
  // Both branches edit the mode list in place, so the session's other modes stay as the server set
  // them.
  ASSERT_TRUE(db::execute_script(
      *c, no_backslash ? "SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')"
                       : "SET SESSION sql_mode = REPLACE(@@sql_mode, 'NO_BACKSLASH_ESCAPES', '')"));
  // Reads the mode back first, so a setting that did not take fails here and does not pass as a
  // second run of the other mode.
  auto mode = db::run_script(*c, "SELECT @@SESSION.sql_mode LIKE '%NO_BACKSLASH_ESCAPES%'", 0, 1);
  ASSERT_TRUE(mode) << mode.error();
  ASSERT_EQ(db::value_to_string(mode->rows.at(0).at(0)), no_backslash ? "1" : "0");
  // Both modes use one database, so each gets its own table; the DROP clears what an earlier run
  // left.
  const std::string table = no_backslash ? "`tab la nbe`" : "`tab la`";
  // The emoji takes four bytes in UTF-8, which needs utf8mb4.
  ASSERT_TRUE(db::execute_script(*c, "DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
                                         " (id int, t text, i bigint, f double, b blob, "
                                         "n decimal(40,3)) DEFAULT CHARSET=utf8mb4"));
  expect_round_trip(*c, DbKind::Mysql, table, "HEX(b)", true);
}

INSTANTIATE_TEST_SUITE_P(EscapeModes, CopySqlRoundTripMysql, ::testing::Bool(),
                         [](const auto& info) {
                           return info.param ? std::string("NoBackslashEscapes")
                                             : std::string("BackslashEscapes");
                         });

}  // namespace
}  // namespace tavoln::ui
