// Row edit statements, and edits found by ctid/xmin or by key on a real PostgreSQL table.
#include "db/sql/row_edits.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include "db/postgres/pg_test_support.h"
#include "db/postgres/util.h"
#include "db/script.h"
#include "db/sql/quoting.h"
#include "db/table_reads.h"
#include "support/labels.h"

namespace tavoln::db {
namespace {

// Lets the tests write key columns as a braced list; the vector is taken by value and moved into
// the identity.
PrimaryKeyIdentity pk(std::vector<std::pair<SharedText, CellValue>> cols) {
  return {std::move(cols)};
}

TEST(EditsToSql, PlaceholdersLiteralsAndRefusals) {
  // The second member selects the output: false collects values in params and writes placeholders,
  // true writes the values into the SQL as literals.
  StatementArgs s{DbKind::Sqlite, false, {}};
  EXPECT_EQ(edits_to_sql(s, "\"t\"",
                         RowUpdate{RowIdIdentity{7},
                                   {{"a", CellValue::integer(1)}, {"b\"c", CellValue::null()}}})
                .value(),
            "UPDATE \"t\" SET \"a\" = ?1, \"b\"\"c\" = ?2 WHERE rowid = ?3");
  // Two assigned values and the rowid. The NULL for b"c is bound like any other value, so it takes
  // a parameter too.
  EXPECT_EQ(s.params.size(), 3u);
  // Parameters are numbered in the order they appear: the SET value is $1, and the three system
  // columns follow as $2 to $4.
  StatementArgs p{DbKind::Postgres, false, {}};
  EXPECT_EQ(edits_to_sql(p, "\"s\".\"t\"",
                         RowUpdate{PgSystemColumnsIdentity{"(0,1)", 16384, 735},
                                   {{"a", CellValue::text("x")}}})
                .value(),
            "UPDATE \"s\".\"t\" SET \"a\" = $1 WHERE tableoid = $2 AND ctid = $3 AND xmin = $4");
  // In literal mode the table oid is a bare number, but xmin is written as a quoted string
  // although the identity holds the number 735.
  StatementArgs pl{DbKind::Postgres, true, {}};
  EXPECT_EQ(edits_to_sql(pl, "t", RowDelete{PgSystemColumnsIdentity{"(0,1)", 16384, 735}}).value(),
            "DELETE FROM t WHERE tableoid = 16384 AND ctid = '(0,1)' AND xmin = '735'");
  // With all columns as identity, <=> is used because plain = is never true for NULL in MySQL. The
  // third member of a column marks JSON, whose parameter must be cast before comparing. LIMIT 1
  // keeps the delete to a single row when several rows hold the same values.
  StatementArgs m{DbKind::Mysql, false, {}};
  EXPECT_EQ(edits_to_sql(m, "`t`",
                         RowDelete{AllColumnsIdentity{{{"a`b", CellValue::integer(1), false},
                                                       {"j", CellValue::text("{}"), true}}}})
                .value(),
            "DELETE FROM `t` WHERE `a``b` <=> ? AND `j` <=> CAST(? AS JSON) LIMIT 1");
  // A NULL key value becomes IS NULL, since "k" = NULL would match no row.
  StatementArgs sq{DbKind::Sqlite, true, {}};
  EXPECT_EQ(edits_to_sql(sq, "t", RowDelete{pk({{"k", CellValue::null()}})}).value(),
            "DELETE FROM t WHERE \"k\" IS NULL");
  // An insert without columns has its own form per dialect: empty lists for MySQL, DEFAULT VALUES
  // for PostgreSQL.
  StatementArgs ins{DbKind::Mysql, false, {}};
  EXPECT_EQ(edits_to_sql(ins, "`t`", RowInsert{}).value(), "INSERT INTO `t` () VALUES ()");
  StatementArgs ins2{DbKind::Postgres, false, {}};
  EXPECT_EQ(edits_to_sql(ins2, "t", RowInsert{}).value(), "INSERT INTO t DEFAULT VALUES");
  // ins2 is reused on purpose: the empty insert bound nothing, so numbering still starts at $1.
  EXPECT_EQ(edits_to_sql(ins2, "t",
                         RowInsert{{{"a", CellValue::integer(1)}, {"b", CellValue::integer(2)}}})
                .value(),
            "INSERT INTO t (\"a\", \"b\") VALUES ($1, $2)");

  // One row identity that the dialect cannot turn into a WHERE clause, with the exact message
  // expected.
  struct Refusal {
    DbKind dialect;
    RowIdentity row;
    const char* msg;
  };
  // An identity is refused when it belongs to another dialect, such as a rowid under PostgreSQL,
  // and when it names no columns, since a WHERE clause without conditions would hit the whole
  // table. The last case has a usable column "a" followed by a blob known only by its size, which
  // cannot be compared, so it gets its own message.
  const Refusal refusals[] = {
      {DbKind::Sqlite, AllColumnsIdentity{{{"a", CellValue::integer(1), false}}}, kNoKeyForRow},
      {DbKind::Postgres, RowIdIdentity{1}, kNoKeyForRow},
      {DbKind::Sqlite, PgSystemColumnsIdentity{"(0,1)", 1, 1}, kNoKeyForRow},
      {DbKind::Mysql, PrimaryKeyIdentity{}, kNoKeyForRow},
      {DbKind::Mysql,
       AllColumnsIdentity{{{"a", CellValue::integer(1), false}, {"b", CellValue::blob(3), false}}},
       kNoKeyBinaryRow},
  };
  for (const Refusal& r : refusals) {
    StatementArgs a{r.dialect, false, {}};
    auto sql = edits_to_sql(a, "t", RowDelete{r.row});
    ASSERT_FALSE(sql);
    EXPECT_EQ(sql.error(), r.msg);
    // A refusal must leave no parameters behind, even when an earlier column, like "a" in the last
    // case, could have been bound.
    EXPECT_TRUE(a.params.empty());
  }
}

// Gives each test two fresh tables, one with a primary key and one without, and two sessions so
// that a test can change rows behind the back of the first.
class RowEditsPg : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_PG();
    conn_ = test::open_pg();
    other_ = test::open_pg();
    // The test name keeps table names apart between tests. It is cut to 30 characters so that
    // prefix and suffix stay below PostgreSQL's 63-byte limit, beyond which the server would
    // truncate the name.
    const std::string sfx =
        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).substr(0, 30);
    // The double quote and the space make the name unusable unless it is quoted properly. The
    // prefix is six characters long, and the server text test strips it with substr(6), so the two
    // must change together.
    keyed_ = "Ed\"it " + sfx;
    nokey_ = "ed_nokey " + sfx;
    kq_ = quote_ident(DbKind::Postgres, keyed_);
    nq_ = quote_ident(DbKind::Postgres, nokey_);
    // Dropping first clears tables left by an interrupted run. The keyed table has a filled row
    // and a row of NULLs; the keyless one holds two rows with equal values, which only system
    // columns can tell apart.
    ASSERT_TRUE(
        execute_script(*conn_, "DROP TABLE IF EXISTS " + kq_ + "; CREATE TABLE " + kq_ +
                                   " (k int PRIMARY KEY, v text, b bytea, n numeric);"
                                   "DROP TABLE IF EXISTS " +
                                   nq_ + "; CREATE TABLE " + nq_ +
                                   " (v text, n int);"
                                   "INSERT INTO " +
                                   kq_ +
                                   " VALUES (1, 'um', '\\x0001', 2.50), (2, NULL, NULL, NULL);"
                                   "INSERT INTO " +
                                   nq_ + " VALUES ('a', 1), ('a', 1)"));
  }
  void TearDown() override {
    // conn_ stays empty when SetUp ends before connecting, and TearDown still runs then.
    if (conn_) (void)execute_script(*conn_, "DROP TABLE IF EXISTS " + kq_ + ", " + nq_);
  }
  // keyed_ and nokey_ are the raw names that the fetch functions take; kq_ and nq_ are the quoted
  // forms for pasting into SQL.
  std::string keyed_, nokey_, kq_, nq_;
  // Runs a built statement with its parameters the way the table view does.
  std::uint64_t run(const std::string& sql, const StatementArgs& args) {
    // Held until the function returns, so the connection stays locked while the result is read.
    auto lock = lock_pg_client(conn_->postgres());
    EXPECT_TRUE(lock);
    // Owns the parameter texts for the whole call, since libpq only gets pointers to them.
    std::vector<std::optional<std::string>> texts;
    for (const CellValue& v : args.params) texts.push_back(pg_param_from_edit(v).value());
    // Filled in a second loop, once texts has stopped growing: a reallocation would move the
    // strings and could leave earlier c_str() pointers dangling. A null pointer is how libpq is
    // told that a parameter is SQL NULL.
    std::vector<const char*> values;
    for (const auto& t : texts) values.push_back(t ? t->c_str() : nullptr);
    // Without a type array the server infers each parameter's type from its place in the
    // statement. Lengths and formats may be null because all values are zero-terminated text.
    PgResult r(PQexecParams(lock->conn(), sql.c_str(), static_cast<int>(values.size()), nullptr,
                            values.data(), nullptr, nullptr, 0));
    EXPECT_TRUE(pg_result_ok(r.get())) << PQresultErrorMessage(r.get());
    // libpq reports the affected row count as text; an empty string, given when there is no count,
    // converts to 0.
    return std::strtoull(PQcmdTuples(r.get()), nullptr, 10);
  }
  // Reads one row with "ctid" requested as its identity, which arrives as a single text in the
  // first column.
  PgSystemColumnsIdentity identity_of_first(const std::string& table) {
    auto p = fetch_table_page(*conn_, {"", table}, std::nullopt, std::nullopt, std::string("ctid"),
                              1, {});
    EXPECT_TRUE(p) << (p ? "" : p.error());
    std::string id = value_to_string(p->rows.rows[0][0]);  // oid:(b,o):xmin
    // Splitting at the first and last colon leaves the ctid in the middle. For "16384:(0,1):735" a
    // is 5 and b is 11, so substr(6, 5) gives "(0,1)", with 16384 before it and 735 after it.
    std::size_t a = id.find(':'), b = id.rfind(':');
    return PgSystemColumnsIdentity{SharedText(id.substr(a + 1, b - a - 1)),
                                   std::stoll(id.substr(0, a)), std::stoll(id.substr(b + 1))};
  }
  // Optional because they are opened in SetUp, not when the fixture is constructed.
  std::optional<Connection> conn_, other_;
};

TAVOLN_TEST_LABELS(RowEditsPg, pg);

TEST_F(RowEditsPg, EditByCtidAndXminChangesOneOfTwoIdenticalRows) {
  // Both rows are ('a', 1), so a match on values would hit two rows; the ctid narrows it to one.
  PgSystemColumnsIdentity id = identity_of_first(nokey_);
  StatementArgs args{DbKind::Postgres, false, {}};
  auto sql = edits_to_sql(args, nq_, RowUpdate{id, {{"n", CellValue::integer(5)}}});
  ASSERT_TRUE(sql) << sql.error();
  EXPECT_EQ(run(*sql, args), 1u);
  // Counts in the table itself, so the check does not rest only on the row count reported by the
  // update.
  EXPECT_EQ(run_script(*conn_, "SELECT count(*) FROM " + nq_ + " WHERE n = 5", 0, 1)->rows[0][0],
            CellValue::integer(1));
}

TEST_F(RowEditsPg, ConcurrentUpdateMakesTheEditMissInsteadOfHittingAnotherRow) {
  PgSystemColumnsIdentity id = identity_of_first(nokey_);
  // PostgreSQL never updates in place: both rows get new versions with another ctid and xmin, so
  // the identity read above is stale.
  ASSERT_TRUE(execute_script(*other_, "UPDATE " + nq_ + " SET v = 'b'"));  // new row versions
  StatementArgs args{DbKind::Postgres, false, {}};
  auto sql = edits_to_sql(args, nq_, RowDelete{id});
  EXPECT_EQ(run(*sql, args), 0u);
  // Both rows survive: the delete with the stale identity removed nothing, not even a neighbour.
  EXPECT_EQ(run_script(*conn_, "SELECT count(*) FROM " + nq_, 0, 1)->rows[0][0],
            CellValue::integer(2));
  // By key: a key changed by another session is not found either.
  ASSERT_TRUE(execute_script(*other_, "UPDATE " + kq_ + " SET k = 10 WHERE k = 1"));
  StatementArgs kargs{DbKind::Postgres, false, {}};
  auto ksql = edits_to_sql(
      kargs, kq_, RowUpdate{pk({{"k", CellValue::integer(1)}}), {{"v", CellValue::text("x")}}});
  EXPECT_EQ(run(*ksql, kargs), 0u);
}

TEST_F(RowEditsPg, FetchCellBytesWritesTheValueItself) {
  const std::string t = keyed_;
  // The result has two layers: the outer one is success or error, the inner optional is empty for
  // SQL NULL. Hence the double dereference below.
  auto bytes = fetch_cell_bytes(*conn_, {"", t}, pk({{"k", CellValue::integer(1)}}), "b");
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(**bytes, (std::vector<std::uint8_t>{0x00, 0x01}));
  // A numeric comes back as its text with the scale kept, so 2.50 does not shrink to 2.5.
  auto num = fetch_cell_bytes(*conn_, {"", t}, pk({{"k", CellValue::integer(1)}}), "n");
  EXPECT_EQ(std::string(num.value()->begin(), num.value()->end()), "2.50");
  // A NULL cell is a success without a value, unlike the missing row below, which is an error.
  auto null = fetch_cell_bytes(*conn_, {"", t}, pk({{"k", CellValue::integer(2)}}), "v");
  ASSERT_TRUE(null);
  EXPECT_FALSE(null->has_value());
  auto gone = fetch_cell_bytes(*conn_, {"", t}, pk({{"k", CellValue::integer(99)}}), "v");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), kRowGone);
}

TEST_F(RowEditsPg, FetchCellBytesRefusesWhenMoreThanOneRowMatches) {
  // The keyless table holds two identical rows: their values name both.
  auto both = fetch_cell_bytes(*conn_, {"", nokey_}, pk({{"v", CellValue::text("a")}}), "n");
  // The message prints what was read if the call wrongly succeeds, with NULL for an empty inner
  // value.
  ASSERT_FALSE(both) << "read "
                     << (both && *both ? std::string((*both)->begin(), (*both)->end()) : "NULL");
  // Two matches must not be reported as a vanished row; the error has to be a different, non-empty
  // one.
  EXPECT_NE(both.error(), kRowGone);
  EXPECT_FALSE(both.error().empty());
  // Picks a single row by its lowest ctid, since no column value could. Afterwards the rows are
  // ('a', 2) and ('a', 1).
  ASSERT_TRUE(execute_script(
      *conn_, "UPDATE " + nq_ + " SET n = 2 WHERE ctid = (SELECT min(ctid) FROM " + nq_ + ")"));
  // The same kind of lookup succeeds once the given columns match exactly one row, even though the
  // table has no key.
  auto one = fetch_cell_bytes(*conn_, {"", nokey_},
                              pk({{"v", CellValue::text("a")}, {"n", CellValue::integer(2)}}), "n");
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(std::string(one.value()->begin(), one.value()->end()), "2");
}

TEST_F(RowEditsPg, ValuesShownAsServerTextWriteBackAndSaveAsThatText) {
  // A key, a geometric and a text search column: types the binary decoders do not read.
  const std::string t = "ed_server_text " + keyed_.substr(6);
  // This table is not one that TearDown drops, so the test drops it itself, both before creating
  // it and at the end.
  const std::string q = quote_ident(DbKind::Postgres, t);
  ASSERT_TRUE(execute_script(*conn_, "DROP TABLE IF EXISTS " + q + "; CREATE TABLE " + q +
                                         " (k pg_lsn PRIMARY KEY, b box, v tsvector);"
                                         "INSERT INTO " +
                                         q + " VALUES ('1/0', '(1,1),(0,0)', 'a b')"));
  auto page = fetch_table_page(*conn_, {"", t}, std::nullopt, std::nullopt, std::nullopt, 10, {});
  ASSERT_TRUE(page) << page.error();
  // Refers into page, which must stay alive while row is used below.
  const Row& row = page->rows.rows.at(0);
  EXPECT_EQ(row[0], CellValue::text("1/0"));
  EXPECT_EQ(row[1], CellValue::text("(1,1),(0,0)"));
  // The server normalises the inserted 'a b' into its own tsvector form with quoted words, and
  // that form is what must be written back.
  EXPECT_EQ(row[2], CellValue::text("'a' 'b'"));
  StatementArgs args{DbKind::Postgres, false, {}};
  // The key and v are passed exactly as they were read, so the update works only if the server
  // accepts its own text again. Only b gets a new value.
  auto sql = edits_to_sql(
      args, q,
      RowUpdate{pk({{"k", row[0]}}), {{"b", CellValue::text("(2,2),(0,0)")}, {"v", row[2]}}});
  ASSERT_TRUE(sql) << sql.error();
  EXPECT_EQ(run(*sql, args), 1u);
  // The casts to text make this check independent of how box and tsvector columns are decoded.
  auto back = run_script(*conn_, "SELECT b::text, v::text FROM " + q, 0, 10);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->rows[0][0], CellValue::text("(2,2),(0,0)"));
  EXPECT_EQ(back->rows[0][1], CellValue::text("'a' 'b'"));
  // The key shown as text also has to locate the row when a single cell is saved.
  auto saved = fetch_cell_bytes(*conn_, {"", t}, pk({{"k", row[0]}}), "v");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(std::string(saved.value()->begin(), saved.value()->end()), "'a' 'b'");
  (void)execute_script(*conn_, "DROP TABLE IF EXISTS " + q);
}

}  // namespace
}  // namespace tavoln::db
