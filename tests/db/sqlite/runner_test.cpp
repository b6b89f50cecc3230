// The SQLite runner on real files: the runner contract, paging boundaries, positions of
// errors, column types and origins, value conversion, the time-limit watchdog, cancel and
// locking between connections.
#include "db/sqlite/runner.h"

#include <gtest/gtest.h>

#include <thread>

#include "db/base/query_timeout.h"
#include "db/cancel.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "support/labels.h"
#include "support/output.h"

namespace tavoln::db {
namespace {

// Runs SQL scripts through run_sqlite_script on a fresh database file and checks the list of
// StatementResult that comes back. Fixture tests start from the ten-row table t made in SetUp and
// usually go through run(), which reports a failure of the whole script as a test failure, while
// the failure of one statement stays in that statement's result. rows_of and error_of then open
// the outcome: rows_of throws on an outcome that is not a row set, error_of gives a placeholder
// text when there is no error. Tests that expect a whole-script error, a time limit or a second
// connection call the runner directly.
const QueryRows& rows_of(const StatementResult& r) { return std::get<QueryRows>(r.outcome); }
std::string error_of(const StatementResult& r) {
  auto* e = std::get_if<StatementError>(&r.outcome);
  return e ? e->message : "<no error>";
}

class SqliteRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::fresh_temp_dir("sqlite_runner");
    auto c = open_sqlite_file(dir_ / "r.db", true, false);
    ASSERT_TRUE(c.has_value()) << c.error();
    conn_ = *c;
    // Checking the last result is enough: the runner stops at the first failure, so a failed
    // CREATE would be the last one. Row i holds x = i, the text "n" followed by i, and a blob of i
    // zero bytes, for i from 1 to 10.
    ASSERT_TRUE(run("CREATE TABLE t (x INTEGER, name TEXT, data BLOB);"
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10)"
                    "INSERT INTO t SELECT i, 'n' || i, zeroblob(i) FROM n")
                    .results.back()
                    .is_error() == false);
  }
  // The default limit is far above the ten rows of t, so a test that does not page sees every row.
  ScriptResults run(std::string_view sql, std::uint64_t skip = 0, std::uint64_t limit = 1000) {
    auto r = run_sqlite_script(conn_->sqlite(), sql, skip, limit);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r ? *r : ScriptResults{};
  }
  // Kept so that a test can open the same r.db a second time.
  std::filesystem::path dir_;
  std::optional<Connection> conn_;
};

TAVOLN_TEST_LABELS(SqliteRunner, threads);

TEST_F(SqliteRunner, StopsAtFirstFailureWithPositionAndCountsAllStatements) {
  ScriptResults r = run("SELECT 1; SELEC 2; SELECT 3");
  ASSERT_EQ(r.results.size(), 2u);
  EXPECT_EQ(r.statement_count, 3u);
  EXPECT_EQ(rows_of(r.results[0]).rows.size(), 1u);
  EXPECT_EQ(error_of(r.results[1]), "Erro de sintaxe perto de \"SELEC\" (linha 1, coluna 11)");
  // Offsets are zero-based with an exclusive end: "SELECT 1; " takes 0 to 9, "SELEC 2" takes 10 to
  // 16, and 17 is its semicolon. The column in the message counts from one, hence 11.
  EXPECT_EQ(r.results[1].start, 10u);
  EXPECT_EQ(r.results[1].end, 17u);
}

TEST_F(SqliteRunner, PositionCountsLinesOfTheWholeScript) {
  ScriptResults r = run("SELECT 1;\n\n\n\nSELECT\n  x\n  FROM t WHERE é = 1 )");
  ASSERT_EQ(r.results.size(), 2u);
  EXPECT_EQ(error_of(r.results[1]), "Erro de sintaxe perto de \")\" (linha 7, coluna 22)");
}

TEST_F(SqliteRunner, NothingToRun) {
  auto r = run_sqlite_script(conn_->sqlite(), "  -- só comentário\n /* e mais */ ", 0, 10);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Nada para executar");
}

TEST_F(SqliteRunner, PagingBoundaries) {
  struct Case {
    std::uint64_t skip, limit;
    std::size_t rows;
    // True when a row exists past skip + limit, even if the page itself is empty: 0/0 has rows
    // ahead, 10/0 has none. 0/10 ends exactly on the last row and must not promise another page.
    bool more;
  } cases[] = {{0, 10, 10, false}, {0, 9, 9, true},   {8, 5, 2, false}, {20, 5, 0, false},
               {0, 0, 0, true},    {10, 0, 0, false}, {3, 3, 3, true}};
  for (const Case& c : cases) {
    ScriptResults r = run("SELECT x FROM t ORDER BY x", c.skip, c.limit);
    ASSERT_EQ(r.results.size(), 1u);
    const QueryRows& q = rows_of(r.results[0]);
    EXPECT_EQ(q.rows.size(), c.rows) << c.skip << "/" << c.limit;
    EXPECT_EQ(q.more, c.more) << c.skip << "/" << c.limit;
    EXPECT_EQ(q.columns.size(), 1u);
    if (!q.rows.empty()) {
      // x counts from 1, so the page that skips 8 rows begins with x = 9.
      EXPECT_EQ(q.rows[0][0], CellValue::integer(static_cast<std::int64_t>(c.skip) + 1));
    }
  }
}

TEST_F(SqliteRunner, DoneCountsChangedRows) {
  ScriptResults r =
      run("UPDATE t SET name = 'z' WHERE x <= 3; DELETE FROM t WHERE x = 10;"
          "CREATE TABLE u (a); UPDATE t SET x = x WHERE x > 100");
  ASSERT_EQ(r.results.size(), 4u);
  EXPECT_EQ(std::get<StatementDone>(r.results[0].outcome).rows_affected, 3u);
  EXPECT_EQ(std::get<StatementDone>(r.results[1].outcome).rows_affected, 1u);
  // sqlite3_changes keeps the count of the last INSERT, UPDATE or DELETE, and CREATE TABLE does
  // not reset it.
  EXPECT_EQ(std::get<StatementDone>(r.results[2].outcome).rows_affected, 0u);  // not the DELETE's 1
  EXPECT_EQ(std::get<StatementDone>(r.results[3].outcome).rows_affected, 0u);
}

TEST_F(SqliteRunner, ParametersAreRefused) {
  // SQLite reads an unbound parameter as NULL, so without the refusal this would return a NULL row
  // and the DELETE below would match nothing yet report success.
  ScriptResults r = run("SELECT ?1");
  EXPECT_EQ(error_of(r.results[0]), "Wrong number of parameters passed to query. Got 0, needed 1");
  r = run("DELETE FROM t WHERE x = ?");
  EXPECT_EQ(error_of(r.results[0]), "Wrong number of parameters passed to query. Got 0, needed 1");
}

TEST_F(SqliteRunner, TailLeftByPrepareIsAnErrorNotADrop) {
  // The splitter keeps a trigger body whole; a stray statement glued after END is not lost.
  ScriptResults r = run("CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END DELETE FROM t");
  ASSERT_EQ(r.results.size(), 1u);
  EXPECT_TRUE(r.results[0].is_error());
  // Ten rows left show that the trailing DELETE was reported without being run.
  EXPECT_EQ(rows_of(run("SELECT count(*) FROM t").results[0]).rows[0][0], CellValue::integer(10));
}

TEST_F(SqliteRunner, ColumnTypesOriginsAndValues) {
  ScriptResults r =
      run("SELECT x, x + 1 AS y, name, data, NULL, 1.5, CAST(X'FF41' AS TEXT) FROM t WHERE x = 2");
  const QueryRows& q = rows_of(r.results[0]);
  EXPECT_EQ(q.columns[0].type_name.view(), "INTEGER");
  ASSERT_TRUE(q.columns[0].origin.has_value());
  EXPECT_EQ(q.columns[0].origin->table.view(), "t");
  EXPECT_EQ(q.columns[0].origin->column.view(), "x");
  EXPECT_EQ(q.columns[1].name.view(), "y");
  // An expression has no declared type and no source column, unlike the plain x before it.
  EXPECT_TRUE(q.columns[1].type_name.empty());
  EXPECT_FALSE(q.columns[1].origin.has_value());
  const Row& row = q.rows[0];
  EXPECT_EQ(row[0], CellValue::integer(2));
  EXPECT_EQ(row[2], CellValue::text("n2"));
  // The expected cell is built from a length alone; for x = 2 the stored blob is two bytes long.
  EXPECT_EQ(row[3], CellValue::blob(2));
  EXPECT_EQ(row[4], CellValue::null());
  EXPECT_EQ(row[5], CellValue::real(1.5));
  // The byte FF is not valid UTF-8 and becomes U+FFFD, while 41 stays "A". The literal is split
  // because A is a hex digit and would otherwise be read as part of the \xBD escape.
  EXPECT_EQ(row[6], CellValue::text("\xEF\xBF\xBD"
                                    "A"));
}

// sqlite3 prints reals with 15 digits ("4.94065645841247e-324"); the cells show the shortest
// text that reads back to the stored double, placed without an exponent but at the extremes.
TEST_F(SqliteRunner, RealsShowTheShortestTextThatReadsBack) {
  struct Case {
    const char* expr;
    const char* shown;
  };
  // 0.1 + 0.2 needs 17 digits, since "0.3" reads back to a different double, while one digit is
  // enough for 5e-324. 9e999 overflows to infinity.
  const Case cases[] = {
      {"1e308", "1e+308"},   {"5e-324", "5e-324"},
      {"-1e300", "-1e+300"}, {"1e15", "1000000000000000"},
      {"1e-5", "0.00001"},   {"1e-7", "0.0000001"},
      {"0.1", "0.1"},        {"0.1 + 0.2", "0.30000000000000004"},
      {"100.0", "100.0"},    {"123456.789", "123456.789"},
      {"9e999", "inf"},
  };
  for (const Case& c : cases) {
    ScriptResults r = run(std::string("SELECT ") + c.expr);
    ASSERT_FALSE(r.results.empty()) << c.expr;
    EXPECT_EQ(value_display_text(rows_of(r.results[0]).rows.at(0).at(0)).str(), c.shown) << c.expr;
  }
}

TEST(SqliteValues, ValueToSqlite) {
  EXPECT_EQ(std::get<double>(*value_to_sqlite(CellValue::numeric("12.50"))), 12.5);
  // Text that is not entirely a number is passed on as text, not cut to its numeric prefix.
  EXPECT_EQ(std::get<std::string>(*value_to_sqlite(CellValue::numeric("1e999x"))), "1e999x");
  // This cell knows only its length, so there are no bytes to write; the next one carries them.
  EXPECT_EQ(value_to_sqlite(CellValue::blob(3)).error(), kBlobNotEditable);
  EXPECT_EQ(std::get<SqliteBlobArg>(*value_to_sqlite(CellValue::bytes({1, 2}))).bytes,
            (std::vector<std::uint8_t>{1, 2}));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(*value_to_sqlite(CellValue::null())));
}

// The recursion has no end condition and count(*) gives no row before it ends, so a row limit
// cannot stop it; only an interrupt can.
constexpr const char* kSlow =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n";

TEST_F(SqliteRunner, WatchdogEndsASlowQueryWithTheTimeLimitText) {
  publish_query_timeout_secs(1);
  Connection limited = *conn_;
  set_query_timeout(limited, true);
  auto r = run_sqlite_script(limited.sqlite(), kSlow, 0, 10);
  // Reset before the first assertion, so that a failed ASSERT cannot leave the limit on for later
  // tests.
  publish_query_timeout_secs(0);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(error_of(r->results[0]), "A consulta passou do tempo limite (ver Configurações)");
  // The next run on the same connection is not hit by the old deadline.
  EXPECT_EQ(rows_of(run("SELECT 1").results[0]).rows.size(), 1u);
}

TEST_F(SqliteRunner, CancelFromAnotherThreadEndsWithTheCancelText) {
  // The pause lets the query start first. The thread holds its own copy of the Connection.
  std::thread canceller([c = *conn_] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel_running_query(c);
  });
  ScriptResults r = run(kSlow);
  // Joined before the check, since destroying a joinable std::thread ends the process.
  canceller.join();
  EXPECT_EQ(error_of(r.results[0]), "A consulta foi cancelada");
}

TEST_F(SqliteRunner, LockedBetweenTwoConnections) {
  auto other = open_sqlite_file(dir_ / "r.db", false, false);
  ASSERT_TRUE(other.has_value());
  // BEGIN IMMEDIATE takes the write lock at once, and with no COMMIT it stays held while the other
  // connection tries to write.
  ASSERT_FALSE(
      run("BEGIN IMMEDIATE; INSERT INTO t VALUES (99, 'a', NULL)").results.back().is_error());
  {
    SqliteDb& db = *other->db;
    std::lock_guard lock(db.mutex);
    sqlite3_busy_timeout(db.handle, 50);  // keeps the test quick
  }
  auto r = run_sqlite_script(*other, "INSERT INTO t VALUES (100, 'b', NULL)", 0, 10);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(error_of(r->results[0]),
            "O banco está em uso por outra conexão ou programa (database is locked)");
  run("ROLLBACK");
}

}  // namespace
}  // namespace tavoln::db
