// Emptying tables, all-or-nothing PostgreSQL batches and completion metadata.
#include "db/table_ops.h"
#include "db/postgres/table_access.h"

#include <functional>

#include <gtest/gtest.h>

#include "db/duplicate.h"
#include "db/postgres/pg_test_support.h"
#include "db/postgres/runner.h"
#include "db/script.h"
#include "db/sql/quoting.h"
#include "db/table_reads.h"
#include "support/labels.h"
#include "support/sqlite_file.h"

namespace tavoln::db {
namespace {

// Tests here use two forms of one schema name: schema_ is the raw name that goes into a
// QualifiedName, q_ is the form pasted into SQL text. Swapping them breaks, because the name needs
// quoting in SQL and must not carry quotes in a QualifiedName.
class TableOpsPg : public test::PgSchemaTest {
 protected:
  TableOpsPg() : PgSchemaTest("ops ") {}
};

TAVOLN_TEST_LABELS(TableOpsPg, pg);

TEST_F(TableOpsPg, EmptyTableCountsFirstAndRefusalsChangeNothing) {
  // The table is named Pe"d: its quote is doubled inside SQL text but stands single in the
  // QualifiedName below. Table item stays empty, so the refusal further down comes from the
  // foreign key's existence and not from any row that uses it.
  ASSERT_TRUE(execute_script(*conn_, "CREATE TABLE " + q_ +
                                         ".\"Pe\"\"d\" (id int PRIMARY KEY);"
                                         "CREATE TABLE " +
                                         q_ + ".item (p int REFERENCES " + q_ +
                                         ".\"Pe\"\"d\");"
                                         "INSERT INTO " +
                                         q_ +
                                         ".\"Pe\"\"d\" SELECT generate_series(1, 4);"
                                         "CREATE TABLE " +
                                         q_ + ".vazia (x int)"));
  // Emptying a table that has no rows is a success that reports 0, not an error.
  EXPECT_EQ(empty_table(*conn_, {schema_, "vazia"}).value(), 0u);
  auto refused = empty_table(*conn_, {schema_, "Pe\"d"});
  ASSERT_FALSE(refused);  // another table's foreign key points here
  // The count is read back with plain SQL, so the check that all 4 rows survived the refusal does
  // not rest on empty_table's own answer.
  EXPECT_EQ(run_script(*conn_, "SELECT count(*) FROM " + q_ + ".\"Pe\"\"d\"", 0, 1)->rows[0][0],
            CellValue::integer(4));
  // With the referencing table gone, the same call goes through and returns 4, the number of rows
  // held before they were removed.
  ASSERT_TRUE(execute_script(*conn_, "DROP TABLE " + q_ + ".item"));
  EXPECT_EQ(empty_table(*conn_, {schema_, "Pe\"d"}).value(), 4u);
  // The connection must be left outside any transaction; otherwise later statements on it would
  // silently join one that nobody commits.
  EXPECT_EQ(in_transaction(*conn_).value(), TransactionState::None);
}

TEST_F(TableOpsPg, BatchIsAllOrNothing) {
  // Only view a exists. In the batch below the first DROP can therefore succeed and the second
  // must fail, which is the case where a partial effect would show.
  ASSERT_TRUE(execute_script(*conn_, "CREATE VIEW " + q_ + ".a AS SELECT 1 AS x"));
  auto r = pg_batch_execute(conn_->postgres(), "DROP VIEW " + q_ + ".a; DROP VIEW " + q_ + ".b");
  ASSERT_FALSE(r);
  // The message has to name the statement's real culprit, the missing view b, and not just say
  // that the batch failed.
  EXPECT_NE(r.error().find("\"b\""), std::string::npos) << r.error();
  // View a yields one row, so a count of 1 shows that it exists again after its DROP was undone.
  EXPECT_EQ(run_script(*conn_, "SELECT count(*) FROM " + q_ + ".a", 0, 1)->rows[0][0],
            CellValue::integer(1));
  // The same DROP works alone, so it was the failure on b that held it back above.
  EXPECT_TRUE(pg_batch_execute(conn_->postgres(), "DROP VIEW " + q_ + ".a"));
}

TEST_F(TableOpsPg, InsideTheUserTransactionNothingIsCommittedForThem) {
  // Two rows exist before BEGIN and a third is added inside the transaction. That makes the two
  // states distinguishable: 3 while it is open, 2 once it is rolled back.
  ASSERT_TRUE(execute_script(
      *conn_, "CREATE TABLE " + q_ + ".t (x int); INSERT INTO " + q_ + ".t VALUES (1), (2)"));
  auto begun = run_postgres(conn_->postgres(), "BEGIN; INSERT INTO " + q_ + ".t VALUES (3)", 0, 10);
  ASSERT_TRUE(begun) << begun.error();
  // The count includes the user's own uncommitted row: 2 + 1 = 3.
  EXPECT_EQ(empty_table(*conn_, {schema_, "t"}).value(), 3u);
  EXPECT_TRUE(pg_batch_execute(conn_->postgres(), "CREATE VIEW " + q_ + ".v AS SELECT 1 AS um"));
  // PostgreSQL by itself marks a transaction as failed after an error in it, and then refuses
  // everything up to the rollback. For the state to remain Open, the failed batch has to be undone
  // on its own, inside the user's transaction.
  EXPECT_FALSE(pg_batch_execute(conn_->postgres(), "DROP VIEW " + q_ + ".nada"));
  // The failures above did not abort the user's transaction, and nothing was committed.
  EXPECT_EQ(in_transaction(*conn_).value(), TransactionState::Open);
  // One ROLLBACK from the user must undo the insert, the emptying and the new view together. Had
  // either operation committed, the 2 rows would not be back or the view would still be readable.
  ASSERT_TRUE(run_postgres(conn_->postgres(), "ROLLBACK", 0, 10));
  EXPECT_EQ(run_script(*conn_, "SELECT count(*) FROM " + q_ + ".t", 0, 1)->rows[0][0],
            CellValue::integer(2));
  EXPECT_FALSE(run_script(*conn_, "SELECT * FROM " + q_ + ".v", 0, 1));
}

// public."<schema>.me" beside <schema>.me: every operation on the first touches it alone.
TEST_F(TableOpsPg, DottedNameInPublicIsNotASchemaAndTable) {
  // The dot is part of a single identifier here. Code that joined the names and split them again
  // at the dot would reach the table me in the test's schema instead.
  const std::string dotted = schema_ + ".me";
  const std::string pub = "public." + quote_ident(DbKind::Postgres, dotted);
  const std::string other = q_ + ".me";
  // The public schema is shared by the whole database, so a table left there by an interrupted run
  // is dropped first. The two tables differ in row count (2 and 5) and in the name of their second
  // column, so an operation that reaches the wrong one gives a visibly different result.
  ASSERT_TRUE(execute_script(*conn_, "DROP TABLE IF EXISTS " + pub +
                                         ";"
                                         "CREATE TABLE " +
                                         pub +
                                         " (k int PRIMARY KEY, pub text);"
                                         "INSERT INTO " +
                                         pub +
                                         " VALUES (1, 'p1'), (2, 'p2');"
                                         "CREATE TABLE " +
                                         other +
                                         " (k int PRIMARY KEY, other text);"
                                         "INSERT INTO " +
                                         other + " SELECT i, 'o' FROM generate_series(1, 5) i"));
  // An empty schema has to resolve to public; the structure case below checks this through the
  // full name it gets back.
  const QualifiedName table{"", dotted};
  const QualifiedName copy{"public", dotted + " 2"};
  const std::string copy_sql = "public." + quote_ident(DbKind::Postgres, copy.name);
  // Takes a relation already quoted for SQL and counts it directly, independently of the table
  // functions being tested.
  auto count_of = [&](const std::string& sql) {
    return run_script(*conn_, "SELECT count(*) FROM " + sql, 0, 1)->rows[0][0];
  };
  struct Case {
    const char* what;
    // The ASSERT macros return from the function they stand in, which must return void. Inside
    // these lambdas a failed ASSERT ends only its own case, and the loop goes on with the next
    // one.
    std::function<void()> check;
  };
  // Order matters: the cases before "empty" expect the two rows to be there, so it has to run
  // last.
  const std::vector<Case> cases = {
      {"count", [&] { EXPECT_EQ(count_table_rows(*conn_, table, std::nullopt).value(), 2u); }},
      {"page",
       [&] {
         // No sort is given, yet the second row must be p2, so the page has to come in key order.
         auto p = fetch_table_page(*conn_, table, std::nullopt, std::nullopt, std::nullopt, 10, {});
         ASSERT_TRUE(p) << p.error();
         ASSERT_EQ(p->rows.rows.size(), 2u);
         EXPECT_EQ(p->rows.rows[1][1], CellValue::text("p2"));
       }},
      {"export",
       [&] {
         std::size_t rows = 0;
         auto r = export_table_rows(*conn_, table, std::nullopt, 10, [&](const ExportBatch& b) {
           rows += b.rows.size();
           return std::expected<void, std::string>{};
         });
         ASSERT_TRUE(r) << r.error();
         EXPECT_EQ(rows, 2u);
       }},
      {"structure",
       [&] {
         auto s = load_table_structure(*conn_, table);
         ASSERT_TRUE(s) << s.error();
         EXPECT_EQ(s->name.view(), "public." + dotted);
         ASSERT_EQ(s->columns.size(), 2u);
         EXPECT_EQ(s->columns[1].name.view(), "pub");
       }},
      {"cell",
       [&] {
         // Row k = 2 holds p2. The other table also has a row with k = 2 but no column pub, so a
         // misdirected read could not return these bytes.
         auto b = fetch_cell_bytes(
             *conn_, table, PrimaryKeyIdentity{{{SharedText("k"), CellValue::integer(2)}}}, "pub");
         ASSERT_TRUE(b) << b.error();
         EXPECT_EQ(*b, std::optional(bytes_of("p2")));
       }},
      {"duplicate",
       [&] {
         auto w = duplicate_table(*conn_, table, copy, true);
         ASSERT_TRUE(w) << w.error();
         EXPECT_EQ(count_of(copy_sql), CellValue::integer(2));
       }},
      {"empty", [&] { EXPECT_EQ(empty_table(*conn_, table).value(), 2u); }},
  };
  // The neighbour is counted after each case and not once at the end, so with the trace label a
  // failure points at the operation that touched it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.check();
    EXPECT_EQ(count_of(other), CellValue::integer(5));
  }
  // Confirms that the rows are really gone, beyond the number that the "empty" case returned.
  EXPECT_EQ(count_of(pub), CellValue::integer(0));
  (void)execute_script(*conn_, "DROP TABLE IF EXISTS " + pub + ", " + copy_sql);
}

TEST_F(TableOpsPg, CompletionListsRelationsWithColumns) {
  // Five relations are created but four are expected: the partition a_part_1 is left out and its
  // parent stands for it. Table sem loses its only column, which PostgreSQL allows, and must still
  // be listed.
  ASSERT_TRUE(execute_script(*conn_, "CREATE TABLE " + q_ +
                                         ".\"B t\" (id int, nome varchar(20));"
                                         "CREATE TABLE " +
                                         q_ +
                                         ".a_part (x int) PARTITION BY RANGE (x);"
                                         "CREATE TABLE " +
                                         q_ + ".a_part_1 PARTITION OF " + q_ +
                                         ".a_part FOR VALUES FROM (0) TO (9);"
                                         "CREATE MATERIALIZED VIEW " +
                                         q_ +
                                         ".mv AS SELECT 1 AS um;"
                                         "CREATE TABLE " +
                                         q_ + ".sem (c int); ALTER TABLE " + q_ +
                                         ".sem DROP COLUMN c"));
  auto list = read_completion_schema(*conn_);
  ASSERT_TRUE(list) << list.error();
  // These pointers refer to elements of the list, so they hold only while it lives unchanged. The
  // prefix filter is needed because the list also covers relations outside this test's schema.
  std::vector<const CompletionTable*> mine;
  for (const CompletionTable& t : *list)
    if (t.name.starts_with(schema_ + ".")) mine.push_back(&t);
  ASSERT_EQ(mine.size(), 4u);
  // The order ignores case: a_part comes before B t, while a comparison by bytes would put the
  // capital B first. The indexes below rely on this order.
  EXPECT_EQ(mine[0]->name, schema_ + ".a_part");
  EXPECT_EQ(mine[1]->name, schema_ + ".B t");
  ASSERT_EQ(mine[1]->columns.size(), 2u);
  // The type arrives under PostgreSQL's full name with its length, not as the varchar(20) it was
  // declared with.
  EXPECT_EQ(mine[1]->columns[1].data_type, "character varying(20)");
  EXPECT_TRUE(mine[2]->is_view);
  EXPECT_TRUE(mine[3]->columns.empty());
}

TEST(TableOpsSqlite, EmptyAndCompletion) {
  test::SqliteFile file("ops-sqlite");
  // AUTOINCREMENT makes SQLite create sqlite_sequence, and ANALYZE creates sqlite_stat1. The user
  // table sqlitedata is there because a LIKE pattern with an unescaped underscore, such as
  // sqlite_%, would match it too.
  ASSERT_TRUE(file.run(
      "CREATE TABLE clientes (id INTEGER PRIMARY KEY AUTOINCREMENT, nome);"
      "CREATE TABLE Pedidos (id INTEGER, \"a\"\"q\" TEXT); CREATE TABLE sqlitedata (x);"
      "CREATE INDEX by_x ON sqlitedata (x);"
      "CREATE VIEW v_resumo AS SELECT id FROM clientes;"
      "INSERT INTO clientes (nome) VALUES ('a'), ('b'); INSERT INTO sqlitedata VALUES (1), (2);"
      "ANALYZE;"));
  auto opened = file.open();
  ASSERT_TRUE(opened) << opened.error();
  const Connection& c = *opened;
  auto list = read_completion_schema(c);
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> names;
  for (const auto& t : *list) names.push_back(t.name);
  // Only SQLite's own tables (sqlite_sequence, sqlite_stat1) are hidden: "_" is no wildcard.
  EXPECT_EQ(names, (std::vector<std::string>{"clientes", "Pedidos", "sqlitedata", "v_resumo"}));
  // Column nome was declared without a type, which SQLite allows; it is reported as an empty
  // string.
  EXPECT_EQ((*list)[0].columns[1].data_type, "");
  EXPECT_TRUE((*list)[3].is_view);
  // The first call reports the 2 rows it removed, and the second finds none and reports 0.
  EXPECT_EQ(empty_table(c, {"", "clientes"}).value(), 2u);
  EXPECT_EQ(empty_table(c, {"", "clientes"}).value(), 0u);
}

}  // namespace
}  // namespace tavoln::db
