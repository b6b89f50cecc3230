// The table tab's SELECT text: quoted names in each dialect, the filter kept as written.
#include "db/sql/table_select.h"

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {

TEST(TableSelectSql, ColumnsFilterAndSort) {
  EXPECT_EQ(
      table_select_sql(DbKind::Sqlite, {"", "a\"b"}, std::nullopt, std::nullopt, std::nullopt),
      "SELECT *\nFROM \"a\"\"b\"");
  EXPECT_EQ(table_select_sql(DbKind::Postgres, {"s", "t.u"}, std::vector<std::string>{"x", "Y"},
                             "x > 1 -- c", TableSort{"Y", true}),
            "SELECT \"x\", \"Y\"\nFROM \"s\".\"t.u\"\nWHERE x > 1 -- c\nORDER BY \"Y\" DESC");
  EXPECT_EQ(table_select_sql(DbKind::Mysql, {"", "t"}, std::nullopt, std::nullopt,
                             TableSort{"a`b", false}),
            "SELECT *\nFROM `t`\nORDER BY `a``b` ASC");
}

}  // namespace
}  // namespace tavoln::db
