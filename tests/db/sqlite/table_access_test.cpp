// Table pages on real SQLite files: which keys a table gets, keyset and OFFSET paging through
// every row, the row identity column, origins of the result columns, and the user's filter.
#include <gtest/gtest.h>

#include <algorithm>

#include "db/script.h"
#include "db/sql/quoting.h"
#include "db/sqlite/connection.h"
#include "db/table_reads.h"
#include "support/output.h"
#include "support/page_walk.h"

namespace tavoln::db {
namespace {

const std::string kTable = "Tab.ela; `z`\n'q\"";

class TablePagesSqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::fresh_temp_dir("pages-sqlite");
    auto c = open_sqlite_file(dir_ / "p.db", true, false);
    ASSERT_TRUE(c) << c.error();
    conn_ = std::move(*c);
    const std::string t = quote_ident(DbKind::Sqlite, kTable);
    // n NOT NULL text, opt nullable, f real; "I d" is the row-id alias.
    ASSERT_TRUE(execute_script(
        *conn_,
        "CREATE TABLE " + t +
            " (\"I d\" INTEGER PRIMARY KEY, n TEXT NOT NULL, opt TEXT, f REAL);"
            "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 10)"
            " INSERT INTO " +
            t +
            " SELECT i, char(97 + i % 3), CASE WHEN i % 2 THEN 'o' END, i / 4.0 FROM s;"
            "CREATE TABLE k (a TEXT NOT NULL, b INTEGER NOT NULL, v, PRIMARY KEY (a, b)) WITHOUT ROWID;"
            "INSERT INTO k VALUES ('x', 2, 1), ('x', 1, 2), ('w', 9, 3), ('y', 0, 4), ('w', 1, 5);"
            "CREATE VIEW \"A v\" AS SELECT \"I d\" AS id, n FROM " +
            t + " ORDER BY n DESC, \"I d\";"));
  }
  TablePage page(const std::string& table, std::optional<TableSort> sort,
                 std::optional<std::string> identity, std::uint64_t size,
                 const KeysetCursor& cursor, std::optional<std::string> filter = std::nullopt) {
    auto p = fetch_table_page(*conn_, {"", table}, filter, sort, identity, size, cursor);
    EXPECT_TRUE(p) << (p ? "" : p.error());
    return p ? *p : TablePage{};
  }
  // Reads every page in turn; the integers of column `col` and whether a keyset was used.
  std::vector<std::int64_t> all(const std::string& table, std::optional<TableSort> sort,
                                std::optional<std::string> identity, std::uint64_t size,
                                std::size_t col, bool* keyset = nullptr) {
    return test::all_pages(
        [&](const KeysetCursor& c) { return page(table, sort, identity, size, c); }, size, keyset,
        col);
  }
  std::filesystem::path dir_;
  std::optional<Connection> conn_;
};

TEST_F(TablePagesSqlite, EveryOrderingVisitsEveryRowOnce) {
  struct Case {
    std::optional<TableSort> sort;
    std::optional<std::string> identity;
    std::size_t id_col;
    bool keyset;
    std::vector<std::int64_t> want;
  } cases[] = {
      {std::nullopt, std::string("rowid"), 0, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      // The key column is not declared NOT NULL: ordered by it, paged by OFFSET.
      {std::nullopt, std::nullopt, 0, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      // NOT NULL sort, ascending: the row-value form; descending: the OR form.
      {TableSort{"n", false}, std::string("rowid"), 0, true, {3, 6, 9, 1, 4, 7, 10, 2, 5, 8}},
      {TableSort{"n", true}, std::string("rowid"), 0, true, {2, 5, 8, 1, 4, 7, 10, 3, 6, 9}},
      {TableSort{"I d", true}, std::nullopt, 0, false, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {TableSort{"I d", true}, std::string("rowid"), 0, true, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
      // Nullable and unknown sort columns cannot carry a keyset.
      {TableSort{"opt", false}, std::string("rowid"), 0, false, {}},
      {TableSort{"nada", false}, std::string("rowid"), 0, false, {}},
  };
  for (const Case& k : cases) {
    const std::string label = (k.sort ? k.sort->column : "-") + (k.identity ? " +rowid" : "");
    bool keyset = false;
    std::vector<std::int64_t> seen = all(kTable, k.sort, k.identity, 3, k.id_col, &keyset);
    EXPECT_EQ(keyset, k.keyset) << label;
    if (k.want.empty()) {
      std::sort(seen.begin(), seen.end());
      EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10})) << label;
    } else {
      EXPECT_EQ(seen, k.want) << label;
    }
  }
}

TEST_F(TablePagesSqlite, CompositeKeyOfAWithoutRowidTable) {
  bool keyset = false;
  EXPECT_EQ(all("k", std::nullopt, std::nullopt, 2, 2, &keyset),
            (std::vector<std::int64_t>{5, 3, 2, 1, 4}));
  EXPECT_TRUE(keyset);
}

TEST_F(TablePagesSqlite, IdentityComesFirstAndColumnsKnowTheirOrigin) {
  TablePage p = page(kTable, std::nullopt, std::string("rowid"), 4, {});
  ASSERT_EQ(p.rows.columns.size(), 5u);
  ASSERT_EQ(p.rows.rows.size(), 4u);
  EXPECT_EQ(std::get<std::int64_t>(p.rows.rows[3][0].v), 4);
  ASSERT_TRUE(p.next);
  EXPECT_EQ(*p.next, (std::vector<CellValue>{CellValue::integer(4)}));
  ASSERT_TRUE(p.rows.columns[2].origin);
  EXPECT_EQ(p.rows.columns[2].origin->table.view(), kTable);
  EXPECT_EQ(p.rows.columns[2].origin->column.view(), "n");
  EXPECT_EQ(p.rows.columns[2].type_name.view(), "TEXT");
}

TEST_F(TablePagesSqlite, ViewWithoutSortPagesByOffset) {
  // The view's own order, as a plain query of it reads it.
  auto own = run_script(*conn_, "SELECT id FROM \"A v\"", 0, 100);
  ASSERT_TRUE(own) << own.error();
  const std::vector<std::int64_t> order = test::ints(own->rows);
  ASSERT_EQ(order, (std::vector<std::int64_t>{2, 5, 8, 1, 4, 7, 10, 3, 6, 9}));
  TablePage first = page("A v", std::nullopt, std::nullopt, 4, {});
  EXPECT_EQ(test::ints(first.rows.rows), (std::vector<std::int64_t>{2, 5, 8, 1}));
  EXPECT_FALSE(first.next);
  TablePage third = page("A v", std::nullopt, std::nullopt, 4, KeysetCursor{std::nullopt, 8});
  EXPECT_EQ(test::ints(third.rows.rows), (std::vector<std::int64_t>{6, 9}));
  // Page after page: every row once, none missing, in the view's order.
  bool keyset = false;
  EXPECT_EQ(all("A v", std::nullopt, std::nullopt, 4, 0, &keyset), order);
  EXPECT_FALSE(keyset);
}

TEST_F(TablePagesSqlite, FilterIsOneConditionOfOneStatement) {
  // The filter's OR cannot escape the keyset condition, nor its line comment what follows.
  KeysetCursor after2{std::vector<CellValue>{CellValue::integer(2)}, 2};
  TablePage p =
      page(kTable, std::nullopt, std::string("rowid"), 100, after2, "n = 'a' OR n = 'b' -- fim");
  std::vector<std::int64_t> ids;
  for (const Row& r : p.rows.rows) ids.push_back(std::get<std::int64_t>(r[0].v));
  EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 4, 6, 7, 9, 10}));
  TablePage blank = page(kTable, std::nullopt, std::nullopt, 100, {}, " \n\t ");
  EXPECT_EQ(blank.rows.rows.size(), 10u);
  auto two =
      fetch_table_page(*conn_, {"", kTable}, "1; DELETE FROM k", std::nullopt, std::nullopt, 5, {});
  EXPECT_FALSE(two);
  auto n = count_table_rows(*conn_, {"", "k"}, std::nullopt);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 5u);
  auto missing =
      fetch_table_page(*conn_, {"", "nada"}, std::nullopt, std::nullopt, std::nullopt, 5, {});
  EXPECT_FALSE(missing);
}

}  // namespace
}  // namespace tavoln::db
