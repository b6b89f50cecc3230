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

TEST(QualifiedName, PartsAreQuotedApartWhateverDotsTheyHold) {
  struct Case {
    QualifiedName table;
    const char* display;
    const char* with_schema;
    const char* without_public;
  };
  const Case cases[] = {
      {{"", "keep.me"}, "public.keep.me", "\"public\".\"keep.me\"", "\"keep.me\""},
      {{"public", "t"}, "t", "\"public\".\"t\"", "\"t\""},
      {{"keep", "me"}, "keep.me", "\"keep\".\"me\"", "\"keep\".\"me\""},
      {{"a.b", "c\"d"}, "a.b.c\"d", "\"a.b\".\"c\"\"d\"", "\"a.b\".\"c\"\"d\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(display_qualified_name(c.table), c.display);
    EXPECT_EQ(quote_pg_schema_qualified(c.table), c.with_schema);
    EXPECT_EQ(quote_pg_qualified(c.table), c.without_public);
  }
}

}  // namespace
}  // namespace tavoln::db
