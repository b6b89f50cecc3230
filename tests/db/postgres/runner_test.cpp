// The PostgreSQL runner against a real server: the runner contract, paging through cursors,
// session settings, transaction tracking, column origins and error positions.
#include "db/postgres/runner.h"
#include "db/open.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "db/base/query_timeout.h"
#include "db/script.h"
#include "pg_test_support.h"
#include "support/labels.h"

namespace tavoln::db {
namespace {

// Sends SQL to a live server, mostly through run, and compares the rows kept, the more flag, the
// error texts and the transaction state left behind. SetUp gives each test its own conn_, and run,
// run_script and execute_script work on that one session, so a BEGIN or a setting from one call is
// still in force at the next. Tables and schemas that a test creates stay in the database, so such
// tests first drop what an earlier run left.
class PgRunnerPg : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_PG();
    conn_ = test::open_pg();
  }
  // Only a failure of the run as a whole is reported here. An error of a single statement stays in
  // its StatementResult, so tests that expect one can still use this helper.
  ScriptResults run(std::string_view sql, std::uint64_t skip = 0, std::uint64_t limit = 1000) {
    auto r = run_postgres(conn_->postgres(), sql, skip, limit);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    return r ? *r : ScriptResults{};
  }
  // A failed SHOW returns its error text instead of a value, so the caller's comparison fails with
  // the reason visible.
  std::string show(const char* setting) {
    auto rows = run_script(*conn_, std::string("SHOW ") + setting, 0, 1);
    return rows ? rows->rows[0][0] == CellValue::null() ? "" : value_to_string(rows->rows[0][0])
                : rows.error();
  }
  std::optional<Connection> conn_;
};

// Throws std::bad_variant_access when the statement did not end in rows. The reference points into
// r, so the ScriptResults must be kept in a variable while the rows are in use.
const QueryRows& rows_of(const StatementResult& r) { return std::get<QueryRows>(r.outcome); }
// Never throws: a statement that succeeded gives a marker text that matches no expected message.
std::string error_of(const StatementResult& r) {
  auto* e = std::get_if<StatementError>(&r.outcome);
  return e ? e->message : "<no error>";
}

TAVOLN_TEST_LABELS(PgRunnerPg, pg, threads);

TEST_F(PgRunnerPg, StopsAtFirstFailureAndCountsAllStatements) {
  ScriptResults r = run("SELECT 1; SELECT * FROM nao_existe_tabela; SELECT 3");
  ASSERT_EQ(r.results.size(), 2u);
  // The third SELECT is counted although it never runs, so statement_count can be larger than
  // results.size().
  EXPECT_EQ(r.statement_count, 3u);
  EXPECT_FALSE(r.results[0].is_error());
  // The column counts from the start of the whole text: "SELECT 1; " takes 10 characters and
  // "SELECT * FROM " 14 more, so the table name starts at 25.
  EXPECT_EQ(error_of(r.results[1]),
            "A tabela ou view \"nao_existe_tabela\" não existe (linha 1, coluna 25)");
}

TEST_F(PgRunnerPg, PagingBoundaries) {
  // Paging has to behave the same on its own and inside a transaction the user opened, and in the
  // second case it must leave that transaction open.
  for (bool in_tx : {false, true}) {
    if (in_tx) {
      ASSERT_TRUE(execute_script(*conn_, "BEGIN"));
    }
    // A full page is no proof of further rows: 5 rows at limit 5 leave more false, and only a
    // sixth row sets it.
    ScriptResults exact = run("SELECT g FROM generate_series(1, 5) g", 0, 5);
    EXPECT_EQ(rows_of(exact.results[0]).rows.size(), 5u);
    EXPECT_FALSE(rows_of(exact.results[0]).more);
    ScriptResults one_more = run("select g from generate_series(1, 6) g", 0, 5);
    EXPECT_EQ(rows_of(one_more.results[0]).rows.size(), 5u);
    EXPECT_TRUE(rows_of(one_more.results[0]).more);
    // Skipping all 6 rows leaves an empty page that still describes its columns, so a grid can
    // show its header.
    ScriptResults past = run("SELECT g AS n FROM generate_series(1, 6) g", 6, 5);
    EXPECT_TRUE(rows_of(past.results[0]).rows.empty());
    EXPECT_FALSE(rows_of(past.results[0]).more);
    ASSERT_EQ(rows_of(past.results[0]).columns.size(), 1u);
    EXPECT_EQ(rows_of(past.results[0]).columns[0].name.str(), "n");
    // With limit 0 no row is kept, yet the one that exists is still noticed and reported through
    // more.
    ScriptResults zero = run("VALUES (1)", 0, 0);
    EXPECT_TRUE(rows_of(zero.results[0]).rows.empty());
    EXPECT_TRUE(rows_of(zero.results[0]).more);
    EXPECT_EQ(in_transaction(*conn_).value(),
              in_tx ? TransactionState::Open : TransactionState::None);
    if (in_tx) {
      ASSERT_TRUE(execute_script(*conn_, "ROLLBACK"));
    }
  }
}

TEST_F(PgRunnerPg, SkipFarIntoALargeResult) {
  ScriptResults r = run("SELECT g FROM generate_series(1, 25000) g", 20000, 100);
  const QueryRows& q = rows_of(r.results[0]);
  ASSERT_EQ(q.rows.size(), 100u);
  // The series starts at 1, so after skipping 20000 rows the first one kept is 20001.
  EXPECT_EQ(q.rows[0][0], CellValue::integer(20001));
  EXPECT_TRUE(q.more);
  ScriptResults beyond = run("SELECT g FROM generate_series(1, 25000) g", 30000, 100);
  EXPECT_TRUE(rows_of(beyond.results[0]).rows.empty());
  EXPECT_FALSE(rows_of(beyond.results[0]).more);
  ScriptResults all = run("SELECT g FROM generate_series(1, 25000) g", 0, kNoRowLimit);
  EXPECT_EQ(rows_of(all.results[0]).rows.size(), 25000u);
  EXPECT_FALSE(rows_of(all.results[0]).more);
}

TEST_F(PgRunnerPg, PagesLargerThanOneFetchAndFailuresWhileFetching) {
  // A page beyond one FETCH comes in pieces: every row in order, and more only when one
  // further row exists.
  struct Case {
    std::uint64_t rows, skip, limit, kept;
    bool more;
  };
  // In the second case 100005 rows less 10 skipped leave 99995, which is under the limit of
  // 100000, so more is false. The cases with 50001 and 50000 rows differ only in the single row
  // past the page.
  const Case cases[] = {{120001, 0, 120000, 120000, true},
                        {100005, 10, 100000, 99995, false},
                        {50001, 0, 50000, 50000, true},
                        {50000, 0, 50000, 50000, false},
                        {150000, 0, 100000, 100000, true}};
  for (bool in_tx : {false, true}) {
    if (in_tx) {
      ASSERT_TRUE(execute_script(*conn_, "BEGIN"));
    }
    for (const Case& c : cases) {
      ScriptResults r =
          run(fmt::format("SELECT g FROM generate_series(1, {}) g", c.rows), c.skip, c.limit);
      const QueryRows& q = rows_of(r.results[0]);
      ASSERT_EQ(q.rows.size(), c.kept) << c.rows;
      EXPECT_EQ(q.more, c.more) << c.rows;
      // Every 997th row is enough to check the order: a row lost or repeated where two pieces meet
      // shifts all the values after it. With skip 10, index 0 must hold 11. The last row is
      // compared separately because the stride seldom lands on it.
      for (std::size_t i = 0; i < q.rows.size(); i += 997)
        ASSERT_EQ(q.rows[i][0], CellValue::integer(static_cast<std::int64_t>(c.skip + i + 1)))
            << c.rows;
      EXPECT_EQ(q.rows.back()[0], CellValue::integer(static_cast<std::int64_t>(c.skip + c.kept)));
    }
    EXPECT_EQ(in_transaction(*conn_).value(),
              in_tx ? TransactionState::Open : TransactionState::None);
    if (in_tx) {
      ASSERT_TRUE(execute_script(*conn_, "ROLLBACK"));
    }
  }
  // A row that fails while fetching (in the first FETCH, alone or with more to come, or in
  // a later one): the page's own transaction is gone, the user's one is aborted, and the
  // session keeps working.
  struct Failing {
    std::uint64_t limit, zero_at;
    bool fails;
  };
  // The division fails at the row where g equals zero_at. A page of 10 ends long before row 30000
  // and succeeds, while limits of 40000 and 80000 have to compute the failing row.
  for (const Failing& f : {Failing{10, 30000, false}, Failing{40000, 30000, true},
                           Failing{80000, 30000, true}, Failing{80000, 70000, true}}) {
    const std::string failing =
        fmt::format("SELECT 1 / (g - {}) FROM generate_series(1, 90000) g", f.zero_at);
    ScriptResults alone = run_postgres(conn_->postgres(), failing, 0, f.limit).value();
    if (f.fails) {
      EXPECT_EQ(error_of(alone.results[0]), "Divisão por zero") << f.limit << " " << f.zero_at;
    } else {
      EXPECT_EQ(rows_of(alone.results[0]).rows.size(), f.limit);
    }
    EXPECT_EQ(in_transaction(*conn_).value(), TransactionState::None);
    // The same query now runs inside the user's block, where a failure must show as Aborted
    // instead of being cleaned up silently.
    run("BEGIN");
    (void)run_postgres(conn_->postgres(), failing, 0, f.limit);
    EXPECT_EQ(in_transaction(*conn_).value(),
              f.fails ? TransactionState::Aborted : TransactionState::Open);
    // ROLLBACK is accepted in both the open and the aborted state, so every case hands a clean
    // session to the next.
    run("ROLLBACK");
    ScriptResults after = run("SELECT 2");
    EXPECT_EQ(rows_of(after.results[0]).rows[0][0], CellValue::integer(2));
  }
}

TEST_F(PgRunnerPg, NothingToRunFailsBeforeTouchingTheServer) {
  // Text with only blanks, comments or semicolons holds no statement. The error belongs to the run
  // itself and not to a StatementResult, which is why run, with its check for success, is not used
  // here.
  for (const char* sql : {"", "   \n", "-- só comentário\n/* e outro */", ";;"}) {
    auto r = run_postgres(conn_->postgres(), sql, 0, 10);
    ASSERT_FALSE(r) << sql;
    EXPECT_EQ(r.error(), "Nada para executar");
  }
}

TEST_F(PgRunnerPg, RangesCutStatementsOutOfMultiByteText) {
  const std::string sql = "SELECT 'ção' AS a;\n  SELECT 'ü€' AS b ;UPDATE x SET y = 1 WHERE false";
  ScriptResults r = run(sql + "; SELECT 1");
  ASSERT_GE(r.results.size(), 2u);
  // start and end are byte offsets, as substr needs: the first statement has 17 characters but 19
  // bytes, because ç and ã take two each. The ranges leave out the semicolon and the blanks around
  // a statement.
  EXPECT_EQ(sql.substr(r.results[0].start, r.results[0].end - r.results[0].start),
            "SELECT 'ção' AS a");
  EXPECT_EQ(sql.substr(r.results[1].start, r.results[1].end - r.results[1].start),
            "SELECT 'ü€' AS b");
}

TEST_F(PgRunnerPg, ErrorPositionIsLineAndColumnOfTheWholeText) {
  // Second statement, second line; columns count characters; CR LF ends lines too.
  ScriptResults r = run("SELECT 'é';\r\nSELECT 1,\r\n  'ação', nope FROM (SELECT 1) s");
  ASSERT_EQ(r.results.size(), 2u);
  EXPECT_EQ(error_of(r.results[1]), "A coluna \"nope\" não existe (linha 3, coluna 11)");
  ScriptResults syntax = run("SELECT 1;\nSELEC 2");
  EXPECT_EQ(error_of(syntax.results[1]), "Erro de sintaxe perto de \"SELEC\" (linha 2, coluna 1)");
}

TEST_F(PgRunnerPg, TransactionStatesFollowTheStatements) {
  EXPECT_EQ(in_transaction(*conn_).value(), TransactionState::None);
  run("BEGIN");
  EXPECT_EQ(in_transaction(*conn_).value(), TransactionState::Open);
  // The failing statement does not end the block: PostgreSQL keeps it in the aborted state until a
  // rollback.
  auto failed = run_postgres(conn_->postgres(), "SELECT 1/0", 0, 10);
  EXPECT_EQ(error_of(failed->results[0]), "Divisão por zero");
  EXPECT_EQ(in_transaction(*conn_).value(), TransactionState::Aborted);
  ScriptResults refused = run("SELECT 1");
  EXPECT_EQ(error_of(refused.results[0]),
            "Um comando falhou dentro da transação: os próximos são ignorados até um ROLLBACK");
  run("ROLLBACK");
  EXPECT_EQ(in_transaction(*conn_).value(), TransactionState::None);
  // The error comes after the savepoint, so rolling back to it revives the same transaction, and
  // the state goes from Aborted to Open without a new BEGIN.
  run("BEGIN; SAVEPOINT s; SELECT 1/0");
  EXPECT_EQ(in_transaction(*conn_).value(), TransactionState::Aborted);
  run("ROLLBACK TO SAVEPOINT s");
  EXPECT_EQ(in_transaction(*conn_).value(), TransactionState::Open);
  // AND CHAIN starts a new transaction as soon as the old one commits, so the state must not fall
  // back to None.
  run("COMMIT AND CHAIN");
  EXPECT_EQ(in_transaction(*conn_).value(), TransactionState::Open);
  run("COMMIT");
  EXPECT_EQ(in_transaction(*conn_).value(), TransactionState::None);
}

TEST_F(PgRunnerPg, SessionSettingsAndTimeLimit) {
  // With this setting on, PostgreSQL may start a large sequential scan in the middle of a table,
  // and running a query again for its next page could then see the rows in another order.
  EXPECT_EQ(show("synchronize_seqscans"), "off");
  publish_query_timeout_secs(30);
  EXPECT_EQ(show("statement_timeout"), "0");  // the flag is off on this connection
  // If opening fails, the fallback is conn_, whose timeout flag is off, so the next assertion
  // stops the test.
  Connection query = open_query_connection(*conn_).value_or(*conn_);
  ASSERT_TRUE(query_timeout_enabled(query));
  auto st = run_script(query, "SHOW statement_timeout", 0, 1);
  ASSERT_TRUE(st) << st.error();
  EXPECT_EQ(value_to_string(st->rows[0][0]), "30s");
  EXPECT_EQ(query.postgres().shared->applied_timeout.load(), 30u);
  // The session that is already open picks up the new limit at its next run, and 0 removes the
  // limit.
  publish_query_timeout_secs(0);
  st = run_script(query, "SHOW statement_timeout", 0, 1);
  EXPECT_EQ(value_to_string(st->rows[0][0]), "0");
  // DISCARD ALL resets the session: the next run sends the settings again.
  ASSERT_TRUE(execute_script(*conn_, "DISCARD ALL"));
  EXPECT_EQ(show("synchronize_seqscans"), "off");
}

TEST_F(PgRunnerPg, ColumnOriginsComeFromTheCatalogue) {
  ASSERT_TRUE(
      execute_script(*conn_,
                     "DROP SCHEMA IF EXISTS \"Outro s\" CASCADE; DROP TABLE IF EXISTS orig_t;"
                     "CREATE SCHEMA \"Outro s\"; CREATE TABLE orig_t (id int, nome text);"
                     "CREATE TABLE \"Outro s\".\"T.2\" (x int)"));
  // Both tables are empty, so the join returns no rows: names and origins have to come from the
  // description of the result. The quoted names with a blank and a dot show that origins keep such
  // names intact.
  ScriptResults r =
      run("SELECT t.id, t.nome, t.id + 1, 'k', u.x FROM orig_t t, \"Outro s\".\"T.2\" u");
  const QueryRows& q = rows_of(r.results[0]);
  ASSERT_EQ(q.columns.size(), 5u);
  EXPECT_EQ(q.columns[0].origin, (ColumnOrigin{"orig_t", "id"}));
  EXPECT_EQ(q.columns[1].origin, (ColumnOrigin{"orig_t", "nome"}));
  EXPECT_EQ(q.columns[2].origin, std::nullopt);
  // A column without a name of its own is called after its position counted from 1, so the third
  // becomes coluna_3.
  EXPECT_EQ(q.columns[2].name.str(), "coluna_3");
  EXPECT_EQ(q.columns[3].name.str(), "coluna_4");
  EXPECT_EQ(q.columns[4].origin, (ColumnOrigin{"Outro s.T.2", "x"}));
  // ALTER clears the cache: a renamed column shows its new name.
  run("ALTER TABLE orig_t RENAME COLUMN nome TO apelido");
  // The result column is called nome, but its origin is the table's real column, so the alias in
  // the subquery must not hide apelido.
  ScriptResults after = run("SELECT nome FROM (SELECT apelido AS nome FROM orig_t) s");
  EXPECT_EQ(rows_of(after.results[0]).columns[0].origin, (ColumnOrigin{"orig_t", "apelido"}));
}

TEST_F(PgRunnerPg, UnnamedColumnsAvoidNamesInUse) {
  ScriptResults r = run("SELECT 1 AS coluna_2, 2, 3");
  const QueryRows& q = rows_of(r.results[0]);
  // The generated name coluna_2 is already taken by the first column's alias, so the second gets a
  // further _2.
  EXPECT_EQ(q.columns[1].name.str(), "coluna_2_2");
  EXPECT_EQ(q.columns[2].name.str(), "coluna_3");
}

TEST_F(PgRunnerPg, LoadMoreIsRefusedForWritingStatements) {
  ASSERT_TRUE(execute_script(*conn_, "DROP TABLE IF EXISTS lm_t; CREATE TABLE lm_t (a int)"));
  // The page keeps 2 of the 3 returned rows, which sets more, although the INSERT itself has
  // written all three.
  ScriptResults first =
      run("INSERT INTO lm_t SELECT g FROM generate_series(1, 3) g RETURNING a", 0, 2);
  EXPECT_TRUE(rows_of(first.results[0]).more);
  // Fetching the next page means running the statement again, which would insert the three rows a
  // second time, so a nonzero skip is refused here.
  ScriptResults again =
      run("INSERT INTO lm_t SELECT g FROM generate_series(1, 3) g RETURNING a", 2, 2);
  EXPECT_EQ(error_of(again.results[0]), kLoadMoreRefused);
  // PostgreSQL carries out a writing WITH to its end however few of its rows are read, so a page
  // of one row still empties the table.
  ScriptResults cte = run("WITH d AS (DELETE FROM lm_t RETURNING a) SELECT a FROM d", 0, 1);
  EXPECT_EQ(rows_of(cte.results[0]).rows.size(), 1u);
  auto count = run_script(*conn_, "SELECT count(*) FROM lm_t", 0, 1);
  EXPECT_EQ(count->rows[0][0], CellValue::integer(0));  // written once, deleted once
}

TEST_F(PgRunnerPg, CopyFromClientEndsWithAnErrorAndTheSessionStaysUsable) {
  ASSERT_TRUE(execute_script(*conn_, "DROP TABLE IF EXISTS copy_t; CREATE TABLE copy_t (a int)"));
  ScriptResults r = run("COPY copy_t FROM STDIN");
  ASSERT_EQ(r.results.size(), 1u);
  EXPECT_TRUE(r.results[0].is_error());
  // Not the server's cancel text: nothing was cancelled, the editor has no data to send.
  EXPECT_EQ(error_of(r.results[0]),
            "O editor não envia dados para COPY … FROM STDIN. Para carregar um arquivo, use "
            "Importar dados.");
  ScriptResults second = run("SELECT 1; COPY copy_t (a) FROM stdin WITH (FORMAT csv)");
  ASSERT_EQ(second.results.size(), 2u);
  EXPECT_EQ(error_of(second.results[1]), error_of(r.results[0]));
  ScriptResults out = run("COPY copy_t TO STDOUT");
  EXPECT_TRUE(out.results[0].is_error());
  // A session still in COPY mode would not accept another command, so a plain SELECT shows that
  // both directions were ended properly.
  ScriptResults ok = run("SELECT 42");
  EXPECT_EQ(rows_of(ok.results[0]).rows[0][0], CellValue::integer(42));
}

TEST_F(PgRunnerPg, RunScriptAndExecuteScript) {
  auto two = run_script(*conn_, "SELECT 1; SELECT 2", 0, 10);
  ASSERT_TRUE(two);
  // run_script gives back the rows of the last statement only, here the 2.
  EXPECT_EQ(two->rows[0][0], CellValue::integer(2));
  ASSERT_TRUE(execute_script(*conn_, "DROP TABLE IF EXISTS rs_t; CREATE TABLE rs_t (a int)"));
  // The UPDATE comes last and returns no rows, so the call fails even though the SELECT before it
  // had some.
  auto update = run_script(*conn_, "SELECT 1; UPDATE rs_t SET a = 1", 0, 10);
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error(), "O comando não devolveu linhas desta vez");
  EXPECT_TRUE(execute_script(*conn_, "BEGIN"));
  EXPECT_TRUE(execute_script(*conn_, "ROLLBACK"));
  auto failed = execute_script(*conn_, "SELECT 1/0; CREATE TABLE never_made (a int)");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Divisão por zero");
  // to_regclass gives NULL for a name that does not exist, which shows that the CREATE after the
  // failed SELECT never ran. The boolean arrives as the text "true".
  auto exists = run_script(*conn_, "SELECT to_regclass('never_made') IS NULL", 0, 1);
  EXPECT_EQ(exists->rows[0][0], CellValue::text("true"));
  EXPECT_TRUE(execute_script(*conn_, "SELECT g FROM generate_series(1, 10) g"));
}

TEST_F(PgRunnerPg, ListsRelationsPublicFirstWithoutPartitions) {
  ASSERT_TRUE(execute_script(
      *conn_,
      "DROP SCHEMA IF EXISTS pgrel_a CASCADE; DROP TABLE IF EXISTS zz_part CASCADE;"
      "DROP VIEW IF EXISTS zz_view; CREATE SCHEMA pgrel_a; CREATE TABLE pgrel_a.t (x int);"
      "CREATE TABLE zz_part (x int) PARTITION BY RANGE (x);"
      "CREATE TABLE zz_part_1 PARTITION OF zz_part FOR VALUES FROM (0) TO (10);"
      "CREATE VIEW zz_view AS SELECT 1 AS x"));
  auto rels = pg_list_relations(conn_->postgres());
  ASSERT_TRUE(rels) << rels.error();
  std::vector<std::string> names;
  for (const PgRelation& r : *rels) names.push_back(r.display_name.str());
  // A name that is not listed gives names.size(), so "less than size" below means present and
  // "equal to size" means absent.
  auto pos = [&](const std::string& n) {
    return std::find(names.begin(), names.end(), n) - names.begin();
  };
  EXPECT_LT(pos("zz_view"), pos("pgrel_a.t"));
  EXPECT_LT(pos("zz_part"), static_cast<long>(names.size()));
  EXPECT_EQ(pos("zz_part_1"), static_cast<long>(names.size()));
  EXPECT_TRUE((*rels)[pos("zz_view")].is_view);
}

}  // namespace
}  // namespace tavoln::db
