// Table duplication on PostgreSQL and SQLite.
#include "db/duplicate.h"

#include <gtest/gtest.h>

#include "db/postgres/pg_test_support.h"
#include "db/postgres/runner.h"
#include "db/script.h"
#include "db/sql/quoting.h"
#include "support/labels.h"
#include "support/sqlite_file.h"

namespace tavoln::db {
namespace {

// Statements are built by pasting q_ in front of a dot and a table name, while QualifiedName
// receives schema_; the two are not interchangeable.
class DuplicatePg : public test::PgSchemaTest {
 protected:
  DuplicatePg() : PgSchemaTest("dup ") {}
  // Reads the first cell of the first row as a 64-bit integer. The query must therefore return a
  // row whose first column arrives as an integer. A failed query records a non-fatal failure and
  // returns -1, which no caller expects, so the caller's own comparison fails as well.
  std::int64_t scalar(const std::string& sql) {
    auto r = run_script(*conn_, sql, 0, 1);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? std::get<std::int64_t>(r->rows[0][0].v) : -1;
  }
};

TAVOLN_TEST_LABELS(DuplicatePg, pg);

TEST_F(DuplicatePg, SerialsIdentityForeignKeysAndTriggers) {
  // The order matters: pai must exist before the foreign key refers to it, and f() before the
  // triggers name it. The three rows get id and g 1 to 3.
  ASSERT_TRUE(execute_script(
      *conn_, "CREATE TABLE " + q_ +
                  ".pai (id int PRIMARY KEY);"
                  "INSERT INTO " +
                  q_ +
                  ".pai VALUES (1);"
                  "CREATE TABLE " +
                  q_ +
                  ".\"T\" (id serial PRIMARY KEY, g int GENERATED ALWAYS AS IDENTITY, "
                  "dobro int GENERATED ALWAYS AS (id * 2) STORED, p int REFERENCES " +
                  q_ +
                  ".pai, v text);"
                  "INSERT INTO " +
                  q_ +
                  ".\"T\" (p, v) VALUES (1, 'a'), (1, 'b'), (NULL, 'c');"
                  "CREATE SEQUENCE " +
                  q_ +
                  ".\"T2_id_seq\";"
                  "CREATE FUNCTION " +
                  q_ +
                  ".f() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RETURN NEW; END$$;"
                  "CREATE TRIGGER t1 BEFORE INSERT ON " +
                  q_ + ".\"T\" FOR EACH ROW EXECUTE FUNCTION " + q_ +
                  ".f();"
                  "CREATE TRIGGER t2 BEFORE UPDATE ON " +
                  q_ + ".\"T\" FOR EACH ROW EXECUTE FUNCTION " + q_ + ".f()"));
  // The last argument asks for the rows as well as the structure.
  auto w = duplicate_table(*conn_, {schema_, "T"}, {schema_, "T2"}, true);
  ASSERT_TRUE(w) << w.error();
  // Both triggers share one warning that carries their count, rather than giving one warning each.
  ASSERT_EQ(w->size(), 1u);
  EXPECT_EQ((*w)[0],
            "Os gatilhos (2) não foram copiados: veja o \"SQL: CREATE\" da tabela original.");
  // PostgreSQL refuses plain inserts of explicit values into g, an ALWAYS identity, and into
  // dobro, a stored generated column. Three copied rows show that the copy handles both.
  EXPECT_EQ(scalar("SELECT count(*) FROM " + q_ + ".\"T2\""), 3);
  // Own sequence (the name T2_id_seq was taken) continuing after the copied values.
  EXPECT_EQ(scalar("SELECT count(*) FROM pg_class WHERE relname = 'T2_id_seq2'"), 1);
  // Neither id nor g is given, so both come from the copy's own generators. The copied maximum is
  // 3, so the next value must be 4; a generator starting again at 1 would not raise the maximum.
  ASSERT_TRUE(execute_script(*conn_, "INSERT INTO " + q_ + ".\"T2\" (v) VALUES ('d')"));
  EXPECT_EQ(scalar("SELECT max(id) FROM " + q_ + ".\"T2\""), 4);
  EXPECT_EQ(scalar("SELECT max(g) FROM " + q_ + ".\"T2\""), 4);
  // The regclass cast parses the quoted name, so only constraints of this copy in this schema are
  // counted.
  EXPECT_EQ(scalar("SELECT count(*) FROM pg_constraint WHERE conrelid = '" + q_ +
                   ".\"T2\"'::regclass AND contype = 'f'"),
            1);
  // The source's sequence is untouched.
  ASSERT_TRUE(execute_script(*conn_, "INSERT INTO " + q_ + ".\"T\" (v) VALUES ('e')"));
  // T last handed out 3, so row 'e' gets 4. Had the copy shared T's sequence, row 'd' would have
  // taken 4 and this one would be 5.
  EXPECT_EQ(scalar("SELECT max(id) FROM " + q_ + ".\"T\""), 4);
}

TEST_F(DuplicatePg, InsideTheUserTransactionNothingIsCommittedForThem) {
  ASSERT_TRUE(execute_script(
      *conn_, "CREATE TABLE " + q_ + ".t (x int); INSERT INTO " + q_ + ".t VALUES (1), (2)"));
  auto begun = run_postgres(conn_->postgres(), "BEGIN; INSERT INTO " + q_ + ".t VALUES (3)", 0, 10);
  ASSERT_TRUE(begun) << begun.error();
  // Two committed rows and the uncommitted 3 are visible to this session, so the copy holds three.
  auto w = duplicate_table(*conn_, {schema_, "t"}, {schema_, "t2"}, true);
  ASSERT_TRUE(w) << w.error();
  EXPECT_TRUE(w->empty());
  // A failed copy goes back to its savepoint and leaves the user's transaction usable.
  EXPECT_FALSE(duplicate_table(*conn_, {schema_, "t"}, {schema_, "t2"}, false));
  EXPECT_EQ(in_transaction(*conn_).value(), TransactionState::Open);
  // The copy, with the user's uncommitted row, is part of their transaction: this session
  // sees it, another one sees neither.
  EXPECT_EQ(scalar("SELECT count(*) FROM " + q_ + ".t2"), 3);
  Connection other = test::open_pg();
  // to_regclass gives NULL for an unknown name instead of an error, so the same query works before
  // and after the rollback. The boolean goes through int because PostgreSQL has no direct cast
  // from it to int8.
  const std::string copy_exists = "SELECT (to_regclass('" + q_ + ".t2') IS NOT NULL)::int::int8";
  auto seen = run_script(other, "SELECT count(*) FROM " + q_ + ".t UNION ALL " + copy_exists, 0, 2);
  ASSERT_TRUE(seen) << seen.error();
  ASSERT_EQ(seen->rows.size(), 2u);
  EXPECT_EQ(seen->rows[0][0], CellValue::integer(2));
  EXPECT_EQ(seen->rows[1][0], CellValue::integer(0));
  // The rollback must take back both the inserted row and the copy: t returns to 2 rows and t2 is
  // gone.
  ASSERT_TRUE(run_postgres(conn_->postgres(), "ROLLBACK", 0, 10));
  EXPECT_EQ(scalar("SELECT count(*) FROM " + q_ + ".t"), 2);
  EXPECT_EQ(scalar(copy_exists), 0);
}

// Table and column names holding a backslash and a quote reach the server's string literals
// (sequence defaults, renumbering) whatever standard_conforming_strings says.
TEST_F(DuplicatePg, NamesWithBackslashAndQuoteUnderEitherStringSetting) {
  // With the setting off, a backslash in a plain literal escapes the next character. Doubling only
  // the quote turns a\' into a\'', where \' is read as a quote and the second quote closes the
  // literal, so the rest of the name would run as SQL. With it on, doubling the quote is enough.
  for (const char* setting : {"off", "on"}) {
    SCOPED_TRACE(setting);
    const std::string victim = std::string("dup_victim_scs_") + setting;
    const std::string crafted = "a\\'; DROP TABLE " + victim + "; --";
    const std::string qc = quote_ident(DbKind::Postgres, crafted);
    const std::string source = q_ + "." + qc;
    const QualifiedName copy{schema_, crafted + " 2"};
    const std::string target = q_ + "." + quote_ident(DbKind::Postgres, copy.name);
    ASSERT_TRUE(execute_script(
        *conn_, "DROP TABLE IF EXISTS " + victim + "; CREATE TABLE " + victim +
                    " (x int);"
                    "DROP TABLE IF EXISTS " +
                    source + ", " + target +
                    ";"
                    "CREATE TABLE " +
                    source + " (" + qc +
                    " serial PRIMARY KEY, n int GENERATED BY DEFAULT AS IDENTITY, v text);"
                    "INSERT INTO " +
                    source + " (v) VALUES (" +
                    sql_literal(DbKind::Postgres, CellValue::text(crafted)) + "), (NULL)"));
    ASSERT_TRUE(
        execute_script(*conn_, std::string("SET standard_conforming_strings = ") + setting));
    // EXPECT rather than ASSERT: the test must go on to the RESET even when the copy fails.
    auto w = duplicate_table(*conn_, {schema_, crafted}, copy, true);
    EXPECT_TRUE(w) << w.error();
    EXPECT_TRUE(execute_script(*conn_, "RESET standard_conforming_strings"));
    EXPECT_EQ(scalar("SELECT (to_regclass('public." + victim + "') IS NOT NULL)::int::int8"), 1);
    // Same rows, and the copy numbers on from its own sequence and identity.
    EXPECT_EQ(scalar("SELECT count(*) FROM ((TABLE " + source + " EXCEPT TABLE " + target +
                     ") UNION ALL "
                     "(TABLE " +
                     target + " EXCEPT TABLE " + source + ")) d"),
              0);
    EXPECT_EQ(scalar("SELECT count(*) FROM " + target), 2);
    ASSERT_TRUE(execute_script(*conn_, "INSERT INTO " + target + " (v) VALUES ('n')"));
    // Two rows were copied, so the serial column and n both continue at 3, and 3 + 3 = 6.
    EXPECT_EQ(scalar("SELECT max(" + qc + ") + max(n) FROM " + target), 6);
    (void)execute_script(*conn_, "DROP TABLE IF EXISTS " + victim);
  }
}

TEST(DuplicateSqlite, RenamedTableAndIndexesInOneTransaction) {
  test::SqliteFile file("dup-sqlite");
  // The two indexes cover both naming cases. idx_orders_date contains the table name, which is
  // replaced by the new one. by_date does not, so the new name goes in front; orders_copia_by_date
  // is already a table, and SQLite keeps tables and indexes in one namespace, hence the suffix _2.
  ASSERT_TRUE(file.run(
      "CREATE TABLE main.orders (id INTEGER PRIMARY KEY, d TEXT, g INT GENERATED ALWAYS AS (id * 2));"
      "CREATE INDEX idx_orders_date ON orders (d); CREATE INDEX by_date ON orders (d, id);"
      "CREATE TABLE orders_copia_by_date (x); INSERT INTO orders (d) VALUES ('a'), ('b');"));
  auto c = file.open();
  ASSERT_TRUE(c) << c.error();
  auto w = duplicate_table(*c, {"", "orders"}, {"", "orders_copia"}, true);
  ASSERT_TRUE(w) << w.error();
  EXPECT_TRUE(w->empty());
  EXPECT_EQ(
      file.column(
          "SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'orders_copia' ORDER BY name"),
      (std::vector<std::string>{"idx_orders_copia_date", "orders_copia_by_date_2"}));
  EXPECT_EQ(file.column("SELECT d FROM orders_copia ORDER BY id"),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(duplicate_table(*c, {"", "nada"}, {"", "x"}, false).error(),
            "\"nada\" não existe mais no banco");
}

TEST(DuplicateSqlite, StoredTextWithASecondStatementIsRefused) {
  test::SqliteFile file("dup-tail");
  // A crafted file: the stored CREATE text carries a DELETE after it.
  ASSERT_TRUE(file.run(
      "CREATE TABLE t (a); CREATE TABLE victim (b); INSERT INTO victim VALUES (1);"
      "PRAGMA writable_schema = ON;"
      "UPDATE sqlite_schema SET sql = 'CREATE TABLE t (a); DELETE FROM victim' WHERE name = 't';"
      "PRAGMA writable_schema = OFF;"));
  auto c = file.open();
  ASSERT_TRUE(c) << c.error();
  // The copy is built from the stored CREATE text, so a second statement in it has to stop the
  // duplication. The row still in victim shows that the DELETE did not run.
  auto w = duplicate_table(*c, {"", "t"}, {"", "t2"}, false);
  ASSERT_FALSE(w);
  EXPECT_EQ(file.column("SELECT count(*) FROM victim"), (std::vector<std::string>{"1"}));
}

}  // namespace
}  // namespace tavoln::db
