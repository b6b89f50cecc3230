// Box sizes, the automatic arrangement and the merge with stored and previous positions.
#include "db/erd/erd_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "db/erd/erd_test_support.h"
#include "db/erd/erd_viewport.h"

namespace tavoln::db {
namespace {

using test::erd_table;
using test::ErdCol;
using test::FixedWidthMeasurer;

ErdTable node(std::string name) { return {std::move(name), {}}; }
ErdEdge link(std::size_t from, std::size_t to) { return {{}, {}, from, to, false}; }
std::vector<ErdSize> same_sizes(std::size_t n) { return std::vector<ErdSize>(n, {170, 64}); }

TEST(ErdLayout, BoxSizes) {
  const FixedWidthMeasurer m;
  std::vector<ErdCol> ten;
  for (int i = 0; i < 10; ++i) ten.push_back({"c" + std::to_string(i), "text", i == 0 ? 1 : 0});
  ten[5].name = "ref";
  const std::vector<TableStructure> s = {
      erd_table("t", {{"id", "integer", 1}}),
      erd_table(std::string(80, 'n'), {{"id"}}),
      erd_table("ten", ten, {{{"ref"}, "t", {}}}),
      erd_table("nokeys", {{"a"}, {"b"}}),
      erd_table("wide", {{std::string(20, 'w'), "character varying(40)"}}),
  };
  const ErdGraph g = build_erd_graph(s, std::nullopt, 1);
  const auto all = erd_box_sizes(g.tables, false, m);
  EXPECT_EQ(all[0], (ErdSize{170, 64}));   // short texts: the narrowest box, one row
  EXPECT_EQ(all[1].w, 340);                // a very long name: the widest box
  EXPECT_EQ(all[2].h, 10 * 22 + 42);
  // 20 * 7 + 56 + 11 * 7 ("varchar(40)") = 273
  EXPECT_EQ(all[4].w, 273);
  const auto keys = erd_box_sizes(g.tables, true, m);
  EXPECT_EQ(keys[2].h, 108);  // two key columns and the hidden-columns row
  EXPECT_EQ(keys[3].h, 64);   // no key column: only the hidden-columns row
  EXPECT_EQ(keys[0].h, 64);   // nothing hidden: no extra row
}

TEST(ErdLayout, MeasureTableHoldsEachTextOnce) {
  const std::vector<TableStructure> s = {erd_table("a", {{"id", "INTEGER"}, {"nome", "text"}}),
                                         erd_table("b", {{"id", "integer"}, {"a", "text"}})};
  const ErdGraph g = build_erd_graph(s, std::nullopt, 1);
  const auto texts = erd_texts_to_measure(g.tables);
  // Titles a, b; columns id, nome, a; types integer, text.
  EXPECT_EQ(texts.size(), 7u);
  ErdMeasureTable table;
  for (const auto& [font, text] : texts) table.set(font, text, 7.0 * double(text.size()));
  EXPECT_TRUE(erd_texts_to_measure(g.tables, &table).empty());
  EXPECT_EQ(erd_box_sizes(g.tables, false, table),
            erd_box_sizes(g.tables, false, FixedWidthMeasurer{}));
}

TEST(ErdLayout, TwoUnrelatedTablesStartTwoRows) {
  const auto p = erd_auto_layout({node("a"), node("b")}, {}, same_sizes(2));
  EXPECT_EQ(p, (std::vector<ErdPoint>{{0, 0}, {0, 154}}));
}

TEST(ErdLayout, IsolatedTablesPackIntoRows) {
  // Limit 1.5 * sqrt(5 * 260 * 154) = 671.2: two boxes per row.
  std::vector<ErdTable> t;
  for (char c : std::string("abcde")) t.push_back(node(std::string(1, c)));
  const auto p = erd_auto_layout(t, {}, same_sizes(5));
  EXPECT_EQ(p, (std::vector<ErdPoint>{{0, 0}, {260, 0}, {0, 154}, {260, 154}, {0, 308}}));
}

TEST(ErdLayout, ChainRunsFromReferencedToReferencing) {
  // a references b, b references c: c, b, a from left to right.
  const std::vector<ErdSize> sizes = {{200, 64}, {180, 86}, {170, 64}};
  const auto p =
      erd_auto_layout({node("a"), node("b"), node("c")}, {link(0, 1), link(1, 2)}, sizes);
  EXPECT_EQ(p[2].x, 0);
  EXPECT_EQ(p[1].x, 170 + 120);
  EXPECT_EQ(p[0].x, 170 + 120 + 180 + 120);
  const float top = std::min({p[0].y, p[1].y, p[2].y});
  EXPECT_EQ(top, 0);
  // Each box centred on its neighbours: all three centres on one line.
  EXPECT_FLOAT_EQ(p[0].y + 32, p[1].y + 43);
  EXPECT_FLOAT_EQ(p[1].y + 43, p[2].y + 32);
}

TEST(ErdLayout, LongChainFoldsIntoBandsThatAFitShows) {
  struct Case {
    std::size_t tables;
    bool folded;
  };
  for (const Case c : {Case{20, false}, Case{27, false}, Case{300, true}, Case{500, true}}) {
    // Each table references the one before it: one layer per table.
    std::vector<ErdTable> t;
    std::vector<ErdEdge> e;
    for (std::size_t i = 0; i < c.tables; ++i) {
      t.push_back(node("t" + std::to_string(i)));
      if (i > 0) e.push_back(link(i, i - 1));
    }
    const auto sizes = same_sizes(c.tables);
    const auto p = erd_auto_layout(t, e, sizes);
    std::vector<ErdBox> boxes;
    for (std::size_t i = 0; i < p.size(); ++i) boxes.push_back({p[i].x, p[i].y, 170, 64});
    const bool one_row = std::ranges::all_of(p, [](const ErdPoint& q) { return q.y == 0; });
    EXPECT_EQ(one_row, !c.folded) << c.tables;
    // Each band runs left to right: a table sits right of the one it references, or starts a
    // band under it.
    for (std::size_t i = 1; i < p.size(); ++i)
      EXPECT_TRUE(p[i].x == p[i - 1].x + 290 || (p[i].x == 0 && p[i].y >= p[i - 1].y + 64 + 90))
          << c.tables << " table " << i;
    if (!c.folded) continue;
    const auto fit = erd_fit(boxes, 1400, 900);
    ASSERT_TRUE(fit);
    // A chain of 500 shows at about a fifth of its size, above the lowest zoom (a strip of one
    // band would sit at the lowest zoom and still overflow the canvas).
    if (c.tables == 500) {
      EXPECT_GT(fit->zoom, 0.19f);
    }
    for (const ErdBox& b : boxes) {
      const float left = fit->pan_x + fit->zoom * b.x, top = fit->pan_y + fit->zoom * b.y;
      EXPECT_GE(left, 0) << c.tables;
      EXPECT_GE(top, 0) << c.tables;
      EXPECT_LE(left + fit->zoom * b.w, 1400) << c.tables;
      EXPECT_LE(top + fit->zoom * b.h, 900) << c.tables;
    }
  }
}

TEST(ErdLayout, CycleDropsOneReference) {
  for (bool a_first : {true, false}) {
    const std::vector<ErdTable> t = a_first ? std::vector<ErdTable>{node("a"), node("b")}
                                            : std::vector<ErdTable>{node("b"), node("a")};
    const auto p = erd_auto_layout(t, {link(0, 1), link(1, 0)}, same_sizes(2));
    // The first in group order references the second and sits right of it.
    EXPECT_EQ(p[0].x, 290) << a_first;
    EXPECT_EQ(p[1].x, 0) << a_first;
    EXPECT_EQ(p[0].y, p[1].y);
  }
}

TEST(ErdLayout, SelfReferenceChangesNoLayer) {
  const auto alone = erd_auto_layout({node("t")}, {link(0, 0)}, same_sizes(1));
  EXPECT_EQ(alone, (std::vector<ErdPoint>{{0, 0}}));
  const auto pair =
      erd_auto_layout({node("t"), node("u")}, {link(0, 0), link(0, 1)}, same_sizes(2));
  EXPECT_EQ(pair, (std::vector<ErdPoint>{{290, 0}, {0, 0}}));
}

TEST(ErdLayout, LayersStackWithGapsAndLargestGroupFirst) {
  // Group {loner} comes first by index, but the group of three is placed first.
  const std::vector<ErdTable> t = {node("loner"), node("hub"), node("x"), node("y")};
  const auto p = erd_auto_layout(t, {link(2, 1), link(3, 1)}, same_sizes(4));
  EXPECT_EQ(p[1].x, 0);
  EXPECT_EQ(p[2].x, 290);
  EXPECT_EQ(p[3].x, 290);
  EXPECT_EQ(std::abs(p[3].y - p[2].y), 64 + 36);
  // The hub sits in the middle of what references it.
  EXPECT_FLOAT_EQ(p[1].y, (p[2].y + p[3].y) / 2);
  EXPECT_EQ(std::min(p[2].y, p[3].y), 0);
  // The loner: right of the group (ends at 460) when it fits under the limit, else below.
  EXPECT_TRUE((p[0].x == 550 && p[0].y == 0) || (p[0].x == 0 && p[0].y > 164)) << p[0].x;
}

TEST(ErdLayout, SameInputSameArrangement) {
  std::vector<ErdTable> t;
  std::vector<ErdEdge> e;
  std::vector<ErdSize> sizes;
  for (std::size_t i = 0; i < 120; ++i) {
    t.push_back(node("t" + std::to_string(i)));
    sizes.push_back({170.0f + float(i % 7) * 20, 64.0f + float(i % 5) * 22});
    if (i > 0) e.push_back(link(i, (i * 37) % i));
    if (i % 9 == 0 && i > 2) e.push_back(link(i / 3, i));  // some cycles
  }
  const auto first = erd_auto_layout(t, e, sizes);
  EXPECT_EQ(first, erd_auto_layout(t, e, sizes));
  // No two boxes of one layer overlap.
  for (std::size_t i = 0; i < t.size(); ++i)
    for (std::size_t j = i + 1; j < t.size(); ++j) {
      if (first[i].x != first[j].x) continue;
      const bool apart = first[i].y + sizes[i].h + 36 <= first[j].y + 0.01f ||
                         first[j].y + sizes[j].h + 36 <= first[i].y + 0.01f;
      EXPECT_TRUE(apart) << i << " " << j;
    }
  EXPECT_TRUE(erd_auto_layout({}, {}, {}).empty());
}

TEST(ErdLayout, StoredPositionsWinAndNewTablesGoBeside) {
  const std::vector<ErdTable> t = {node("a"), node("b"), node("novo")};
  const auto sizes = same_sizes(3);
  const std::vector<ErdPoint> automatic = {{0, 0}, {290, 0}, {580, 40}};
  const ErdStoredLayout stored = {{"a", {10, 20}}, {"b", {400, -30}}, {"gone", {9, 9}}};
  const ErdPlacement placed = erd_place_boxes(t, sizes, automatic, &stored, {}, false);
  EXPECT_TRUE(placed.manual_layout);
  EXPECT_EQ(placed.boxes[0], (ErdBox{10, 20, 170, 64}));
  EXPECT_EQ(placed.boxes[1], (ErdBox{400, -30, 170, 64}));
  // 120 right of the placed boxes, top-aligned with them.
  EXPECT_EQ(placed.boxes[2], (ErdBox{690, -30, 170, 64}));

  const ErdPlacement fresh = erd_place_boxes(t, sizes, automatic, nullptr, {}, false);
  EXPECT_FALSE(fresh.manual_layout);
  EXPECT_EQ(fresh.boxes[2], (ErdBox{580, 40, 170, 64}));
  // Without a manual arrangement previous positions are not kept.
  const std::vector<ErdNamedBox> before = {{"a", {5, 5, 170, 64}}};
  EXPECT_EQ(erd_place_boxes(t, sizes, automatic, nullptr, before, false).boxes[0],
            (ErdBox{0, 0, 170, 64}));
}

TEST(ErdLayout, PreviousPositionsFollowTableNamesNotIndices) {
  // Depth 1 showed a, b (b moved by hand); depth 2 of another focus shows a, c: same count.
  const std::vector<ErdNamedBox> before = {{"a", {0, 0, 170, 64}}, {"b", {700, 500, 170, 64}}};
  const std::vector<ErdTable> now = {node("a"), node("c")};
  const std::vector<ErdPoint> automatic = {{0, 0}, {290, 0}};
  const ErdPlacement p = erd_place_boxes(now, same_sizes(2), automatic, nullptr, before, true);
  EXPECT_TRUE(p.manual_layout);
  EXPECT_EQ(p.boxes[0], (ErdBox{0, 0, 170, 64}));
  EXPECT_NE(p.boxes[1].x, 700);  // c never takes b's place
  EXPECT_EQ(p.boxes[1], (ErdBox{290, 0, 170, 64}));
  // The stored form of the next drag names each table at its own place.
  const auto stored = erd_layout_to_store(now, p.boxes);
  EXPECT_EQ(stored, (ErdStoredLayout{{"a", {0, 0}}, {"c", {290, 0}}}));
  // More tables than before: the known ones keep their places.
  const std::vector<ErdTable> more = {node("b"), node("a"), node("c")};
  const ErdPlacement m =
      erd_place_boxes(more, same_sizes(3), {{0, 0}, {290, 0}, {580, 0}}, nullptr, before, true);
  EXPECT_EQ(m.boxes[0], (ErdBox{700, 500, 170, 64}));
  EXPECT_EQ(m.boxes[1], (ErdBox{0, 0, 170, 64}));
  EXPECT_EQ(m.boxes[2], (ErdBox{990, 0, 170, 64}));
}

TEST(ErdLayout, StoredFormRoundsHalfAwayFromZero) {
  const std::vector<ErdTable> t = {node("b"), node("a"), node("b")};
  const std::vector<ErdBox> boxes = {{10.5f, -10.5f, 1, 1}, {0.49f, 2.5f, 1, 1}, {3, 4, 1, 1}};
  EXPECT_EQ(erd_layout_to_store(t, boxes),
            (ErdStoredLayout{{"a", {0, 3}}, {"b", {3, 4}}}));  // the last "b" kept
  EXPECT_EQ(erd_layout_to_store({node("x")}, {{10.5f, 0, 1, 1}}).at("x")[0], 11);
  EXPECT_EQ(erd_diagram_key(std::nullopt), "*");
  EXPECT_EQ(erd_diagram_key(std::string("pedidos")), "pedidos");
}

}  // namespace
}  // namespace tavoln::db
