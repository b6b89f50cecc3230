// PostgreSQL's own table reading (ctid identity, types read as text, its messages) and
// SQLite's row-id export, with names that would break any SQL built by pasting them; the
// contract all engines share is in tests/db/engine_contract_test.cpp.
#include "db/table_reads.h"

#include <gtest/gtest.h>

#include "db/postgres/pg_test_support.h"
#include "db/postgres/runner.h"
#include "db/script.h"
#include "db/sql/quoting.h"
#include "db/sqlite/connection.h"
#include "support/labels.h"
#include "support/sqlite_file.h"

namespace tavoln::db {
namespace {

// Schema and table names with quotes, dots, upper case, spaces, ";", newline and backquote.
// Each test has its own schema (tests run in parallel on one database).
const std::string kTable = "Tab.ela; `z`\nq";

// Collects one column of a page as integers. A NULL or text cell makes std::get throw, which fails
// the test. When an identity column is requested it takes index 0, so the table's own columns move
// up by one.
std::vector<std::int64_t> ids(const TablePage& p, std::size_t col = 0) {
  std::vector<std::int64_t> out;
  for (const Row& r : p.rows.rows) out.push_back(std::get<std::int64_t>(r[col].v));
  return out;
}

// Each test starts with a keyed table of 10 rows and a keyless one, nopk, of 7. Both live in a
// schema that SetUp recreates and TearDown drops with everything in it.
class TableReadsPg : public ::testing::Test {
 protected:
  void SetUp() override {
    TAVOLN_REQUIRE_PG();
    conn_ = test::open_pg();
    // The running test's name makes the schema unique. PostgreSQL cuts identifiers at 63 bytes by
    // default, so test names must stay short enough: the longest here has 49 characters, which
    // with the 8 of the prefix makes 57.
    kSchema =
        std::string("Esq \"x\" ") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    kRel = {kSchema, kTable};
    const std::string s = quote_ident(DbKind::Postgres, kSchema);
    const std::string t = s + "." + quote_ident(DbKind::Postgres, kTable);
    // Values follow from i, so they can be predicted: i = 1 gives 'b' (97 + 1) and opt 'o', while
    // an even i gives a NULL opt. The initial DROP clears what an interrupted run may have left.
    ASSERT_TRUE(execute_script(
        *conn_,
        "DROP SCHEMA IF EXISTS " + s + " CASCADE; CREATE SCHEMA " + s +
            ";"
            "CREATE TABLE " +
            t +
            " (\"I d\" int PRIMARY KEY, "
            "\"No\"\"me\" text NOT NULL, opt text, f float8, g tsvector, b bytea);"
            "INSERT INTO " +
            t +
            " SELECT i, chr(97 + i % 3), "
            "CASE WHEN i % 2 = 0 THEN NULL ELSE 'o' END, i / 3.0, 'a b', '\\x00ff' FROM generate_series(1, 10) i;"
            "CREATE TABLE " +
            s + ".nopk (v int); INSERT INTO " + s + ".nopk SELECT generate_series(1, 7)"));
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when SetUp stopped early, so conn_ may still be empty here.
    if (conn_)
      (void)execute_script(
          *conn_, "DROP SCHEMA IF EXISTS " + quote_ident(DbKind::Postgres, kSchema) + " CASCADE");
  }
  std::string kSchema;
  QualifiedName kRel;
  // Returns a value, so it cannot use ASSERT: a failed read is recorded as a test failure and the
  // caller receives an empty page.
  TablePage page(const QualifiedName& table, std::optional<TableSort> sort, std::uint64_t size,
                 const KeysetCursor& cursor, std::optional<std::string> filter = std::nullopt,
                 std::optional<std::string> identity = std::nullopt) {
    auto p = fetch_table_page(*conn_, table, filter, sort, identity, size, cursor);
    EXPECT_TRUE(p) << (p ? "" : p.error());
    return p ? *p : TablePage{};
  }
  std::optional<Connection> conn_;
};

TAVOLN_TEST_LABELS(TableReadsPg, pg);

TEST_F(TableReadsPg, UnsupportedTypesArriveAsTextAndIdentityComesFirst) {
  TablePage p = page(kRel, std::nullopt, 2, {}, std::nullopt, std::string("ctid"));
  // Seven is the ctid identity plus the table's six columns. That shifts g from index 4 to 5 and b
  // from 5 to 6.
  ASSERT_EQ(p.rows.columns.size(), 7u);
  EXPECT_EQ(p.rows.columns[0].name.str(), "ctid");
  EXPECT_EQ(p.rows.columns[5].name.str(), "g");
  // This is PostgreSQL's own text for the tsvector made from 'a b': each lexeme in single quotes.
  EXPECT_EQ(p.rows.rows[0][5], CellValue::text("'a' 'b'"));
  const std::string ident = value_to_string(p.rows.rows[0][0]);
  // The first row inserted sits in block 0 at position 1, hence (0,1). Only this part of the
  // identity text is compared, and the text around it is left open.
  EXPECT_NE(ident.find(":(0,1):"), std::string::npos) << ident;
  // The bytea value \x00ff is two bytes long, and its zero byte must not cut it short.
  EXPECT_EQ(p.rows.rows[0][6], CellValue::blob(2));
}

TEST_F(TableReadsPg, TableWithoutKeyOrdersByCtidAndPagesByOffset) {
  const QualifiedName nopk{kSchema, "nopk"};
  // Without a key there is no value to resume from, so next stays empty even though four more rows
  // follow.
  TablePage p1 = page(nopk, std::nullopt, 3, {});
  EXPECT_EQ(ids(p1), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_FALSE(p1.next);
  // Offset 6 skips two pages of three and leaves only the seventh row. The key value 1 in the
  // cursor must have no influence, since the table has no key to compare it with.
  TablePage p3 =
      page(nopk, std::nullopt, 3, KeysetCursor{std::vector<CellValue>{CellValue::integer(1)}, 6});
  EXPECT_EQ(ids(p3), (std::vector<std::int64_t>{7}));
}

// Paging, filters and export are in the engine contract; these messages are PostgreSQL's.
TEST_F(TableReadsPg, MissingRelationsAreNamedWithTheirSchema) {
  // No schema was given, yet the message names public, which tells the user where the table was
  // looked for.
  auto gone = count_table_rows(*conn_, {"", "nao_existe"}, std::nullopt);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "A tabela ou view \"public.nao_existe\" não existe");
  // Here the dot belongs to the table name: schema x, table y.z. The export has its own wording
  // for a missing relation, different from the count's.
  auto export_gone =
      export_table_rows(*conn_, {"x", "y.z"}, std::nullopt, 2,
                        [](const ExportBatch&) { return std::expected<void, std::string>{}; });
  EXPECT_EQ(export_gone.error(), "\"x.y.z\" não existe mais no banco");
}

TEST_F(TableReadsPg, ExportWritesUnsupportedTypesAsText) {
  std::size_t rows = 0;
  auto r = export_table_rows(*conn_, kRel, std::nullopt, 3, [&](const ExportBatch& b) {
    for (const auto& row : b.rows) {
      ++rows;
      // No identity column is requested in this export, so g keeps index 4, unlike in the page
      // test. std::get throws if the value arrives as anything but text.
      EXPECT_EQ(std::get<ExportText>(row[4]).text, "'a' 'b'");
    }
    return std::expected<void, std::string>{};
  });
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(rows, 10u);
}

// The rows come from one statement the server streams in key order, not a fetch per batch:
// while the batches arrive, the session's running statement is that statement's COPY.
TEST_F(TableReadsPg, ExportStreamsTheOrderedTableAsOneCopy) {
  // The server process id identifies this session in pg_stat_activity, so that another connection
  // can see what it is running.
  auto pid = run_script(*conn_, "SELECT pg_backend_pid()", 0, 1);
  ASSERT_TRUE(pid) << pid.error();
  const std::string session = value_to_string(pid->rows.at(0).at(0));
  // A second connection is needed because the exporting one is still busy with its COPY while the
  // callback runs.
  Connection watcher = test::open_pg();
  std::vector<std::string> running;
  std::vector<std::int64_t> order;
  auto r = export_table_rows(*conn_, kRel, std::nullopt, 3, [&](const ExportBatch& b) {
    for (const auto& row : b.rows) order.push_back(std::get<std::int64_t>(row[0]));
    auto seen =
        run_script(watcher, "SELECT query FROM pg_stat_activity WHERE pid = " + session, 0, 1);
    // A failed or empty lookup adds nothing here, and the size check after the export then reveals
    // it.
    if (seen && !seen->rows.empty()) running.push_back(value_to_string(seen->rows[0][0]));
    return std::expected<void, std::string>{};
  });
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(order, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  ASSERT_EQ(running.size(), 4u);  // 3 + 3 + 3 + 1
  // Each batch has to see the ordered COPY as the running statement. If batches were fetched by
  // separate queries, those would show up here instead.
  for (const std::string& q : running) {
    EXPECT_NE(q.find("COPY (SELECT"), std::string::npos) << q;
    EXPECT_NE(q.find("ORDER BY"), std::string::npos) << q;
  }
}

TEST(TableExportSqlite, WithAndWithoutRowIdNoRowSkippedOrRepeated) {
  test::SqliteFile file("export-sqlite");
  ASSERT_TRUE(
      file.run("CREATE TABLE \"a\"\"b\" (v INTEGER, t TEXT, x BLOB);"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
               "INSERT INTO \"a\"\"b\" SELECT i, 'r' || i, x'01' FROM n;"
               "CREATE TABLE w (k TEXT PRIMARY KEY, v INTEGER) WITHOUT ROWID;"
               "INSERT INTO w VALUES ('c', 3), ('a', 1), ('b', 2), ('d', 4), ('e', 5);"));
  auto opened = file.open();
  ASSERT_TRUE(opened) << opened.error();
  const Connection& c = *opened;
  std::vector<std::int64_t> seen;
  int calls = 0;
  auto r =
      export_table_rows(c, {"", "a\"b"}, std::string("rowid"), 1000, [&](const ExportBatch& b) {
        ++calls;
        // Table a"b has the columns v, t and x. The rowid is passed in to drive the reading, and
        // must not appear as a fourth column.
        EXPECT_EQ(b.columns.size(), 3u);  // the alias is never exported
        for (const auto& row : b.rows) seen.push_back(std::get<std::int64_t>(row[0]));
        return std::expected<void, std::string>{};
      });
  ASSERT_TRUE(r) << r.error();
  // Two full batches would hold the 2000 rows, but the callback runs three times, so callers must
  // not derive the number of calls from the row count.
  EXPECT_EQ(calls, 3);
  ASSERT_EQ(seen.size(), 2000u);
  EXPECT_EQ(seen.back(), 2000);

  // Without a row id: in key order, one read transaction, while another connection writes.
  std::vector<std::string> keys;
  // Rows go in as c, a, b, d, e and must come out sorted. The callback adds '0', which sorts
  // before all of them: if each batch were a new query by offset, the second would skip '0' and
  // 'a' and return b again. Only the first insert can add the row, as the key is unique, so the
  // result is ignored.
  auto w = export_table_rows(c, {"", "w"}, std::nullopt, 2, [&](const ExportBatch& b) {
    for (const auto& row : b.rows) keys.push_back(std::get<ExportText>(row[0]).text.str());
    (void)file.run("INSERT INTO w VALUES ('0', 0)");
    return std::expected<void, std::string>{};
  });
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  // Rows 1991 to 2000 match, which makes 10. The filter ends in a line comment, which must not
  // swallow the SQL that comes after it in the statement.
  EXPECT_EQ(count_table_rows(c, {"", "a\"b"}, std::string("v > 1990 -- fim")).value(), 10u);
  // A filter has to be a single condition. This text closes a parenthesis and begins further
  // statements, so the call must return an error.
  EXPECT_FALSE(count_table_rows(c, {"", "a\"b"}, std::string("1); DELETE FROM w; SELECT (1")));
}

}  // namespace
}  // namespace tavoln::db
