// Single-SELECT check, view offers and default view names.
#include "db/sql/view_sql.h"

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {

// Checks the three helpers behind saving a query as a view: reducing a text to its one SELECT,
// deciding whether to offer a view, and proposing a name. Each is called on its own with plain
// strings.
TEST(SingleSelectForView, OneSelectOrAMessage) {
  EXPECT_EQ(single_select_for_view("SELECT 1; SELECT 2", DbKind::Sqlite).error(),
            "Uma view é feita de UM comando SELECT, e esta consulta tem 2");
  // Blank text has its own message and is not reported as a wrong kind of statement.
  EXPECT_EQ(single_select_for_view("  ", DbKind::Sqlite).error(), "A consulta está vazia");
  EXPECT_EQ(single_select_for_view("DELETE FROM t", DbKind::Sqlite).error(),
            "Uma view só pode ser criada a partir de um SELECT");
  // The result comes without the closing semicolon.
  EXPECT_EQ(single_select_for_view("select 1;", DbKind::Sqlite).value(), "select 1");
  EXPECT_EQ(
      single_select_for_view(" with x as (select 1) select * from x ", DbKind::Postgres).value(),
      "with x as (select 1) select * from x");
}

TEST(ViewCandidate, PlainSelectStarIsNotOffered) {
  struct Case {
    const char* text;
    bool offered;
  };
  // Sorting by one column or adding a limit keeps a select-star plain, but a WHERE, a JOIN or a
  // second sort column makes it worth offering.
  const Case cases[] = {
      {"SELECT * FROM t", false},
      {"SELECT t.* FROM s.t AS x ORDER BY id LIMIT 10", false},
      {"SELECT * FROM t x", false},
      {"SELECT * FROM t;", false},
      {"SELECT * FROM t WHERE id > 3", true},
      {"SELECT a, b FROM t", true},
      {"SELECT * FROM t JOIN u ON t.id = u.id", true},
      {"SELECT * FROM t ORDER BY a, b", true},
      {"SELECT * FROM t LIMIT 5", false},
      {"VALUES (1)", true},
      {"DELETE FROM t", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(view_candidate_sql(c.text, DbKind::Sqlite).has_value(), c.offered) << c.text;
}

// Each run of other characters becomes one underscore and none is left at the end, so "a--b__c"
// gives v_a_b_c. Letters with no plain form are dropped, which leaves just "v" for 日本.
TEST(ViewNameSuggestion, FoldsAccentsAndSeparators) {
  EXPECT_EQ(view_name_suggestion("Vendas por Mês"), "v_vendas_por_mes");
  EXPECT_EQ(view_name_suggestion(""), "v");
  EXPECT_EQ(view_name_suggestion("  ÀÉÎÕÜ ç-ñ!! "), "v_aeiou_c_n");
  EXPECT_EQ(view_name_suggestion("a--b__c"), "v_a_b_c");
  EXPECT_EQ(view_name_suggestion("日本"), "v");
}

}  // namespace
}  // namespace tavoln::db
