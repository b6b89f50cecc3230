// The runner contract every engine keeps: "load more" runs the statement again with a skip,
// so a statement that writes is refused there, with one message on every engine; and one
// statement the program built runs unsplit with the rows and errors of the script runner.
#include "db/script.h"

#include <gtest/gtest.h>

#include <functional>

#include "db/mysql/connection.h"
#include "db/open.h"
#include "db/postgres/session.h"
#include "db/sqlite/connection.h"
#include "mysql/mysql_test_support.h"
#include "postgres/pg_test_support.h"
#include "support/labels.h"
#include "support/output.h"

namespace tavoln::db {
namespace {

// Runs the same two test bodies against SQLite, PostgreSQL and MySQL, with the engine and its
// CREATE statement coming in as an EngineCase. The table lm is temporary and so visible to one
// session, which means that a test must send all its statements through the connection it got from
// open(). The two numbers after the SQL are the rows to skip and the rows to return: 0, 1 asks for
// the first row and 1, 1 for the second.
enum class Engine { Sqlite, Postgres, Mysql };

struct EngineCase {
  Engine engine;
  const char* create_table;  // a table of this session only, with an integer column x
};

// gtest finds this by argument-dependent lookup when it prints a parameter; without it the struct
// would be shown as raw bytes.
void PrintTo(const EngineCase& c, std::ostream* os) { *os << static_cast<int>(c.engine); }

class LoadMoreRefusal : public ::testing::TestWithParam<EngineCase> {
 protected:
  // Brings the engines' different connection types and errors into one result, so the test bodies
  // need no branches of their own after this call.
  std::expected<Connection, std::string> open() {
    switch (GetParam().engine) {
      case Engine::Sqlite: {
        const auto file = test::fresh_temp_dir("load-more") / "t.db";
        auto c = open_sqlite_file(file, true, false);
        if (!c) return std::unexpected(c.error());
        return Connection{std::move(*c)};
      }
      case Engine::Postgres: return test::open_pg();
      case Engine::Mysql: {
        const std::string db = test::mysql_server().db;
        auto c = open_mysql(test::mysql_options(db), test::mysql_config(db));
        if (!c) return std::unexpected(c.error());
        return Connection{std::move(*c)};
      }
    }
    // Each enumerator returns above, so this is reached just for a value outside the enum.
    return std::unexpected(std::string("?"));
  }
};

// A result that is no error gives a marker text instead of a null dereference, so a comparison
// with an expected message fails readably.
std::string error_text(const StatementResult& r) {
  const auto* e = std::get_if<StatementError>(&r.outcome);
  return e ? e->message : std::string("<sem erro>");
}

TEST_P(LoadMoreRefusal, AWritingStatementIsNeverRunAgain) {
  if (GetParam().engine == Engine::Postgres) TAVOLN_REQUIRE_PG();
  if (GetParam().engine == Engine::Mysql) TAVOLN_REQUIRE_MYSQL();
  auto c = open();
  ASSERT_TRUE(c) << c.error();
  ASSERT_TRUE(execute_script(*c, GetParam().create_table));
  // RETURNING makes the INSERT produce rows, so it can be paged like a query although it writes.
  const char* insert = "INSERT INTO lm (x) VALUES (1), (2), (3) RETURNING x";
  auto first = run_statements(*c, insert, 0, 1);
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(first->results.size(), 1u);
  const auto* page = std::get_if<QueryRows>(&first->results[0].outcome);
  ASSERT_TRUE(page) << error_text(first->results[0]);
  EXPECT_EQ(page->rows.size(), 1u);
  // The page holds one row, but the INSERT stored all three, so two are left to report as more.
  EXPECT_TRUE(page->more);

  // Skipping one row is what "load more" sends. The call itself succeeds; the refusal is the
  // outcome of the statement in its results.
  auto more = run_statements(*c, insert, 1, 1);
  ASSERT_TRUE(more) << more.error();
  ASSERT_EQ(more->results.size(), 1u);
  EXPECT_EQ(error_text(more->results[0]), kLoadMoreRefused);
  // A statement refused there stops the run: nothing after it runs either.
  auto script = run_statements(*c, std::string(insert) + "; INSERT INTO lm (x) VALUES (9)", 1, 1);
  ASSERT_TRUE(script) << script.error();
  EXPECT_EQ(script->results.size(), 1u);

  auto count = run_script(*c, "SELECT count(*) FROM lm", 0, 1);
  ASSERT_TRUE(count) << count.error();
  // Three rows are those of the first run. A second run of the INSERT would make 6, and the
  // statement after the refused one would make 4.
  EXPECT_EQ(value_to_string(count->rows[0][0]), "3");
  // Reading goes on as before.
  auto next = run_script(*c, "SELECT x FROM lm ORDER BY x", 1, 1);
  ASSERT_TRUE(next) << next.error();
  ASSERT_EQ(next->rows.size(), 1u);
  EXPECT_EQ(value_to_string(next->rows[0][0]), "2");
  // Skipping 1 of the rows 1, 2, 3 and taking one gives 2, with 3 still to come.
  EXPECT_TRUE(next->more);
}

// Derived to reuse open() and the parameter type. gtest registers instances by suite name, so this
// suite needs its own instantiations and does not get those of its base.
class OneStatement : public LoadMoreRefusal {};

TEST_P(OneStatement, GivesTheRowsAndErrorsOfTheScriptRunner) {
  if (GetParam().engine == Engine::Postgres) TAVOLN_REQUIRE_PG();
  if (GetParam().engine == Engine::Mysql) TAVOLN_REQUIRE_MYSQL();
  auto c = open();
  ASSERT_TRUE(c) << c.error();
  ASSERT_TRUE(execute_statement(*c, GetParam().create_table));
  ASSERT_TRUE(execute_statement(*c, "INSERT INTO lm (x) VALUES (1), (2), (3)"));

  const char* select = "SELECT x FROM lm ORDER BY x";
  // The skip and the limit must act the same in both runners, so the second row is expected from
  // each, with the same flag for more rows.
  auto one = run_statement(*c, select, 1, 1);
  auto script = run_script(*c, select, 1, 1);
  ASSERT_TRUE(one) << one.error();
  ASSERT_TRUE(script) << script.error();
  ASSERT_EQ(one->rows.size(), 1u);
  EXPECT_EQ(value_to_string(one->rows[0][0]), "2");
  EXPECT_EQ(one->more, script->more);
  EXPECT_EQ(one->columns.size(), script->columns.size());

  // A ";" inside the statement's text stays in it.
  auto literal = run_statement(*c, "SELECT 'a;b'", 0, 1);
  ASSERT_TRUE(literal) << literal.error();
  EXPECT_EQ(value_to_string(literal->rows[0][0]), "a;b");

  // The table exists and the column does not, so the error comes from the engine, and its text
  // must not depend on which runner sent the statement.
  const char* bad = "SELECT nope FROM lm";
  auto failed = run_statement(*c, bad, 0, 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), run_script(*c, bad, 0, 1).error());
  auto not_done = execute_statement(*c, bad);
  ASSERT_FALSE(not_done);
  EXPECT_EQ(not_done.error(), execute_script(*c, bad).error());
}

INSTANTIATE_TEST_SUITE_P(Sqlite, OneStatement,
                         ::testing::Values(EngineCase{Engine::Sqlite,
                                                      "CREATE TEMP TABLE lm (x INTEGER)"}));

// Engines are instantiated one by one rather than in a single Values list, so that the label can
// name the Pg instance alone and the SQLite one runs without a label.
TAVOLN_TEST_INSTANCE_LABELS(OneStatement, Pg, pg);
INSTANTIATE_TEST_SUITE_P(Pg, OneStatement,
                         ::testing::Values(EngineCase{Engine::Postgres,
                                                      "CREATE TEMP TABLE lm (x int)"}));

TAVOLN_TEST_INSTANCE_LABELS(OneStatement, Mysql, mysql);
INSTANTIATE_TEST_SUITE_P(Mysql, OneStatement,
                         ::testing::Values(EngineCase{Engine::Mysql,
                                                      "CREATE TEMPORARY TABLE lm (x INT)"}));

INSTANTIATE_TEST_SUITE_P(Sqlite, LoadMoreRefusal,
                         ::testing::Values(EngineCase{Engine::Sqlite,
                                                      "CREATE TEMP TABLE lm (x INTEGER)"}));

TAVOLN_TEST_INSTANCE_LABELS(LoadMoreRefusal, Pg, pg);
INSTANTIATE_TEST_SUITE_P(Pg, LoadMoreRefusal,
                         ::testing::Values(EngineCase{Engine::Postgres,
                                                      "CREATE TEMP TABLE lm (x int)"}));

TAVOLN_TEST_INSTANCE_LABELS(LoadMoreRefusal, Mysql, mysql);
INSTANTIATE_TEST_SUITE_P(Mysql, LoadMoreRefusal,
                         ::testing::Values(EngineCase{Engine::Mysql,
                                                      "CREATE TEMPORARY TABLE lm (x INT)"}));

}  // namespace
}  // namespace tavoln::db
