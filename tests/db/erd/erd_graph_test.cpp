// The diagram's graph: nodes, links, the focus neighbourhood and the column helpers.
#include "db/erd/erd_graph.h"

#include <gtest/gtest.h>

#include "db/erd/erd_test_support.h"

namespace tavoln::db {
namespace {

using test::erd_table;
using test::ErdCol;

// Keeps the graph's own order, so comparisons with this list check the order of the tables as well
// as which ones are present.
std::vector<std::string> names(const ErdGraph& g) {
  std::vector<std::string> out;
  for (const ErdTable& t : g.tables) out.push_back(t.name);
  return out;
}

// a references b and b references c. Columns given by name alone take the defaults of ErdCol:
// integer, outside the primary key and nullable.
std::vector<TableStructure> chain() {
  return {erd_table("a", {{"id", "integer", 1}, {"b_id"}}, {{{"b_id"}, "b", {"id"}}}),
          erd_table("b", {{"id", "integer", 1}, {"c_id"}}, {{{"c_id"}, "c", {"id"}}}),
          erd_table("c", {{"id", "integer", 1}})};
}

TEST(ErdGraph, LinksResolveByExactNameThenLetterCase) {
  // One key whose target differs only in letter case, one whose target does not exist and one that
  // points at a view. The key columns of Clientes are declared out of key order: codigo is second
  // in the key but first in the table.
  const std::vector<TableStructure> s = {
      erd_table("Pedidos", {{"id", "integer", 1}, {"cliente", "integer", 0, true}},
                {{{"cliente"}, "CLIENTES", {}}, {{"id"}, "sumida", {"id"}}}),
      erd_table("Clientes", {{"codigo", "text", 2}, {"id", "integer", 1}}),
      erd_table("resumo", {{"id"}}, {}, true),
      erd_table("itens", {{"p"}}, {{{"p"}, "resumo", {"id"}}}),
  };
  const ErdGraph g = build_erd_graph(s, std::nullopt, 1);
  // Tables keep their input order and the view is left out, so itens moves from index 3 to 2.
  EXPECT_EQ(names(g), (std::vector<std::string>{"Pedidos", "Clientes", "itens"}));
  ASSERT_EQ(g.edges.size(), 1u);  // the missing table and the view give no link
  EXPECT_EQ(g.edges[0].from, 0u);
  EXPECT_EQ(g.edges[0].to, 1u);
  // No referenced columns: the target's key in key order.
  EXPECT_EQ(g.edges[0].to_columns, (std::vector<std::string>{"id", "codigo"}));
  // cliente is declared NOT NULL, so each row must have a referenced row.
  EXPECT_FALSE(g.edges[0].optional);
  EXPECT_TRUE(g.tables[0].columns[1].is_fk);
  EXPECT_TRUE(g.tables[0].columns[1].required);
  EXPECT_TRUE(g.tables[0].columns[0].is_fk);  // a source column of the unresolved key too
  EXPECT_FALSE(g.focus_index);
  EXPECT_FALSE(g.more_beyond);
}

TEST(ErdGraph, OptionalWhenSomeKeyColumnMayBeNull) {
  struct Case {
    std::vector<ErdCol> cols;
    std::vector<std::string> fk_cols;
    bool optional;
  };
  // In the second case y has not_null false but is in the primary key, which is enough to rule out
  // NULL. One nullable column makes the whole key optional, as the first case shows.
  const std::vector<Case> cases = {
      {{{"x", "int", 0, true}, {"y", "int", 0, false}}, {"x", "y"}, true},
      {{{"x", "int", 0, true}, {"y", "int", 1, false}}, {"x", "y"}, false},
      {{{"x", "int", 0, true}}, {"x", "ghost"}, false},  // a column not found is not optional
      {{{"x", "int", 0, false}}, {"x"}, true},
  };
  for (const Case& c : cases) {
    const std::vector<TableStructure> s = {erd_table("t", c.cols, {{c.fk_cols, "u", {}}}),
                                           erd_table("u", {{"id"}})};
    // The foreign key names no referenced columns and u has no primary key to fall back on, so the
    // link is kept with an empty target list.
    const ErdGraph g = build_erd_graph(s, std::nullopt, 1);
    ASSERT_EQ(g.edges.size(), 1u);
    EXPECT_EQ(g.edges[0].optional, c.optional) << c.fk_cols.size();
    EXPECT_TRUE(g.edges[0].to_columns.empty());  // u has no key
  }
}

TEST(ErdGraph, FocusNeighbourhoodByDepth) {
  struct Case {
    std::optional<std::string> focus;
    std::size_t depth;
    std::vector<std::string> tables;
    bool more_beyond;
    std::optional<std::size_t> focus_index;
  };
  // Links count in both directions: from c, depth 1 reaches b although b is the one that
  // references c. The focus is not moved to the front, hence index 1 there. An unknown focus gives
  // the whole graph without a focus index.
  const std::vector<Case> cases = {
      {"a", 1, {"a", "b"}, true, 0},
      {"a", 2, {"a", "b", "c"}, false, 0},
      {"c", 1, {"b", "c"}, true, 1},
      {"B", 1, {"a", "b", "c"}, false, 1},  // resolved in another letter case
      {"a", 0, {"a", "b"}, true, 0},        // depth never below 1
      {"nada", 1, {"a", "b", "c"}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const ErdGraph g = build_erd_graph(chain(), c.focus, c.depth);
    EXPECT_EQ(names(g), c.tables) << *c.focus << c.depth;
    EXPECT_EQ(g.more_beyond, c.more_beyond) << *c.focus << c.depth;
    EXPECT_EQ(g.focus_index, c.focus_index) << *c.focus;
    // Edges index the reduced table list, not the input. For focus c at depth 1 the tables b and c
    // move from 1 and 2 to 0 and 1; an edge that kept the old index 2 would point past the end.
    for (const ErdEdge& e : g.edges) {
      EXPECT_LT(e.from, g.tables.size());
      EXPECT_LT(e.to, g.tables.size());
    }
  }
}

TEST(ErdGraph, SelfReferenceIsALinkButNoNeighbour) {
  const std::vector<TableStructure> s = {
      erd_table("loner", {{"id"}}),
      erd_table("tree", {{"id", "int", 1}, {"parent"}}, {{{"parent"}, "tree", {"id"}}})};
  // loner has no link to tree, so it is left out without setting more_beyond: the flag concerns
  // tables reachable by links, not every table that is not shown.
  const ErdGraph g = build_erd_graph(s, std::string("tree"), 1);
  EXPECT_EQ(names(g), (std::vector<std::string>{"tree"}));
  ASSERT_EQ(g.edges.size(), 1u);
  EXPECT_EQ(g.edges[0].from, g.edges[0].to);
  EXPECT_FALSE(g.more_beyond);
  // The link from the table to itself is dropped from the neighbour lists, leaving one empty list
  // for the one table.
  EXPECT_EQ(erd_adjacency(1, g.edges), (std::vector<std::vector<std::size_t>>{{}}));

  const std::vector<TableStructure> alone = {erd_table("x", {{"id"}}), erd_table("y", {{"id"}})};
  const ErdGraph solo = build_erd_graph(alone, std::string("x"), 1);
  EXPECT_EQ(names(solo), (std::vector<std::string>{"x"}));
  EXPECT_FALSE(solo.more_beyond);
}

TEST(ErdGraph, AdjacencyCountsParallelLinksOnce) {
  // The fields are source columns, target columns, from, to and optional. 2 to 0 and 0 to 2 become
  // one neighbour on each side, 1 to 1 disappears, and 2 to 1 is entered for both ends. Each list
  // comes out in ascending order.
  const std::vector<ErdEdge> edges = {
      {{}, {}, 2, 0, false}, {{}, {}, 0, 2, false}, {{}, {}, 1, 1, false}, {{}, {}, 2, 1, false}};
  EXPECT_EQ(erd_adjacency(3, edges), (std::vector<std::vector<std::size_t>>{{2}, {2}, {0, 1}}));
}

TEST(ErdGraph, VisibleColumnsAndAnchors) {
  // ref points back at the same table, which makes it a foreign-key column without needing a
  // second table.
  const std::vector<TableStructure> s = {
      erd_table("t", {{"a"}, {"id", "int", 1}, {"b"}, {"ref"}, {"c"}}, {{{"ref"}, "t", {"id"}}})};
  const ErdTable t = build_erd_graph(s, std::nullopt, 1).tables[0];
  EXPECT_EQ(erd_visible_columns(t, false), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  // The results are indices into the full column list, not positions among the shown rows: id
  // stays 1 and ref stays 3.
  EXPECT_EQ(erd_visible_columns(t, true), (std::vector<std::size_t>{1, 3}));
  // y + 34 + 4 + 22 e + 11 for the first shown match, else the header middle.
  EXPECT_FLOAT_EQ(erd_column_anchor_y(t, 100, false, {"ref"}), 100 + 38 + 66 + 11);
  // With only keys shown, ref is the second row, so one row height of 22 comes before it instead
  // of the three of the full view.
  EXPECT_FLOAT_EQ(erd_column_anchor_y(t, 100, true, {"ref"}), 100 + 38 + 22 + 11);
  // b is hidden in this mode, so the search goes on to id in the first row.
  EXPECT_FLOAT_EQ(erd_column_anchor_y(t, 100, true, {"b", "id"}), 100 + 38 + 11);
  // No shown column matches, so the anchor is half the 34 px header: 100 + 17.
  EXPECT_FLOAT_EQ(erd_column_anchor_y(t, 100, true, {"b"}), 117);
  EXPECT_FLOAT_EQ(erd_column_anchor_y(t, 100, false, {}), 117);
}

TEST(ErdGraph, ShortTypeNames) {
  // Names are lower-cased, accented letters included, and a length or array suffix survives the
  // shortening. Types without a short form are only lower-cased, and an empty name stays empty.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"TIMESTAMP WITH TIME ZONE", "timestamptz"},
      {"timestamp without time zone", "timestamp"},
      {"character varying(40)", "varchar(40)"},
      {"DOUBLE PRECISION", "double"},
      {"character varying[]", "varchar[]"},
      {"INTEGER", "integer"},
      {"ÇÃO", "ção"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(erd_short_type_name(in), out) << in;
}

}  // namespace
}  // namespace tavoln::db
