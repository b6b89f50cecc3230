// A table tab's page read: the row identities of a page and the changes applied by them, per
// engine on real databases: SQLite row ids (a user column named "rowid" too) and WITHOUT ROWID
// keys, PostgreSQL tuples under a concurrent update, MariaDB rows without a key (duplicates,
// FLOAT, JSON).
#include <gtest/gtest.h>

#include "db/mysql/mysql_test_support.h"
#include "db/postgres/pg_test_support.h"
#include "db/postgres/table_access.h"
#include "db/script.h"
#include "db/sqlite/connection.h"
#include "db/table_ops.h"
#include "db/table_reads.h"
#include "support/labels.h"
#include "support/output.h"

namespace tavoln::db {
namespace {

using db::CellValue;

// Follows the loop of a table tab: first_page reads rows together with one identity per row,
// update() ties an identity to a new column value, apply_row_changes writes a batch of changes,
// and rows_of reads the result back with plain SQL. What differs by engine and table is the kind
// of identity: a row id, the primary key's columns, a tuple's system columns, or all the columns.
// Several tests alter the table between the read and the save, so that an identity no longer
// matches, and then check that the batch left nothing behind and that the transaction is in the
// state it should be in.
std::vector<db::Row> rows_of(const db::Connection& c, const std::string& sql) {
  auto r = db::run_script(c, sql, 0, 100000);
  EXPECT_TRUE(r) << (r ? "" : r.error());
  return r ? r->rows.to_rows() : std::vector<db::Row>{};
}

// Reads without a filter. A failed read is reported here and gives an empty page, so the test goes
// on; callers that index into `keys` need rows to be there.
db::TablePageRead first_page(const db::Connection& c, db::QualifiedName table,
                             std::optional<db::TableSort> sort = std::nullopt) {
  auto page = db::read_table_page(
      c, db::TablePageRequest{std::move(table), std::nullopt, std::move(sort), {}, 500});
  EXPECT_TRUE(page) << (page ? "" : page.error());
  return page ? std::move(*page) : db::TablePageRead{};
}

// Copies the identity, so the page stays usable for further changes in the same test.
db::RowUpdate update(const db::RowIdentity& row, std::string column, CellValue value) {
  return db::RowUpdate{row, {{std::move(column), std::move(value)}}};
}

class ReadTablePage : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    auto c =
        db::open_sqlite_file(test::fresh_temp_dir("read-table-page-" + name) / "t.db", true, false);
    ASSERT_TRUE(c) << c.error();
    conn_ = db::Connection{std::move(*c)};
  }
  // A failing ASSERT ends run() and not the test that called it.
  void run(const std::string& sql) { ASSERT_TRUE(db::execute_script(conn_, sql)); }
  // Not optional, unlike the connections to servers: SQLite needs nothing installed, so there is
  // no case where SetUp leaves without one.
  db::Connection conn_;
};

// The user's column hides SQLite's own name rowid, so the identity must use another alias. The
// data makes a mix-up visible: the second row has row id 2 but '1' in its rowid column, so a
// search for rowid = 2 would find nothing.
TEST_F(ReadTablePage, UserColumnNamedRowidIsEditedThroughFreeAlias) {
  run("CREATE TABLE t (rowid TEXT, v TEXT); INSERT INTO t VALUES ('7', 'a'), ('1', 'b')");
  db::TablePageRead p = first_page(conn_, {"", "t"});
  ASSERT_EQ(p.columns.size(), 2u);  // the identity column is taken out
  EXPECT_EQ(p.columns[0].name.view(), "rowid");
  ASSERT_EQ(p.keys.size(), 2u);
  const auto* id = std::get_if<db::RowIdIdentity>(&p.keys[1]);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->alias, "_rowid_");
  EXPECT_EQ(id->id, 2);
  auto done =
      db::apply_row_changes(conn_, {"", "t"}, {update(p.keys[1], "v", CellValue::text("B"))});
  ASSERT_TRUE(done) << done.error();
  // Ordering by rowid would sort by the user's text and put '1' before '7', swapping the two rows.
  auto rows = rows_of(conn_, "SELECT rowid, v FROM t ORDER BY _rowid_");
  EXPECT_EQ(rows[0][1], CellValue::text("a"));
  EXPECT_EQ(rows[1][1], CellValue::text("B"));
}

// Such a table has no row id at all. Both rows share b = 1, so only b and a together single one
// out: a delete by b alone would take both rows and leave a count of 0 instead of 1.
TEST_F(ReadTablePage, WithoutRowidTableIsNamedByItsKey) {
  run("CREATE TABLE w (a TEXT, b INT, v TEXT, PRIMARY KEY (b, a)) WITHOUT ROWID;"
      "INSERT INTO w VALUES ('x', 1, 'p'), ('y', 1, 'q')");
  db::TablePageRead p = first_page(conn_, {"", "w"});
  ASSERT_EQ(p.columns.size(), 3u);
  const auto* key = std::get_if<db::PrimaryKeyIdentity>(&p.keys[1]);
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(key->columns.size(), 2u);
  EXPECT_EQ(key->columns[0].first.view(), "b");  // key order, not column order
  EXPECT_EQ(key->columns[1].second, CellValue::text("y"));
  ASSERT_TRUE(db::apply_row_changes(conn_, {"", "w"}, {db::RowDelete{p.keys[1]}}));
  EXPECT_EQ(rows_of(conn_, "SELECT count(*) FROM w")[0][0], CellValue::integer(1));
}

// The first update succeeds inside the batch and must be taken back when the second finds no row.
// The message names the second change, counting from 1.
TEST_F(ReadTablePage, SecondFailingUpdateLeavesNothingSaved) {
  run("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t VALUES (1, 'a'), (2, 'b')");
  db::TablePageRead p = first_page(conn_, {"", "t"});
  // Deleted after the page was read, so p.keys[1] now names a row that is gone.
  run("DELETE FROM t WHERE id = 2");
  auto done = db::apply_row_changes(
      conn_, {"", "t"},
      {update(p.keys[0], "v", CellValue::text("A")), update(p.keys[1], "v", CellValue::text("B"))});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(),
            "Atualização 2: a linha não foi encontrada (talvez tenha sido alterada fora do "
            "Tavoln). Recarregue a tabela.");
  EXPECT_EQ(rows_of(conn_, "SELECT v FROM t WHERE id = 1")[0][0], CellValue::text("a"));
  // A transaction the batch opened for itself must be closed on failure too, or the user's next
  // statements would land in it.
  EXPECT_EQ(db::in_transaction(conn_).value(), db::TransactionState::None);
}

TEST_F(ReadTablePage, FailuresAreLabelledByKindAndOrdinal) {
  run("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL)");
  struct Case {
    std::vector<db::RowChange> changes;
    std::string starts;
  };
  // The first batch begins with a valid insert, and the blob, known only by its size, stops the
  // second. The count of 0 at the end therefore also proves that "ok" was undone. The delete has a
  // key identity with no columns, which names no row and must be refused before it could match
  // them all.
  const std::vector<Case> cases = {
      {{db::RowInsert{{{"v", CellValue::text("ok")}}}, db::RowInsert{{{"v", CellValue::blob(9)}}}},
       "Nova linha 2: Para trocar um BLOB"},
      {{db::RowInsert{{}}}, "Nova linha 1: "},  // DEFAULT VALUES breaks NOT NULL
      {{db::RowDelete{db::PrimaryKeyIdentity{}}}, "Exclusão 1: Esta tabela não tem chave primária"},
  };
  for (const auto& c : cases) {
    auto done = db::apply_row_changes(conn_, {"", "t"}, c.changes);
    ASSERT_FALSE(done) << c.starts;
    EXPECT_TRUE(done.error().starts_with(c.starts)) << done.error();
  }
  EXPECT_EQ(rows_of(conn_, "SELECT count(*) FROM t")[0][0], CellValue::integer(0));
}

// SQLite's failures on a table page reach the tab in Portuguese: a file whose view calls a
// function its schema may not use (made by someone else), a filter naming no column, a count
// under that filter.
TEST_F(ReadTablePage, SqliteFailuresAreSaidInPortuguese) {
  // Creating the view succeeds; SQLite refuses the function when the view is read, so the error
  // comes out of the page read.
  run("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
      "CREATE VIEW hostil AS SELECT fts3_tokenizer('simple') AS p");
  auto unsafe = db::read_table_page(conn_, {{"", "hostil"}, std::nullopt, std::nullopt, {}, 500});
  ASSERT_FALSE(unsafe);
  EXPECT_EQ(unsafe.error(),
            "Uso não permitido de fts3_tokenizer() vindo do esquema do arquivo (o esquema não é "
            "confiável)");
  auto column = db::read_table_page(conn_, {{"", "t"}, "nada = 1", std::nullopt, {}, 500});
  ASSERT_FALSE(column);
  EXPECT_EQ(column.error(), "A coluna \"nada\" não existe");
  auto count = db::count_table_rows(conn_, {"", "t"}, std::string("nada = 1"));
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error(), "A coluna \"nada\" não existe");
}

// When the user already has a transaction open, a batch must neither commit nor end it, whether it
// succeeds or fails.
TEST_F(ReadTablePage, ChangesInsideTheUsersTransactionLeaveItTheirs) {
  run("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t VALUES (1, 'a'), (2, 'b')");
  db::TablePageRead p = first_page(conn_, {"", "t"});
  run("BEGIN; INSERT INTO t VALUES (3, 'c')");
  auto done =
      db::apply_row_changes(conn_, {"", "t"}, {update(p.keys[0], "v", CellValue::text("A"))});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(db::in_transaction(conn_).value(), db::TransactionState::Open);
  // A failing batch undoes only its own part.
  run("DELETE FROM t WHERE id = 2");
  // Row 1 becomes X before row 2 turns out to be missing, so there is something to undo inside the
  // open transaction.
  EXPECT_FALSE(db::apply_row_changes(conn_, {"", "t"},
                                     {update(p.keys[0], "v", CellValue::text("X")),
                                      update(p.keys[1], "v", CellValue::text("B"))}));
  EXPECT_EQ(db::in_transaction(conn_).value(), db::TransactionState::Open);
  // The A is from the first batch and outlives the failed one, row 2 went with the user's DELETE,
  // and c is the user's INSERT.
  EXPECT_EQ(rows_of(conn_, "SELECT group_concat(v, ',') FROM (SELECT v FROM t ORDER BY id)")[0][0],
            CellValue::text("A,c"));
  // The saved batch belongs to the user's transaction, so their ROLLBACK takes it back as well,
  // and the DELETE with it.
  run("ROLLBACK");
  EXPECT_EQ(rows_of(conn_, "SELECT group_concat(v, ',') FROM (SELECT v FROM t ORDER BY id)")[0][0],
            CellValue::text("a,b"));
}

// The text is table oid, ctid and xmin joined by colons, and the numbers may carry one leading
// plus.
TEST(PgTupleIdentity, TupleTextAndOthers) {
  const auto tuple = db::pg_tuple_identity(CellValue::text("+16384:(0,12):+987"));
  const auto* t = std::get_if<db::PgSystemColumnsIdentity>(&tuple);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->table_oid, 16384);
  EXPECT_EQ(t->ctid.view(), "(0,12)");
  EXPECT_EQ(t->xmin, 987);
  // Whatever doesn't parse in full gives a key identity without columns, which names no row,
  // rather than a guess at a tuple. Refused are missing parts, a second sign, spaces at either
  // end, and numbers too large: 9223372036854775808 is one above the highest 64-bit value.
  for (const CellValue& bad : {CellValue::text("(0,1)"), CellValue::text("1:(0,1):x"),
                               CellValue::text("99999999999999999999:(0,1):1"), CellValue::null(),
                               CellValue::text("+-5:(0,1):1"), CellValue::text("-+5:(0,1):1"),
                               CellValue::text(" 5:(0,1):1"), CellValue::text("5:(0,1):1 "),
                               CellValue::text("9223372036854775808:(0,1):1"),
                               CellValue::text(":(0,1):1"), CellValue::text("5:(0,1):+-1")}) {
    const auto id = db::pg_tuple_identity(bad);
    ASSERT_TRUE(std::holds_alternative<db::PrimaryKeyIdentity>(id));
    EXPECT_TRUE(std::get<db::PrimaryKeyIdentity>(id).columns.empty());
  }
}

// The tests use schema_ where a call takes a plain name and q_ inside SQL text.
class ReadTablePagePg : public test::PgSchemaTest {
 protected:
  ReadTablePagePg() : PgSchemaTest("pf ") {}
};

TAVOLN_TEST_LABELS(ReadTablePagePg, pg);

// An UPDATE in PostgreSQL writes a new version of the row with another ctid and xmin. Row n = 2
// still exists, but the identity read before matches no version, so the other session's change is
// not overwritten. The sort by n fixes which key belongs to which row.
TEST_F(ReadTablePagePg, TupleChangedBySecondSessionIsNotFoundAndNothingSaved) {
  ASSERT_TRUE(db::execute_script(*conn_, "CREATE TABLE " + q_ +
                                             ".t (n int, v text);"
                                             "INSERT INTO " +
                                             q_ + ".t VALUES (1, 'a'), (2, 'b')"));
  db::TablePageRead p = first_page(*conn_, {schema_, "t"}, db::TableSort{"n", false});
  ASSERT_EQ(p.columns.size(), 2u);
  ASSERT_TRUE(std::holds_alternative<db::PgSystemColumnsIdentity>(p.keys[1]));
  db::Connection other = test::open_pg();
  ASSERT_TRUE(db::execute_script(other, "UPDATE " + q_ + ".t SET v = 'z' WHERE n = 2"));
  auto done = db::apply_row_changes(
      *conn_, {schema_, "t"},
      {update(p.keys[0], "v", CellValue::text("A")), update(p.keys[1], "v", CellValue::text("B"))});
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().starts_with("Atualização 2: a linha não foi encontrada"))
      << done.error();
  // The first update was undone, and the z of the other session stands.
  auto rows = rows_of(*conn_, "SELECT v FROM " + q_ + ".t ORDER BY n");
  EXPECT_EQ(rows[0][0], CellValue::text("a"));
  EXPECT_EQ(rows[1][0], CellValue::text("z"));
}

// A view has no ctid or xmin, and selecting them from one is an error, so the read must leave them
// out. There is still one key per row, to keep `keys` in step with `rows`.
TEST_F(ReadTablePagePg, ViewsAreReadWithoutATupleIdentity) {
  ASSERT_TRUE(db::execute_script(*conn_, "CREATE TABLE " + q_ +
                                             ".t (n int, v text);"
                                             "INSERT INTO " +
                                             q_ +
                                             ".t VALUES (1, 'a'), (2, 'b');"
                                             "CREATE VIEW " +
                                             q_ + ".vw AS SELECT n, v FROM " + q_ + ".t"));
  db::TablePageRead p = first_page(*conn_, {schema_, "vw"}, db::TableSort{"n", false});
  EXPECT_TRUE(p.structure.is_view);
  ASSERT_EQ(p.columns.size(), 2u);
  EXPECT_EQ(p.columns[0].name.view(), "n");
  ASSERT_EQ(p.rows.size(), 2u);
  EXPECT_EQ(p.rows[1][1], CellValue::text("b"));
  ASSERT_EQ(p.keys.size(), 2u);
  for (const db::RowIdentity& key : p.keys) {
    EXPECT_TRUE(std::holds_alternative<db::PrimaryKeyIdentity>(key));
  }
}

// The dot belongs to the name: a.b is one table in schema_ and not table b in a schema a.
TEST_F(ReadTablePagePg, DottedNameIsOneResolvedRelationForReadsAndWrites) {
  // A same-named table earlier on the search path must never receive the save.
  const std::string decoy = "\"" + schema_ + "_decoy\"";
  // The decoy lies outside the test's own schema, hence the DROP before it is made and again at
  // the end. The search path names the decoy's schema and not schema_, so a name that lost its
  // schema would reach the decoy, whose id 1 would match the update.
  ASSERT_TRUE(db::execute_script(*conn_, "DROP SCHEMA IF EXISTS " + decoy +
                                             " CASCADE; CREATE SCHEMA " + decoy + ";" +
                                             "CREATE TABLE " + decoy +
                                             ".\"a.b\" (id int PRIMARY KEY, v text);"
                                             "INSERT INTO " +
                                             decoy +
                                             ".\"a.b\" VALUES (1, 'decoy');"
                                             "CREATE TABLE " +
                                             q_ +
                                             ".\"a.b\" (id int PRIMARY KEY, v text);"
                                             "INSERT INTO " +
                                             q_ +
                                             ".\"a.b\" VALUES (1, 'mine');"
                                             "SET search_path = " +
                                             decoy + ", public"));
  db::TablePageRead p = first_page(*conn_, {schema_, "a.b"});
  ASSERT_EQ(p.rows.size(), 1u);
  EXPECT_EQ(p.rows[0][1], CellValue::text("mine"));
  ASSERT_TRUE(db::apply_row_changes(*conn_, {schema_, "a.b"},
                                    {update(p.keys[0], "v", CellValue::text("saved"))}));
  EXPECT_EQ(rows_of(*conn_, "SELECT v FROM " + q_ + ".\"a.b\"")[0][0], CellValue::text("saved"));
  EXPECT_EQ(rows_of(*conn_, "SELECT v FROM " + decoy + ".\"a.b\"")[0][0], CellValue::text("decoy"));
  (void)db::execute_script(*conn_, "DROP SCHEMA " + decoy + " CASCADE");
}

class ReadTablePageMysql : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_MYSQL();
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The test's name is cut to 24 characters to keep the database name short, as MariaDB allows
    // 64. Tests whose names agree that far would ask for the same name.
    db_ = test::suite_database(("pf_" + name.substr(0, 24)).c_str());
    auto c = test::open_mysql_db(db_, true);
    ASSERT_TRUE(c) << c.error();
    conn_ = std::move(*c);
  }
  void TearDown() override {
    // db_ is empty if SetUp stopped before choosing a name, and then there is nothing to drop.
    if (!db_.empty()) test::drop_mysql_db(db_);
  }
  void run(const std::string& sql) { ASSERT_TRUE(db::execute_script(*conn_, sql)) << sql; }
  std::string db_;
  std::optional<db::Connection> conn_;
};

TAVOLN_TEST_LABELS(ReadTablePageMysql, mysql);

// Without a key the row is found by all its column values, and here both rows match. One of them
// must change and the other stay, whichever it is. FLOAT makes the match harder: a stored 0.1 has
// single precision and doesn't equal the literal 0.1.
TEST_F(ReadTablePageMysql, KeylessDuplicatesFloatAndJsonChangeOneRow) {
  run("CREATE TABLE k (f FLOAT, j JSON, v TEXT);"
      "INSERT INTO k VALUES (0.1, '{\"a\": 1}', 'x'), (0.1, '{\"a\": 1}', 'x')");
  db::TablePageRead p = first_page(*conn_, {"", "k"});
  ASSERT_EQ(p.keys.size(), 2u);
  const auto* all = std::get_if<db::AllColumnsIdentity>(&p.keys[0]);
  ASSERT_NE(all, nullptr);
  ASSERT_EQ(all->columns.size(), 3u);
  // MariaDB has no JSON type to cast to: its JSON is compared as text.
  for (const auto& e : all->columns) EXPECT_FALSE(e.json) << e.column.view();
  auto done =
      db::apply_row_changes(*conn_, {"", "k"}, {update(p.keys[0], "v", CellValue::text("y"))});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(*done, 1u);
  auto rows = rows_of(*conn_, "SELECT v FROM k ORDER BY v");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], CellValue::text("x"));
  EXPECT_EQ(rows[1][0], CellValue::text("y"));
}

// With no key, the BLOB would be part of the comparison, but the page holds its size and not its
// bytes. The row can't be told apart, so the change is refused instead of being matched on the
// other columns.
TEST_F(ReadTablePageMysql, KeylessRowWithUnloadedBlobIsRefused) {
  run("CREATE TABLE b (data BLOB, v TEXT); INSERT INTO b VALUES (X'00FF', 'a')");
  db::TablePageRead p = first_page(*conn_, {"", "b"});
  ASSERT_EQ(p.rows.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<db::BlobValue>(p.rows[0][0].v));  // shown by its size
  auto done =
      db::apply_row_changes(*conn_, {"", "b"}, {update(p.keys[0], "v", CellValue::text("b"))});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), std::string("Atualização 1: ") + db::kNoKeyBinaryRow);
}

// By default the server counts changed rows, which is 0 when the new value equals the old. That
// must not be taken for a missing row, so the result has to be 1.
TEST_F(ReadTablePageMysql, UnchangedValueUpdateFindsItsRow) {
  run("CREATE TABLE t (id INT PRIMARY KEY, v TEXT); INSERT INTO t VALUES (1, 'same')");
  db::TablePageRead p = first_page(*conn_, {"", "t"});
  auto done =
      db::apply_row_changes(*conn_, {"", "t"}, {update(p.keys[0], "v", CellValue::text("same"))});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(*done, 1u);
}

TEST_F(ReadTablePageMysql, SecondFailingUpdateRollsBackTheFirst) {
  run("CREATE TABLE t (id INT PRIMARY KEY, v TEXT); INSERT INTO t VALUES (1, 'a'), (2, 'b')");
  db::TablePageRead p = first_page(*conn_, {"", "t"});
  // Makes the second identity stale after the read, so the batch fails halfway with the first
  // update already applied.
  run("DELETE FROM t WHERE id = 2");
  auto done = db::apply_row_changes(
      *conn_, {"", "t"},
      {update(p.keys[0], "v", CellValue::text("A")), update(p.keys[1], "v", CellValue::text("B"))});
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().starts_with("Atualização 2: a linha não foi encontrada"))
      << done.error();
  EXPECT_EQ(rows_of(*conn_, "SELECT v FROM t WHERE id = 1")[0][0], CellValue::text("a"));
}

}  // namespace
}  // namespace tavoln::db
