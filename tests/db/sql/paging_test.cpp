// ORDER BY, keyset conditions and OFFSET fallback of table reads.
#include "db/sql/paging.h"

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {

// Uses one text both as the result column to look up and as the SQL expression to sort by. With
// usable false the key cannot carry a keyset condition.
SortKey key(std::string expr, bool desc = false, bool usable = true) {
  return SortKey{expr, expr, desc, usable};
}

// Pairs the key values of the last row shown with the number of rows shown so far; the count is
// what OFFSET uses when the values cannot serve.
KeysetCursor at(std::vector<CellValue> values, std::uint64_t shown) {
  return KeysetCursor{std::move(values), shown};
}

// Each case ends one of two ways: the cursor becomes a condition in the WHERE text and the offset
// stays empty, or the WHERE text holds at most the user's filter and the offset skips the rows
// already shown.
TEST(KeysetPaging, ConditionsFilterAndOffset) {
  struct Case {
    const char* name;
    DbKind dialect;
    std::optional<std::string> filter;
    std::vector<SortKey> keys;
    KeysetCursor cursor;
    // Both texts carry their own leading blank, so they can be appended to a statement, and are
    // empty when there is nothing to add.
    std::string where, offset;
  };
  // After (1, 'x') with both keys ascending, (1, 'y') and (2, 'a') follow, which one row
  // comparison expresses. With b descending no single comparison does, hence a > 1, or a = 1 and b
  // < 'x'. The filter's parentheses keep its OR from binding to the added AND, and the closing one
  // sits on a new line because "-- nota" would swallow it. A comparison with NULL is never true
  // and would lose rows, so that case uses OFFSET.
  const Case cases[] = {
      {"first page", DbKind::Sqlite, std::nullopt, {key("rowid")}, {}, "", ""},
      {"one key",
       DbKind::Sqlite,
       std::nullopt,
       {key("rowid")},
       at({CellValue::integer(500)}, 500),
       " WHERE rowid > 500",
       ""},
      {"filter wrapped so a comment cannot swallow the rest",
       DbKind::Sqlite,
       std::string("  a = 1 OR b = 2 -- nota\n "),
       {key("rowid")},
       at({CellValue::integer(500)}, 500),
       " WHERE (a = 1 OR b = 2 -- nota\n) AND rowid > 500",
       ""},
      {"blank filter", DbKind::Sqlite, std::string(" \n\t "), {}, at({}, 0), "", ""},
      {"same direction: row values",
       DbKind::Postgres,
       std::nullopt,
       {key("a"), key("b")},
       at({CellValue::integer(1), CellValue::text("x")}, 10),
       " WHERE (a, b) > (1, 'x')",
       ""},
      {"mixed directions: OR form",
       DbKind::Postgres,
       std::nullopt,
       {key("a"), key("b", true)},
       at({CellValue::integer(1), CellValue::text("x")}, 10),
       " WHERE ((a > 1) OR (a = 1 AND b < 'x'))",
       ""},
      {"descending single",
       DbKind::Mysql,
       std::nullopt,
       {key("`t`.`n`", true)},
       at({CellValue::text("it's")}, 3),
       " WHERE `t`.`n` < 'it''s'",
       ""},
      {"numeric quoted on PostgreSQL",
       DbKind::Postgres,
       std::nullopt,
       {key("p")},
       at({CellValue::numeric("12.50")}, 1),
       " WHERE p > '12.50'",
       ""},
      {"numeric bare on SQLite",
       DbKind::Sqlite,
       std::nullopt,
       {key("p")},
       at({CellValue::numeric("12.50")}, 1),
       " WHERE p > 12.50",
       ""},
      {"NULL falls back to OFFSET",
       DbKind::Sqlite,
       std::nullopt,
       {key("a")},
       at({CellValue::null()}, 40),
       "",
       " OFFSET 40"},
      {"float falls back to OFFSET",
       DbKind::Sqlite,
       std::nullopt,
       {key("a")},
       at({CellValue::real(1.5)}, 40),
       "",
       " OFFSET 40"},
      {"unusable key",
       DbKind::Sqlite,
       std::string("x > 0"),
       {key("a", false, false)},
       at({CellValue::integer(1)}, 7),
       " WHERE (x > 0\n)",
       " OFFSET 7"},
      {"key count changed",
       DbKind::Sqlite,
       std::nullopt,
       {key("a"), key("b")},
       at({CellValue::integer(1)}, 9),
       "",
       " OFFSET 9"},
  };
  for (const Case& c : cases) {
    auto [where, offset] = page_where_clause(c.dialect, c.filter, c.keys, c.cursor);
    EXPECT_EQ(where, c.where) << c.name;
    EXPECT_EQ(offset, c.offset) << c.name;
  }
}

TEST(KeysetPaging, OrderByTexts) {
  // Without keys the clause vanishes altogether; a bare ORDER BY would not parse.
  EXPECT_EQ(page_order_by({}), "");
  EXPECT_EQ(page_order_by({key("\"t\".\"a\""), key("\"t\".\"b\"", true)}),
            " ORDER BY \"t\".\"a\" ASC, \"t\".\"b\" DESC");
  // The table text arrives already quoted and the system column is added bare. In PostgreSQL, ctid
  // is the row's physical position.
  SortKey ctid = system_column_sort_key("\"public\".\"t\"", "ctid");
  EXPECT_EQ(ctid.expression, "\"public\".\"t\".ctid");
  EXPECT_TRUE(ctid.usable);
}

// A page with fewer rows than the limit is the last one, so there is no next position to compute.
TEST(KeysetPaging, NextValuesOnlyFromAFullPage) {
  QueryRows page;
  page.columns = {ResultColumn{"id", "integer", std::nullopt},
                  ResultColumn{"n", "text", std::nullopt}};
  page.rows = {{CellValue::integer(1), CellValue::text("a")},
               {CellValue::integer(2), CellValue::text("b")}};
  // One key finds its column by name, the other by index. Values follow the key order, not the
  // column order: the last row (2, "b") gives {"b", 2}.
  std::vector<SortKey> keys = {SortKey{std::string("n"), "n", false, true},
                               SortKey{std::size_t{0}, "id", false, true}};
  EXPECT_EQ(keyset_cursor(keys, page, 2).value(),
            (std::vector<CellValue>{CellValue::text("b"), CellValue::integer(2)}));
  EXPECT_FALSE(keyset_cursor(keys, page, 3));  // not full
  // A key whose column is not in the result has no value to continue from, so the whole cursor is
  // refused.
  keys[0].column = std::string("nope");
  EXPECT_FALSE(keyset_cursor(keys, page, 2));
  // Restores the valid name, so the refusal can come only from the usable flag.
  keys[0] = SortKey{std::string("n"), "n", false, false};
  EXPECT_FALSE(keyset_cursor(keys, page, 2));
}

}  // namespace
}  // namespace tavoln::db
