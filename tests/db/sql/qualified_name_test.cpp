// Display and quoted forms of schema-qualified relation names.
#include "db/sql/qualified_name.h"

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {

TEST(QualifiedName, DisplaySplitAndQuote) {
  EXPECT_EQ(display_qualified_name("public", "users"), "users");
  EXPECT_EQ(display_qualified_name("public", "a.b"), "public.a.b");
  EXPECT_EQ(display_qualified_name("sales", "orders"), "sales.orders");
  EXPECT_EQ(split_qualified_name("users"), "\"public\".\"users\"");
  EXPECT_EQ(split_qualified_name("s\"x.t\"y.z"), "\"s\"\"x\".\"t\"\"y.z\"");
  EXPECT_EQ(quote_pg_qualified("public.users"), "\"users\"");
  EXPECT_EQ(quote_pg_qualified("Public.users"), "\"Public\".\"users\"");
  EXPECT_EQ(quote_pg_qualified("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(quote_pg_qualified("public.a.b"), "\"a.b\"");
}

}  // namespace
}  // namespace tavoln::db
