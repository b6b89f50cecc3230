// The table contract every SQL engine keeps, run on a real SQLite file, PostgreSQL and
// MariaDB: keyset pages, the filter as one condition of one statement, export order, snapshot
// and the user's transaction, cell bytes, emptying and duplication. Names break pasted SQL.
// Each test works in its own SQLite file, PostgreSQL schema or MariaDB database.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "db/duplicate.h"
#include "db/mysql/mysql_test_support.h"
#include "db/postgres/pg_test_support.h"
#include "db/script.h"
#include "db/sql/quoting.h"
#include "db/sql/row_edits.h"
#include "db/sqlite/connection.h"
#include "db/table_ops.h"
#include "db/table_reads.h"
#include "support/labels.h"
#include "support/output.h"
#include "support/page_walk.h"

namespace tavoln::db {
namespace {

// Quotes, dots, upper case, spaces, ";", newline and backquote.
const std::string kTable = "Tab.ela; `z`\n'q\"";
// A table without a key and with repeated rows, for the paths that cannot page or name a row by
// key.
const std::string kKeyless = "sem chave; `x`";
const std::string kName = "No`m\"e";  // NOT NULL text column

// What differs between the engines under test; the test bodies are shared and read these values
// through GetParam().
struct Engine {
  DbKind dialect;
  const char* label;
  // Five types joined by '|', in the order in which SetUp creates the columns.
  const char* column_types;  // "I d", name, opt, f, b
  const char* bytes_literal;  // the bytes 00 FF
  const char* begin;
  // SQLite hands the columns to every export batch, the servers to the first one only.
  bool columns_every_batch;
};

// The labels become the suffixes of the test names, and the label macros at the end of the file
// refer to Pg and Mysql, so they must change together.
const Engine kEngines[] = {
    {DbKind::Sqlite, "Sqlite", "INTEGER NOT NULL PRIMARY KEY|TEXT NOT NULL|TEXT|REAL|BLOB",
     "X'00FF'", "BEGIN", true},
    {DbKind::Postgres, "Pg", "int PRIMARY KEY|text NOT NULL|text|float8|bytea", "'\\x00ff'::bytea",
     "BEGIN", false},
    {DbKind::Mysql, "Mysql", "INT PRIMARY KEY|VARCHAR(10) NOT NULL|VARCHAR(10)|DOUBLE|VARBINARY(4)",
     "X'00FF'", "START TRANSACTION", false},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label instead of the
// bytes of the struct.
void PrintTo(const Engine& e, std::ostream* os) { *os << e.label; }

// Cuts at each '|'. The piece after the last bar is added separately, so "a|b" gives two entries
// and text without a bar gives one.
std::vector<std::string> split_types(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t bar; (bar = s.find('|', start)) != std::string::npos; start = bar + 1)
    out.push_back(s.substr(start, bar - start));
  out.push_back(s.substr(start));
  return out;
}

using test::ints;

const std::vector<std::int64_t> kAllIds{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// What an export delivered, gathered over all its batches: sizes in order of arrival, how many
// batches named columns, and the rows.
struct Collected {
  std::vector<std::size_t> batch_sizes;
  std::size_t batches_with_columns = 0;
  std::size_t columns = 0;
  std::vector<std::vector<ExportValue>> rows;
};

// The writer holds a reference, so the Collected must outlive it. All state lives there, which
// lets a test build a new writer for each batch and still gather into the same place.
ExportWriter collect(Collected& c) {
  return [&c](const ExportBatch& b) -> std::expected<void, std::string> {
    c.batch_sizes.push_back(b.rows.size());
    if (!b.columns.empty()) {
      ++c.batches_with_columns;
      c.columns = b.columns.size();
    }
    for (const auto& r : b.rows) c.rows.push_back(r);
    return {};
  };
}

// Fails on the first batch; the export must stop and hand back exactly this message.
ExportWriter refuse() {
  return [](const ExportBatch&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("Exportação cancelada"));
  };
}

// Shows NULL as a marker so that it cannot be mistaken for an empty value.
std::string text(const std::optional<std::vector<std::uint8_t>>& b) {
  return b ? std::string(b->begin(), b->end()) : std::string("<NULL>");
}

// kTable: "I d" key 1..10, name chr(97 + i % 3), opt 'o' for odd ids, f = i / 4, b = 00 FF.
// kKeyless: 25 rows (i % 7, 'w').
class EngineContract : public ::testing::TestWithParam<Engine> {
 protected:
  // Opens the engine's private store, then creates and fills the two tables. A fatal failure here,
  // even inside run(), makes GoogleTest skip the test body.
  void SetUp() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A parameterized test is named like "KeylessTablePagesByOffset/Pg". Only the part before the
    // slash goes into the names of the store.
    const std::string tag = test.substr(0, test.find('/'));
    switch (GetParam().dialect) {
      case DbKind::Sqlite: {
        path_ = test::fresh_temp_dir("contract-" + tag) / "c.db";
        auto c = open_sqlite_file(path_, true, false);
        ASSERT_TRUE(c) << c.error();
        conn_ = Connection{std::move(*c)};
        // WAL lets another connection write while an export reads.
        ASSERT_TRUE(execute_script(*conn_, "PRAGMA journal_mode = WAL"));
        break;
      }
      case DbKind::Postgres: {
        TAVOLN_REQUIRE_PG();
        conn_ = test::open_pg();
        schema_ = "Ctr \"x\" " + tag;
        // The DROP clears what a run that ended before TearDown may have left behind.
        run("DROP SCHEMA IF EXISTS " + q(schema_) + " CASCADE; CREATE SCHEMA " + q(schema_));
        break;
      }
      default: {
        TAVOLN_REQUIRE_MYSQL();
        // The remainder has at most ten digits, which keeps the database name short and plain
        // however long the test name is. schema_ stays empty here, as for SQLite, so table names
        // go unqualified.
        database_ = test::suite_database(
            ("EC" + std::to_string(std::hash<std::string>{}(tag) % 1000000007)).c_str());
        auto c = test::open_mysql_db(database_, true);
        ASSERT_TRUE(c) << c.error();
        conn_ = std::move(*c);
        break;
      }
    }
    const auto types = split_types(GetParam().column_types);
    ASSERT_EQ(types.size(), 5u);
    std::string rows;
    // Row 2, for example, is (2, 'c', NULL, 0.5, 00 FF): 2 % 3 = 2 gives 'c', the even id gives
    // NULL, and 2 / 4.0 gives 0.5.
    for (int i = 1; i <= 10; ++i)
      rows += fmt::format("{}({}, '{}', {}, {}, {})", i > 1 ? ", " : "", i, char('a' + i % 3),
                          i % 2 ? "'o'" : "NULL", i / 4.0, GetParam().bytes_literal);
    std::string keyless;
    // The values 1 to 4 occur four times each, and 0, 5 and 6 three times each. As w is constant,
    // whole rows repeat and no set of columns tells them apart.
    for (int i = 1; i <= 25; ++i) keyless += fmt::format("{}({}, 'w')", i > 1 ? ", " : "", i % 7);
    run("CREATE TABLE " + sql(kTable) + " (" + q("I d") + " " + types[0] + ", " + q(kName) + " " +
        types[1] + ", opt " + types[2] + ", f " + types[3] + ", b " + types[4] + ")");
    run("INSERT INTO " + sql(kTable) + " VALUES " + rows);
    run("CREATE TABLE " + sql(kKeyless) + " (v INT, w VARCHAR(5))");
    run("INSERT INTO " + sql(kKeyless) + " VALUES " + keyless);
  }
  void TearDown() override {
    // conn_ is empty when SetUp ended before a connection was made; then there is nothing to drop.
    if (!conn_) return;
    if (GetParam().dialect == DbKind::Postgres)
      (void)execute_script(*conn_, "DROP SCHEMA IF EXISTS " + q(schema_) + " CASCADE");
    if (GetParam().dialect == DbKind::Mysql) test::drop_mysql_db(database_);
  }

  std::string q(std::string_view name) const { return quote_ident(GetParam().dialect, name); }
  // Carries the raw name: quoting it is the job of the code under test. sql() is the quoted form
  // for statements the tests write themselves.
  QualifiedName rel(const std::string& name) const { return {schema_, name}; }
  std::string sql(const std::string& name) const {
    return schema_.empty() ? q(name) : q(schema_) + "." + q(name);
  }
  // The name as messages show it.
  std::string shown(const std::string& name) const {
    return schema_.empty() ? name : schema_ + "." + name;
  }
  // The ASSERT returns from this helper only, so a failing script marks the test as failed but the
  // caller carries on.
  void run(const std::string& script) {
    auto r = execute_script(*conn_, script);
    ASSERT_TRUE(r) << r.error() << "\n" << script;
  }
  // On failure it returns 999, a count no test expects, so the caller's comparison fails too.
  std::uint64_t count(const std::string& table) {
    auto n = count_table_rows(*conn_, rel(table), std::nullopt);
    EXPECT_TRUE(n) << (n ? "" : n.error());
    return n.value_or(999);
  }
  // A second session on the same database.
  Connection other() {
    // SQLite has no server to share, so its second session opens the same file. The MariaDB one
    // must name this test's database; the PostgreSQL one reaches the tables through
    // schema-qualified names.
    switch (GetParam().dialect) {
      case DbKind::Sqlite: {
        auto c = open_sqlite_file(path_, false, false);
        if (!c) ADD_FAILURE() << c.error();
        return Connection{std::move(*c)};
      }
      case DbKind::Postgres: return test::open_pg();
      default: {
        auto c = test::open_mysql_db(database_);
        if (!c) ADD_FAILURE() << c.error();
        return std::move(*c);
      }
    }
  }
  // The cursor holds the key values of the last row seen and the number of rows already passed.
  // Without key values the read skips that many rows instead. A failed read gives an empty page
  // without next values.
  TablePage page(const std::string& table, std::optional<TableSort> sort, std::uint64_t size,
                 const KeysetCursor& cursor, std::optional<std::string> filter = std::nullopt) {
    auto p = fetch_table_page(*conn_, rel(table), filter, sort, std::nullopt, size, cursor);
    EXPECT_TRUE(p) << (p ? "" : p.error());
    return p ? *p : TablePage{};
  }
  // Every page in turn; the integers of column 0 and whether a keyset carried any page.
  std::vector<std::int64_t> all_pages(const std::string& table, std::optional<TableSort> sort,
                                      std::uint64_t size, bool* used_keyset = nullptr) {
    return test::all_pages([&](const KeysetCursor& c) { return page(table, sort, size, c); }, size,
                           used_keyset);
  }

  // Empty until SetUp has opened the store.
  std::optional<Connection> conn_;
  std::filesystem::path path_;
  // schema_ is filled for PostgreSQL only and database_ for MariaDB only.
  std::string schema_, database_;
};

TEST_P(EngineContract, KeysetPagesVisitEveryRowOnceInOrder) {
  bool keyset = false;
  // Ten rows in pages of three: 3, 3, 3 and 1.
  EXPECT_EQ(all_pages(kTable, std::nullopt, 3, &keyset), kAllIds);
  EXPECT_TRUE(keyset);
  // NOT NULL text descending, then the key ascending: the OR form of the condition.
  keyset = false;
  // The names are 'c' for 2, 5, 8, then 'b' for 1, 4, 7, 10, then 'a' for 3, 6, 9. The second page
  // ends at 7, inside the 'b' group, so the next must take names below 'b' or the same name with a
  // key above 7; comparing the name alone would lose row 10.
  EXPECT_EQ(all_pages(kTable, TableSort{kName, true}, 3, &keyset),
            (std::vector<std::int64_t>{2, 5, 8, 1, 4, 7, 10, 3, 6, 9}));
  EXPECT_TRUE(keyset);
  // Cleared so that a true from the previous walk cannot pass for this one.
  keyset = false;
  // Sorting by the key itself needs no tie-breaker, but the keyset comparison must turn round with
  // the direction.
  EXPECT_EQ(all_pages(kTable, TableSort{"I d", true}, 3, &keyset),
            (std::vector<std::int64_t>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_TRUE(keyset);
}

TEST_P(EngineContract, FullLastPageGivesNextThenAnEmptyPage) {
  TablePage p1 = page(kTable, std::nullopt, 5, {});
  ASSERT_TRUE(p1.next);
  TablePage p2 = page(kTable, std::nullopt, 5, KeysetCursor{p1.next, 5});
  EXPECT_EQ(ints(p2.rows.rows), (std::vector<std::int64_t>{6, 7, 8, 9, 10}));
  // A full page cannot tell whether more rows follow, so it still offers next values. Only the
  // empty third page ends the walk.
  ASSERT_TRUE(p2.next);
  TablePage p3 = page(kTable, std::nullopt, 5, KeysetCursor{p2.next, 10});
  EXPECT_TRUE(p3.rows.rows.empty());
  EXPECT_FALSE(p3.next);
}

TEST_P(EngineContract, NullableAndFloatSortsPageByOffset) {
  // opt holds NULLs, and comparing with NULL is never true, so a keyset condition would drop those
  // rows. f stands for the floating-point keys.
  for (const char* col : {"opt", "f"}) {
    TablePage first = page(kTable, TableSort{col, false}, 4, {});
    EXPECT_EQ(first.rows.rows.size(), 4u) << col;
    // A nullable or float key cannot carry a keyset: no next values.
    EXPECT_FALSE(first.next) << col;
    // Without key values, the 4 is the number of rows to skip.
    TablePage second = page(kTable, TableSort{col, false}, 4, KeysetCursor{std::nullopt, 4});
    EXPECT_EQ(second.rows.rows.size(), 4u) << col;
    std::vector<std::int64_t> seen = all_pages(kTable, TableSort{col, false}, 4);
    // opt has only ties, five 'o' and five NULL, and the engines place NULLs at different ends.
    // The order is therefore left out, and the check is that each row turns up exactly once.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, kAllIds) << col;
  }
}

TEST_P(EngineContract, KeylessTablePagesByOffset) {
  TablePage first = page(kKeyless, std::nullopt, 10, {});
  EXPECT_EQ(first.rows.rows.size(), 10u);
  EXPECT_FALSE(first.next);
  // Skipping 20 of 25 rows leaves five, fewer than the page size.
  TablePage last = page(kKeyless, std::nullopt, 10, KeysetCursor{std::nullopt, 20});
  EXPECT_EQ(last.rows.rows.size(), 5u);
}

TEST_P(EngineContract, ValuesAndColumnsOfAPage) {
  TablePage p = page(kTable, std::nullopt, 2, {});
  ASSERT_EQ(p.rows.rows.size(), 2u);
  ASSERT_EQ(p.rows.columns.size(), 5u);
  // The name comes back as it was given, without the quoting used in the SQL.
  EXPECT_EQ(p.rows.columns[1].name.view(), kName);
  // The first row has id 1, so name is 'b' (1 % 3 = 1) and opt is 'o'. The second has an even id,
  // so opt is NULL.
  const Row& r = p.rows.rows[0];
  EXPECT_EQ(r[1], CellValue::text("b"));
  EXPECT_EQ(r[2], CellValue::text("o"));
  EXPECT_TRUE(p.rows.rows[1][2].is_null());
  EXPECT_EQ(r[4], CellValue::blob(2));  // bytes become their size only
}

TEST_P(EngineContract, FilterIsOneConditionOfOneStatement) {
  // A trailing line comment cannot swallow what follows the filter.
  const std::string id = q("I d");
  TablePage p = page(kTable, std::nullopt, 100, {}, id + " > 7 -- comentário");
  EXPECT_EQ(ints(p.rows.rows),
            (std::vector<std::int64_t>{8, 9, 10}));  // ORDER BY and LIMIT survived
  auto n = count_table_rows(*conn_, rel(kTable), "opt IS NULL OR " + id + " = 1 -- x");
  ASSERT_TRUE(n) << n.error();
  // Five even ids have a NULL opt, and id 1 makes six.
  EXPECT_EQ(*n, 6u);
  // The filter's OR cannot escape the keyset condition.
  KeysetCursor after2{std::vector<CellValue>{CellValue::integer(2)}, 2};
  // Names 'a' or 'b' after key 2 are 3, 4, 6, 7, 9 and 10. Without brackets round the filter, AND
  // would bind before OR and row 1, a 'b' before the cursor, would come back.
  TablePage ors =
      page(kTable, std::nullopt, 100, after2, q(kName) + " = 'a' OR " + q(kName) + " = 'b' -- fim");
  EXPECT_EQ(ints(ors.rows.rows), (std::vector<std::int64_t>{3, 4, 6, 7, 9, 10}));
  // A filter of blanks only counts as no filter rather than as an empty condition, which would be
  // a syntax error.
  EXPECT_EQ(count_table_rows(*conn_, rel(kTable), std::string("  \n\t ")).value_or(0), 10u);
  EXPECT_EQ(page(kTable, std::nullopt, 100, {}, " \n\t ").rows.rows.size(), 10u);
  // A second statement is refused and nothing of it runs.
  EXPECT_FALSE(count_table_rows(*conn_, rel(kTable), "1 = 1; DROP TABLE " + sql(kKeyless)));
  // This text closes a bracket and opens another at its end, so wrapping it in brackets would
  // still give well-formed statements. Brackets alone do not refuse it.
  EXPECT_FALSE(count_table_rows(*conn_, rel(kTable),
                                "1 = 1); DELETE FROM " + sql(kKeyless) + "; SELECT (1"));
  EXPECT_FALSE(fetch_table_page(*conn_, rel(kTable), "1 = 1; DELETE FROM " + sql(kKeyless),
                                std::nullopt, std::nullopt, 5, {}));
  // All 25 rows are still there, so neither the DROP nor a DELETE ran.
  EXPECT_EQ(count(kKeyless), 25u);
  EXPECT_FALSE(
      fetch_table_page(*conn_, rel("nada"), std::nullopt, std::nullopt, std::nullopt, 5, {}));
  EXPECT_FALSE(count_table_rows(*conn_, rel("nada"), std::nullopt));
}

TEST_P(EngineContract, ExportReadsEveryRowInKeyOrderWithBytes) {
  for (std::uint64_t batch : {1u, 3u, 5u, 10u, 1000u}) {
    SCOPED_TRACE(batch);
    Collected c;
    auto r = export_table_rows(*conn_, rel(kTable), std::nullopt, batch, collect(c));
    ASSERT_TRUE(r) << r.error();
    // A batch short of full ends the read; a full one is followed by another call.
    EXPECT_EQ(c.batch_sizes.size(), 10 / batch + 1);
    EXPECT_EQ(c.batch_sizes.back(), 10 % batch);
    EXPECT_EQ(c.batches_with_columns, GetParam().columns_every_batch ? c.batch_sizes.size() : 1u);
    EXPECT_EQ(c.columns, 5u);
    ASSERT_EQ(c.rows.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i)
      EXPECT_EQ(std::get<std::int64_t>(c.rows[i][0]), std::int64_t(i + 1));
    // std::get throws when the variant holds another alternative, so these lines check the
    // exported type as well as the value.
    EXPECT_EQ(std::get<ExportText>(c.rows[0][1]).text, "b");
    EXPECT_EQ(std::get<ExportText>(c.rows[0][2]).text, "o");
    EXPECT_TRUE(std::holds_alternative<NullValue>(c.rows[1][2]));
    // Row 2 holds 2 / 4 = 0.5, which a double represents exactly, so comparing for equality is
    // sound.
    EXPECT_EQ(std::get<double>(c.rows[1][3]), 0.5);
    for (const auto& row : c.rows)
      EXPECT_EQ(std::get<ExportBytes>(row[4]).bytes, (std::vector<std::uint8_t>{0x00, 0xff}));
  }
  Collected none;
  auto gone = export_table_rows(*conn_, rel("nada"), std::nullopt, 2, collect(none));
  ASSERT_FALSE(gone);
  // MariaDB words the message differently and names the database, although the request carried no
  // schema.
  EXPECT_EQ(gone.error(), GetParam().dialect == DbKind::Mysql
                              ? "A tabela \"" + database_ + ".nada\" não existe"
                              : "\"" + shown("nada") + "\" não existe mais no banco");
}

TEST_P(EngineContract, ExportWriterErrorStopsAndLeavesTheSessionUsable) {
  // Runs with and without a key, since the two tables are read in different ways.
  for (const std::string& table : {kTable, kKeyless}) {
    auto r = export_table_rows(*conn_, rel(table), std::nullopt, 2, refuse());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Exportação cancelada");
    // None means that whatever transaction the export read in was ended on the error path too.
    EXPECT_EQ(in_transaction(*conn_).value(), TransactionState::None);
  }
  EXPECT_EQ(count(kKeyless), 25u);
  // The remainder is 0 for rows 7, 14 and 21, so three rows go and 22 remain.
  run("DELETE FROM " + sql(kKeyless) + " WHERE v = 0");  // no read left open blocks a write
  EXPECT_EQ(count(kKeyless), 22u);
}

TEST_P(EngineContract, ExportSeesOneSnapshotWhileAnotherSessionWrites) {
  // Rows deleted and added by another session while the export reads neither shift the
  // batches nor show up: the whole read sees one snapshot, with or without a key.
  Connection writer = other();
  for (const std::string& table : {kTable, kKeyless}) {
    SCOPED_TRACE(table);
    Collected c;
    bool changed = false;
    // The other session writes from inside the writer, after the first batch has been read and
    // before the second, so the overlap needs no threads or timing.
    ExportWriter write = [&](const ExportBatch& b) -> std::expected<void, std::string> {
      if (!changed) {
        changed = true;
        // With batches of 4, row 2 has already been delivered and row 9 has not. The insert adds
        // key 11, past the end, where a read without a snapshot would still find it. In the
        // keyless table the DELETE removes seven rows: three with 0 and four with 1.
        const std::string change =
            table == kTable ? "DELETE FROM " + sql(kTable) + " WHERE " + q("I d") +
                                  " IN (2, 9);"
                                  "INSERT INTO " +
                                  sql(kTable) + " SELECT " + q("I d") + " + 10, " + q(kName) +
                                  ", opt, f, b FROM " + sql(kTable) + " WHERE " + q("I d") + " = 1"
                            : "DELETE FROM " + sql(kKeyless) + " WHERE v < 2; INSERT INTO " +
                                  sql(kKeyless) + " VALUES (6, 'n')";
        auto r = execute_script(writer, change);
        EXPECT_TRUE(r) << (r ? "" : r.error());
      }
      return collect(c)(b);
    };
    ASSERT_TRUE(export_table_rows(*conn_, rel(table), std::nullopt, 4, write));
    if (table == kTable) {
      std::vector<std::int64_t> seen;
      for (const auto& r : c.rows) seen.push_back(std::get<std::int64_t>(r[0]));
      EXPECT_EQ(seen, kAllIds);
    } else {
      EXPECT_EQ(c.rows.size(), 25u);
      // Six full batches of 4 make 24, so the last holds one row.
      EXPECT_EQ(c.batch_sizes.back(), 1u);
      std::vector<std::int64_t> counts(7);
      for (const auto& r : c.rows) ++counts[std::get<std::int64_t>(r[0])];
      EXPECT_EQ(counts, (std::vector<std::int64_t>{3, 4, 4, 4, 4, 3, 3}));
    }
  }
  // The changes did reach the database: 10 - 2 + 1 = 9 here, and 25 - 7 + 1 = 19 in the keyless
  // table.
  EXPECT_EQ(count(kTable), 9u);
  EXPECT_EQ(count(kKeyless), 19u);
}

TEST_P(EngineContract, ExportInsideTheUserTransactionLeavesItOpen) {
  // As a query tab opens it: the session knows a transaction is open.
  auto begun = run_statements(
      *conn_,
      std::string(GetParam().begin) + "; INSERT INTO " + sql(kKeyless) + " VALUES (99, 'novo')", 0,
      10);
  ASSERT_TRUE(begun) << begun.error();
  ASSERT_EQ(in_transaction(*conn_).value(), TransactionState::Open);
  for (int round = 0; round < 2; ++round) {  // a second export finds nothing left behind
    Collected c;
    auto r = export_table_rows(*conn_, rel(kKeyless), std::nullopt, 3, collect(c));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(c.rows.size(), 26u);  // sees the transaction's own row
    EXPECT_EQ(in_transaction(*conn_).value(), TransactionState::Open);
  }
  // A writer error must stop only the export. Rolling back the whole transaction here would lose
  // the user's row 99.
  auto stop = export_table_rows(*conn_, rel(kKeyless), std::nullopt, 2, refuse());
  ASSERT_FALSE(stop);
  EXPECT_EQ(in_transaction(*conn_).value(), TransactionState::Open);  // not aborted, not ended
  run("ROLLBACK");
  EXPECT_EQ(count(kKeyless), 25u);  // the export committed nothing of the user's work
}

TEST_P(EngineContract, FetchCellBytesWritesTheValueItself) {
  // Row 2 has name 'c', opt NULL and f 0.5, so one row covers text, number, NULL and the key
  // itself.
  PrimaryKeyIdentity row{{{SharedText("I d"), CellValue::integer(2)}}};
  struct Case {
    std::string column;
    const char* want;
  } cases[] = {{"f", "0.5"}, {kName, "c"}, {"opt", "<NULL>"}, {"I d", "2"}};
  for (const Case& k : cases) {
    auto b = fetch_cell_bytes(*conn_, rel(kTable), row, k.column);
    ASSERT_TRUE(b) << k.column << ": " << b.error();
    EXPECT_EQ(text(*b), k.want) << k.column;
  }
  auto bytes = fetch_cell_bytes(*conn_, rel(kTable), row, "b");
  // The result has two layers: the outer one tells an error from a value, the inner one NULL from
  // bytes.
  ASSERT_TRUE(bytes && *bytes) << (bytes ? "NULL" : bytes.error());
  EXPECT_EQ(**bytes, (std::vector<std::uint8_t>{0x00, 0xFF}));
  auto gone = fetch_cell_bytes(
      *conn_, rel(kTable), PrimaryKeyIdentity{{{SharedText("I d"), CellValue::integer(77)}}}, "f");
  // A key that matches no row is an error, not a NULL cell; otherwise a deleted row would look
  // like an empty value.
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), kRowGone);
}

// A row of a table without a key is named by what the engine offers: SQLite's row id,
// PostgreSQL's tableoid, ctid and xmin, MariaDB's values of every column.
TEST_P(EngineContract, KeylessRowCellBytesThroughTheEngineRowIdentity) {
  RowIdentity row;
  switch (GetParam().dialect) {
    // SQLite numbers the rows of this new table from 1 in insertion order, so row id 5 is the
    // fifth row, with v = 5 % 7 = 5.
    case DbKind::Sqlite: row = RowIdIdentity{5}; break;
    case DbKind::Postgres: {
      // Three rows have v = 5 and the limit of 1 takes one of them. xmin goes through text because
      // PostgreSQL has no direct cast from xid to int8.
      auto sys = run_script(*conn_,
                            "SELECT tableoid::int8, ctid::text, xmin::text::int8 FROM " +
                                sql(kKeyless) + " WHERE v = 5",
                            0, 1);
      ASSERT_TRUE(sys && sys->rows.size() == 1) << (sys ? "no row" : sys.error());
      // ctid gives the place of the row version and xmin the transaction that wrote it, so the
      // identity no longer matches once the row is updated.
      row = PgSystemColumnsIdentity{SharedText(value_to_string(sys->rows[0][1])),
                                    std::get<std::int64_t>(sys->rows[0][0].v),
                                    std::get<std::int64_t>(sys->rows[0][2].v)};
      break;
    }
    default:
      // These values match rows 5, 12 and 19 alike. Their cells are equal, so the answer does not
      // depend on which one is read.
      row = AllColumnsIdentity{{{SharedText("v"), CellValue::integer(5), false},
                                {SharedText("w"), CellValue::text("w"), false}}};
  }
  for (auto [column, want] : {std::pair{"v", "5"}, std::pair{"w", "w"}}) {
    auto b = fetch_cell_bytes(*conn_, rel(kKeyless), row, column);
    ASSERT_TRUE(b) << column << ": " << b.error();
    EXPECT_EQ(text(*b), want) << column;
  }
}

TEST_P(EngineContract, EmptyTableReportsTheRowsItHeld) {
  auto n = empty_table(*conn_, rel(kKeyless));
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 25u);
  EXPECT_EQ(count(kKeyless), 0u);
  // A table already empty is a success with 0 rows; 99 would show an error instead.
  EXPECT_EQ(empty_table(*conn_, rel(kKeyless)).value_or(99), 0u);
  EXPECT_EQ(count(kTable), 10u);
  EXPECT_FALSE(empty_table(*conn_, rel("não existe")));
  EXPECT_EQ(in_transaction(*conn_).value(), TransactionState::None);
}

TEST_P(EngineContract, DuplicateCopiesRowsAndRefusesViewsTakenAndUnknownNames) {
  // The copy keeps the awkward characters of the original name, so the new name has to be quoted
  // correctly as well.
  const std::string copy = kTable + " cópia";
  auto w = duplicate_table(*conn_, rel(kTable), rel(copy), true);
  ASSERT_TRUE(w) << w.error();
  EXPECT_TRUE(w->empty());
  EXPECT_EQ(count(copy), 10u);
  EXPECT_EQ(count(kTable), 10u);
  // With false only the structure is copied, so the new table exists and has no rows.
  auto bare = duplicate_table(*conn_, rel(kKeyless), rel(kKeyless + "2"), false);
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_EQ(count(kKeyless + "2"), 0u);
  // An existing name, a view and an unknown table are refused.
  auto again = duplicate_table(*conn_, rel(kKeyless), rel(copy), false);
  ASSERT_FALSE(again);
  // The prefix shows that creating the table was the step that failed. The existing copy must keep
  // its ten rows: a refused duplication may not drop or refill a table it did not create.
  EXPECT_TRUE(again.error().starts_with("Criar a tabela: ")) << again.error();
  EXPECT_EQ(count(copy), 10u);
  run("CREATE VIEW " + sql("vw") + " AS SELECT 1 AS x");
  auto view = duplicate_table(*conn_, rel("vw"), rel("vw2"), false);
  ASSERT_FALSE(view);
  EXPECT_EQ(view.error(), "Só tabelas podem ser duplicadas");
  auto unknown = duplicate_table(*conn_, rel("nada"), rel("x"), false);
  ASSERT_FALSE(unknown);
  // Here the MariaDB message shows the name as requested, without the database that the export
  // message adds.
  EXPECT_EQ(unknown.error(), GetParam().dialect == DbKind::Mysql
                                 ? std::string("A tabela \"nada\" não existe")
                                 : "\"" + shown("nada") + "\" não existe mais no banco");
  EXPECT_EQ(in_transaction(*conn_).value(), TransactionState::None);
}

TEST_P(EngineContract, StructureOfOneTableThroughTheCatalogueReader) {
  auto one = load_table_structure(*conn_, rel(kTable));
  ASSERT_TRUE(one) << one.error();
  std::vector<std::string> names;
  for (const ColumnInfo& c : one->columns) names.emplace_back(c.name.view());
  EXPECT_EQ(names, (std::vector<std::string>{"I d", kName, "opt", "f", "b"}));
  // Key positions count from 1, and 0 marks a column outside the primary key.
  EXPECT_EQ(one->columns[0].pk_position, 1);
  EXPECT_EQ(one->columns[1].pk_position, 0);
  // This reader leaves the row count unset.
  EXPECT_FALSE(one->row_count);
  EXPECT_FALSE(load_table_structure(*conn_, rel("nada")));
}

TAVOLN_TEST_INSTANCE_LABELS(EngineContract, Pg, pg);
TAVOLN_TEST_INSTANCE_LABELS(EngineContract, Mysql, mysql);
// The empty first argument leaves out the instance prefix, and the label becomes the suffix after
// the slash that SetUp strips off.
INSTANTIATE_TEST_SUITE_P(, EngineContract, ::testing::ValuesIn(kEngines),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace tavoln::db
