// Display and quoted forms of schema-qualified relation names.
#include "db/sql/qualified_name.h"

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {

// "public" is dropped only when the rest stays unambiguous: "a.b" alone would read as table b in
// schema a, so it keeps the prefix. An empty schema is shown as if it were "public". Display text
// has no quoting or escaping, so it is not SQL.
TEST(QualifiedName, DisplayLeavesPublicOut) {
  EXPECT_EQ(display_qualified_name("public", "users"), "users");
  EXPECT_EQ(display_qualified_name("public", "a.b"), "public.a.b");
  EXPECT_EQ(display_qualified_name("sales", "orders"), "sales.orders");
  EXPECT_EQ(display_qualified_name(QualifiedName{"", "keep.me"}), "public.keep.me");
  EXPECT_EQ(display_qualified_name(QualifiedName{"a.b", "c\"d"}), "a.b.c\"d");
}

// PostgreSQL names split at the first dot, so "a.b.c" is schema a and table "b.c". For MySQL and
// SQLite the whole text is the table name, dots included.
TEST(QualifiedName, DisplayNameParsesPerDialect) {
  struct Case {
    DbKind dialect;
    const char* display;
    QualifiedName relation;
  };
  // A name without a dot leaves the schema empty instead of filling in "public"; the two are
  // different QualifiedName values.
  const Case cases[] = {
      {DbKind::Postgres, "users", {"", "users"}},
      {DbKind::Postgres, "public.users", {"public", "users"}},
      {DbKind::Postgres, "a.b.c", {"a", "b.c"}},
      {DbKind::Mysql, "db.t", {"", "db.t"}},
      {DbKind::Sqlite, "main.t", {"", "main.t"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(relation_of_display_name(c.display, c.dialect), c.relation) << c.display;
}

// Every part is quoted whole in the dialect's quote, the quote doubled inside, so no name can
// end the identifier early; PostgreSQL names its schema unless told to leave "public" out.
TEST(QuoteRelation, EachPartQuotedWholePerDialect) {
  // written is the result with the default arguments, omitted the one with DefaultSchema::Omitted;
  // they differ only for PostgreSQL relations in "public" or with an empty schema.
  struct Case {
    DbKind dialect;
    QualifiedName relation;
    const char* written;
    const char* omitted;
  };
  // "Public" is kept in both forms because quoted identifiers are case-sensitive, making it
  // another schema than "public". Only the dialect's own quote is doubled: a"b is left as it is
  // inside MySQL backquotes, while a`b becomes a``b. A dot inside a part stays within its quotes
  // and does not split the name.
  const Case cases[] = {
      {DbKind::Postgres, {"", "users"}, R"("public"."users")", R"("users")"},
      {DbKind::Postgres, {"public", "users"}, R"("public"."users")", R"("users")"},
      {DbKind::Postgres, {"Public", "users"}, R"("Public"."users")", R"("Public"."users")"},
      {DbKind::Postgres, {"sales", "Orders"}, R"("sales"."Orders")", R"("sales"."Orders")"},
      {DbKind::Postgres, {"", "keep.me"}, R"("public"."keep.me")", R"("keep.me")"},
      {DbKind::Postgres, {"a.b", "c\"d"}, R"("a.b"."c""d")", R"("a.b"."c""d")"},
      {DbKind::Postgres, {"s\"x", "t\"y.z"}, R"("s""x"."t""y.z")", R"("s""x"."t""y.z")"},
      {DbKind::Postgres, {"", "select"}, R"("public"."select")", R"("select")"},
      {DbKind::Postgres, {"", "my table"}, R"("public"."my table")", R"("my table")"},
      {DbKind::Mysql, {"", "db.t"}, "`db.t`", "`db.t`"},
      {DbKind::Mysql, {"other", "t"}, "`other`.`t`", "`other`.`t`"},
      {DbKind::Mysql, {"", "a`b"}, "`a``b`", "`a``b`"},
      {DbKind::Mysql, {"", "Order by"}, "`Order by`", "`Order by`"},
      {DbKind::Mysql, {"", "a\"b"}, "`a\"b`", "`a\"b`"},
      {DbKind::Sqlite, {"", "main.t"}, R"("main.t")", R"("main.t")"},
      {DbKind::Sqlite,
       {"", "a\"b; DROP TABLE x"},
       R"("a""b; DROP TABLE x")",
       R"("a""b; DROP TABLE x")"},
      {DbKind::Sqlite, {"", "table"}, R"("table")", R"("table")"},
      {DbKind::Sqlite, {"", "public"}, R"("public")", R"("public")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quote_relation(c.dialect, c.relation), c.written) << c.relation.name;
    // Leaving the schema out makes PostgreSQL look the table up through the session's search_path.
    EXPECT_EQ(quote_relation(c.dialect, c.relation, DefaultSchema::Omitted), c.omitted)
        << c.relation.name;
  }
}

}  // namespace
}  // namespace tavoln::db
