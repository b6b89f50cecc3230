// The grid's in-memory order of cell values and the row sort over handles.
#include "components/data_grid/cell_order.h"
#include "support/labels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavoln::ui {
namespace {

using db::CellValue;

// A row of one cell, so every sort in these tests runs on column 0.
db::Row row_of(CellValue v) { return db::Row{std::move(v)}; }

// Loads the values as one batch and returns their handles in sorted order. Handles count up from 0
// in load order, so each number in the result is also the index of a value in the list passed in.
std::vector<RowHandle> sorted(std::vector<CellValue> values, bool descending) {
  LoadedRows rows;
  std::vector<db::Row> batch;
  for (auto& v : values) batch.push_back(row_of(std::move(v)));
  rows.append(std::move(batch));
  std::vector<RowHandle> order(rows.size());
  // The starting order is load order, which is what decides the order of equal keys after a stable
  // sort.
  for (RowHandle h = 0; h < order.size(); ++h) order[h] = h;
  sort_rows(order, rows, 0, descending);
  return order;
}

// Kinds rank NULL, numbers, text, blobs, whatever their load order. Handle 0 is the NULL; 2.5 (3)
// and 10 (2) follow by value, with the unparsable Numeric (5) closing the numbers; then "A" (4)
// before "b" (1), and the blob (6) last.
TEST(CompareCellValues, MixedKindsSortByRankThenValue) {
  // NULL, Text b, Int 10, Float 2.5, Text A, Numeric abc, Blob of 5 bytes.
  const auto order =
      sorted({CellValue::null(), CellValue::text("b"), CellValue::integer(10), CellValue::real(2.5),
              CellValue::text("A"), CellValue::numeric("abc"), CellValue::blob(5)},
             false);
  EXPECT_EQ(order, (std::vector<RowHandle>{0, 3, 2, 5, 4, 1, 6}));
}

// Each case names the expected result for a against b, and the loop checks the swapped pair as
// well, so a rule needs only one entry.
TEST(CompareCellValues, PairsOrderAsTheRuleSays) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    CellValue a, b;
    std::strong_ordering expected;
  };
  // The two big integers become the same double, 2^63, so they only differ if Int pairs are
  // compared as integers. The signed zeros and NaNs show that floats follow a total order: -NaN,
  // -inf, numbers with -0 before +0, +inf, NaN. For text, folded letters decide first and the raw
  // bytes break ties, which is why "ABC" and "abc" are never equal.
  const std::vector<Case> cases = {
      {"two NULLs", CellValue::null(), CellValue::null(), std::strong_ordering::equal},
      {"Int 3 = Float 3.0", CellValue::integer(3), CellValue::real(3.0),
       std::strong_ordering::equal},
      {"Int 3 = Numeric 3.0", CellValue::integer(3), CellValue::numeric("3.0"),
       std::strong_ordering::equal},
      {"big Ints exactly", CellValue::integer(INT64_MAX - 1), CellValue::integer(INT64_MAX),
       std::strong_ordering::less},
      {"-0 before +0", CellValue::real(-0.0), CellValue::real(0.0), std::strong_ordering::less},
      {"+inf before NaN", CellValue::real(inf), CellValue::real(nan), std::strong_ordering::less},
      {"-NaN before -inf", CellValue::real(-nan), CellValue::real(-inf),
       std::strong_ordering::less},
      {"unparsable Numeric after numbers", CellValue::real(1e300), CellValue::numeric("x"),
       std::strong_ordering::less},
      {"Numeric with plus sign", CellValue::numeric("+2"), CellValue::integer(2),
       std::strong_ordering::equal},
      {"NULL before numbers", CellValue::null(), CellValue::integer(-5),
       std::strong_ordering::less},
      {"numbers before text", CellValue::integer(99), CellValue::text("0"),
       std::strong_ordering::less},
      {"e before é (bytes decide)", CellValue::text("e"), CellValue::text("é"),
       std::strong_ordering::less},
      {"Émile before emilf (é folds)", CellValue::text("Émile"), CellValue::text("emilf"),
       std::strong_ordering::less},
      {"strasse before Straße (ß not folded)", CellValue::text("strasse"),
       CellValue::text("Straße"), std::strong_ordering::less},
      {"ABC before abc, never equal", CellValue::text("ABC"), CellValue::text("abc"),
       std::strong_ordering::less},
      {"shorter text first", CellValue::text("ab"), CellValue::text("abc"),
       std::strong_ordering::less},
      {"Ç folds with c", CellValue::text("Çb"), CellValue::text("ca"),
       std::strong_ordering::greater},
      {"å is not folded", CellValue::text("å"), CellValue::text("b"),
       std::strong_ordering::greater},
      {"Greek capitals lower-case", CellValue::text("Ω"), CellValue::text("ω"),
       std::strong_ordering::less},
      {"text before blobs", CellValue::text("zzz"), CellValue::blob(0), std::strong_ordering::less},
      {"blobs by size", CellValue::blob(3), CellValue::blob(7), std::strong_ordering::less},
      {"bytes by length", CellValue::bytes({9, 9}), CellValue::bytes({1, 1, 1}),
       std::strong_ordering::less},
      {"blob and bytes equal rank", CellValue::blob(100), CellValue::bytes({1}),
       std::strong_ordering::equal},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_cell_values(c.a, c.b), c.expected) << c.what;
    // The order is antisymmetric.
    const auto reverse = compare_cell_values(c.b, c.a);
    // Comparing an ordering with 0 gives the ordering itself, and putting 0 on the left flips it.
    // An expected less therefore becomes greater here, and equal stays equal.
    EXPECT_EQ(reverse, 0 <=> (c.expected <=> 0)) << c.what << " (reversed)";
  }
  // The overload for optionals treats a missing value like a NULL cell, so the two compare equal.
  EXPECT_EQ(
      compare_cell_values(std::optional<CellValue>(), std::optional<CellValue>(CellValue::null())),
      std::strong_ordering::equal);
}

TAVOLN_TEST_LABELS(SortRows, threads);

// Handles 0, 2 and 3 hold 3, 3.0 and "3.0", which are equal keys. Descending must not be ascending
// read backwards: that would give 1, 3, 2, 0, 4, with the equal rows reversed.
TEST(SortRows, EqualKeysKeepTheirOrderInBothDirections) {
  const std::vector<CellValue> values = {CellValue::integer(3), CellValue::text("x"),
                                         CellValue::real(3.0), CellValue::numeric("3.0"),
                                         CellValue::integer(1)};
  EXPECT_EQ(sorted(values, false), (std::vector<RowHandle>{4, 0, 2, 3, 1}));
  EXPECT_EQ(sorted(values, true), (std::vector<RowHandle>{1, 0, 2, 3, 4}));
}

// Checks the sort against compare_cell_values pair by pair instead of against a fixed list. One
// emoji text is written in octal because in "\x80a" the letter would be read as another hex digit;
// an octal escape stops after three digits.
TEST(SortRows, TextSortAgreesWithThePairOrder) {
  // Texts whose first characters tie, differ only past them, or hold characters the short
  // sort key cannot hold.
  const std::vector<const char*> texts = {"Émile",
                                          "emilf",
                                          "e",
                                          "é",
                                          "",
                                          "abc",
                                          "ABC",
                                          "Abc",
                                          "abcd",
                                          "ab",
                                          "strasse",
                                          "Straße",
                                          "\xF0\x9F\x98\x80",
                                          "\360\237\230\200a",
                                          "\xEF\xBF\xBE",
                                          "\xEF\xBF\xBD",
                                          "aaaa\xF0\x9F\x98\x80",
                                          "aaaab",
                                          "İx",
                                          "i\xCC\x87x",
                                          "Ω",
                                          "ω"};
  std::vector<CellValue> values;
  for (const char* t : texts) values.push_back(CellValue::text(t));
  // A number and a NULL are mixed in so that the text keys are also sorted against other kinds.
  values.push_back(CellValue::integer(1));
  values.push_back(CellValue::null());
  for (bool descending : {false, true}) {
    // sorted takes its list by value, so values stays intact and can be looked up by handle below.
    const auto order = sorted(values, descending);
    for (std::size_t i = 1; i < order.size(); ++i) {
      const auto c = compare_cell_values(values[order[i - 1]], values[order[i]]);
      // Neighbours may be equal here; this loop checks the direction only, and the order of equal
      // keys is left to the other tests.
      EXPECT_TRUE(descending ? c >= 0 : c <= 0) << i << (descending ? " descending" : "");
    }
  }
}

// Row i holds i % 7, so a hundred rows share seven keys. The expected start is 0, 7, 14 and so on
// up to 98, then 1, 8, 15.
TEST(SortRows, LongListsMatchShortListRule) {
  std::vector<CellValue> values;
  for (int i = 0; i < 100; ++i) values.push_back(CellValue::integer(i % 7));
  const auto order = sorted(values, false);
  for (std::size_t i = 1; i < order.size(); ++i) {
    // The handle is the row's load position, so its remainder by 7 gives back the cell value
    // without a lookup.
    const auto a = order[i - 1] % 7, b = order[i] % 7;
    EXPECT_TRUE(a < b || (a == b && order[i - 1] < order[i])) << i;
  }
}

// Sorting 5, 1, 3 gives handles 1, 2, 0. The new page adds 3 (handle 3) and 0 (handle 4), and the
// merge must give 4, 1, 2, 3, 0: the new 3 goes behind the older one at handle 2.
TEST(SortRows, MergingAPageKeepsOrderAndStability) {
  LoadedRows rows;
  rows.append({row_of(CellValue::integer(5)), row_of(CellValue::integer(1)),
               row_of(CellValue::integer(3))});
  std::vector<RowHandle> order = {0, 1, 2};
  sort_rows(order, rows, 0, false);
  rows.append({row_of(CellValue::integer(3)), row_of(CellValue::integer(0))});
  // New handles are appended in load order, not sorted: their values are 3 and then 0. The merge
  // therefore has to order the tail itself.
  order.push_back(3);
  order.push_back(4);
  // The 3 is the length of the part already sorted; entries from that index on are the new page. A
  // wrong count would make the merge take unsorted handles as sorted.
  merge_sorted_rows(order, 3, rows, 0, false);
  EXPECT_EQ(order, (std::vector<RowHandle>{4, 1, 2, 3, 0}));
}

// The order a plain stable sort with compare_cell_values gives: what the sort must keep to.
std::vector<RowHandle> reference_order(const LoadedRows& rows, std::vector<RowHandle> order,
                                       bool descending) {
  // Descending swaps the test to greater-than and does not reverse the result, so equal rows keep
  // the order they had in the input list in both directions.
  std::stable_sort(order.begin(), order.end(), [&](RowHandle a, RowHandle b) {
    const auto c = compare_cell_values(rows.cell(a, 0), rows.cell(b, 0));
    return descending ? c > 0 : c < 0;
  });
  return order;
}

// Where two orders first part, with the values there: readable where a million-entry
// comparison is not. Empty when they are the same.
std::string first_difference(const LoadedRows& rows, const std::vector<RowHandle>& got,
                             const std::vector<RowHandle>& want) {
  // The sizes must match before the loop, which indexes want by positions of got.
  if (got.size() != want.size()) return "sizes differ";
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] == want[i]) continue;
    const auto text = [&](RowHandle h) {
      const CellValue& v = rows.cell(h, 0);
      // Written as handle, kind tag and display text. The tag tells apart values that may look
      // alike, such as a Numeric and a Text.
      return std::to_string(h) + ":" + std::to_string(v.tag()) + ":" +
             std::string(db::value_display_text(v).view());
    };
    return "at " + std::to_string(i) + " got " + text(got[i]) + ", want " + text(want[i]);
  }
  return "";
}

// Compares whole results of sort_rows and merge_sorted_rows with reference_order. Unlike a check
// of neighbours, this also catches equal keys that changed places.
TEST(SortRows, LongListsOrderExactlyAsTheComparisonDoes) {
  // Enough rows that the sort is split over threads; every value comes back many times, so
  // equal keys must keep their order.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<CellValue> values = {
      CellValue::null(),
      CellValue::integer(3),
      CellValue::real(3.0),
      CellValue::numeric("3.0"),
      CellValue::numeric("abc"),
      CellValue::real(nan),
      CellValue::real(-nan),
      CellValue::real(-0.0),
      CellValue::integer(0),
      CellValue::integer(INT64_MAX),
      CellValue::integer(INT64_MAX - 1),
      CellValue::real(-1e300),
      CellValue::text("e"),
      CellValue::text("é"),
      CellValue::text("Émile"),
      CellValue::text("emilf"),
      CellValue::text("strasse"),
      CellValue::text("Straße"),
      CellValue::text("STRASSE"),
      CellValue::text("ab"),
      CellValue::text("abc"),
      CellValue::text("ABC"),
      CellValue::text("açaí com guaraná e tapioca"),
      CellValue::text("acai com guarana e tapioca!"),
      CellValue::text("açaí com guaraná e tapioca"),
      CellValue::text(std::string("a\0b", 3)),
      CellValue::text("a"),
      CellValue::text("İstanbul"),
      CellValue::text("i\xCC\x87stanbul"),
      CellValue::text("\xFF\xFE invalid"),
      CellValue::text("\xEF\xBF\xBD invalid"),
      CellValue::text("\xF0\x9F\x98\x80"),
      CellValue::text(""),
      CellValue::blob(5),
      CellValue::blob(1),
  };
  // No Bytes among the Blobs: a Blob equals every Bytes value but Blobs differ among
  // themselves, and an order that is not transitive has no one sorted result to compare with.
  // One thread for the short list; the long one is split over threads and merged.
  for (const std::size_t count : {std::size_t{3'000}, std::size_t{150'000}}) {
    SCOPED_TRACE(count);
    LoadedRows rows;
    std::vector<db::Row> batch;
    // The fixed seed gives the same rows on every run, so a failure can be repeated.
    std::uint64_t x = 12345;
    for (std::size_t i = 0; i < count; ++i) {
      // A linear congruential step; the unsigned multiplication wraps modulo 2^64 by definition.
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      // The low bits of such a generator repeat after short cycles, so the index is taken from the
      // top 31 bits.
      batch.push_back(row_of(values[(x >> 33) % values.size()]));
    }
    rows.append(std::move(batch));
    std::vector<RowHandle> identity(rows.size());
    for (RowHandle h = 0; h < identity.size(); ++h) identity[h] = h;
    // Two thirds of the rows are sorted first and the rest arrive as the page: 2,000 and 1,000 in
    // the short run, 100,000 and 50,000 in the long one.
    const std::size_t page = count * 2 / 3;
    for (bool descending : {false, true}) {
      SCOPED_TRACE(descending ? "descending" : "ascending");
      auto order = identity;
      sort_rows(order, rows, 0, descending);
      // Built from identity and not from the sorted order, so the reference does not depend on the
      // code under test.
      const auto want = reference_order(rows, identity, descending);
      EXPECT_EQ(first_difference(rows, order, want), "");
      // A page appended after the sort is merged in behind its equals.
      auto merged = std::vector<RowHandle>(identity.begin(), identity.begin() + page);
      sort_rows(merged, rows, 0, descending);
      // The page goes in unsorted. Its handles are all higher than those of the sorted part, so
      // placing them behind their equals yields the same order as sorting everything at once, and
      // one reference serves both checks.
      merged.insert(merged.end(), identity.begin() + page, identity.end());
      merge_sorted_rows(merged, page, rows, 0, descending);
      EXPECT_EQ(first_difference(rows, merged, want), "");
    }
  }
}

}  // namespace
}  // namespace tavoln::ui
