// The compact row batch: every kind of value reads back as it was stored.
#include "db/base/row_batch.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace tavoln::db {
namespace {

// NaN counts as equal to NaN, and -0.0 differs from 0.0. Plain == would get both wrong: it would
// fail the "nan" case against itself and let "minus zero" pass if the sign were lost. When at most
// one side holds a double, CellValue's own == decides.
bool same_cell(const CellValue& a, const CellValue& b) {
  const auto* x = std::get_if<double>(&a.v);
  const auto* y = std::get_if<double>(&b.v);
  if (x && y && std::isnan(*x)) return std::isnan(*y);
  if (x && y) return std::signbit(*x) == std::signbit(*y) && *x == *y;
  return a == b;
}

TEST(RowBatch, EveryKindOfValueRoundTrips) {
  using L = std::numeric_limits<std::int64_t>;
  using D = std::numeric_limits<double>;
  // The explicit length 4 keeps both NULs: a, NUL, b, NUL. Built from the pointer alone, the
  // string would stop after "a".
  const std::string nul_text("a\0b\0", 4);
  const std::string long_text(100'000, 'x');  // a block of its own
  const std::string edge_text(16 * 1024, 'y');  // the largest kept in a shared block
  struct Case {
    const char* name;
    CellValue value;
  };
  // The order matters: the checks at the end of the test read columns 16 ("emoji") and 17 ("long
  // text") by number, so a case inserted above them shifts both.
  const Case cases[] = {
      {"null", CellValue::null()},
      {"zero", CellValue::integer(0)},
      {"int min", CellValue::integer(L::min())},
      {"int max", CellValue::integer(L::max())},
      {"minus one", CellValue::integer(-1)},
      {"double", CellValue::real(0.1)},
      {"minus zero", CellValue::real(-0.0)},
      {"nan", CellValue::real(D::quiet_NaN())},
      {"inf", CellValue::real(D::infinity())},
      {"-inf", CellValue::real(-D::infinity())},
      {"denormal", CellValue::real(D::denorm_min())},
      {"numeric", CellValue::numeric("-12345678901234567890.000000001")},
      {"empty numeric", CellValue::numeric("")},
      {"text", CellValue::text("olá")},
      {"empty text", CellValue::text("")},
      {"nul bytes", CellValue::text(nul_text)},
      {"emoji", CellValue::text("ação 👍🏽 🇧🇷")},
      {"long text", CellValue::text(long_text)},
      {"edge text", CellValue::text(edge_text)},
      {"unloaded blob", CellValue::blob(L::max())},
      {"empty blob", CellValue::blob(0)},
      {"bytes", CellValue::bytes({0, 255, 10, 0})},
      {"empty bytes", CellValue::bytes({})},
  };
  // Each case in a row of its own, and all of them in one wide row, over many rows so texts
  // cross block boundaries.
  RowBatch one_per_row, wide;
  // Collects one cell per case, in table order, so column k of the wide batch holds cases[k].
  Row all;
  for (const Case& c : cases) {
    one_per_row.push_back(Row{c.value});
    all.push_back(c.value);
  }
  for (int i = 0; i < 200; ++i) wide.push_back(all);
  ASSERT_EQ(one_per_row.size(), std::size(cases));
  ASSERT_EQ(wide.size(), 200u);
  ASSERT_EQ(wide.width(), std::size(cases));
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const CellValue& want = cases[k].value;
    EXPECT_TRUE(same_cell(one_per_row.cell(k, 0), want)) << cases[k].name;
    EXPECT_EQ(one_per_row.tag(k, 0), want.tag()) << cases[k].name;
    // The first and the last of the 200 rows, the latter stored after many blocks' worth of text.
    for (std::size_t r : {std::size_t{0}, std::size_t{199}})
      EXPECT_TRUE(same_cell(wide.cell(r, k), want)) << cases[k].name << " row " << r;
    // text() must give the stored characters without building a CellValue, for texts here and for
    // numerics below, since both kinds keep characters.
    if (const auto* t = std::get_if<TextValue>(&want.v)) {
      EXPECT_EQ(wide.text(77, k), t->text.view()) << cases[k].name;
    }
    if (const auto* n = std::get_if<NumericValue>(&want.v)) {
      EXPECT_EQ(wide.text(77, k), n->text.view()) << cases[k].name;
    }
  }
  // Read texts outlive the batch: they share its blocks.
  const CellValue kept = wide.cell(5, 16);
  // Copied before the clear, so emptying one batch must leave both the copy and the cell already
  // read intact.
  RowBatch copy = wide;
  wide.clear();
  EXPECT_EQ(kept, CellValue::text("ação 👍🏽 🇧🇷"));
  EXPECT_EQ(copy.cell(199, 17), CellValue::text(long_text));
}

TEST(RowBatch, AppendCopyAndTruncateKeepEveryCell) {
  RowBatch a, b;
  // The two batches differ in the kinds of their second and third columns (text and bytes against
  // numeric and NULL), so the append below has to mix kinds within a column.
  for (int i = 0; i < 3000; ++i) {
    a.push_back(Row{CellValue::integer(i), CellValue::text("a" + std::to_string(i)),
                    CellValue::bytes({static_cast<std::uint8_t>(i)})});
    b.push_back(Row{CellValue::integer(-i), CellValue::numeric(std::to_string(i) + ".5"),
                    CellValue::null()});
  }
  // Both batches grow after the copy and each gets its own row 3000. If they wrote into storage
  // they still shared, one new text would show up in the other batch.
  RowBatch copy = a;
  copy.push_back(Row{CellValue::integer(9), CellValue::text("depois da cópia"), CellValue::null()});
  a.push_back(Row{CellValue::integer(8), CellValue::text("no original"), CellValue::null()});
  EXPECT_EQ(copy.cell(3000, 1), CellValue::text("depois da cópia"));
  EXPECT_EQ(a.cell(3000, 1), CellValue::text("no original"));

  a.append(std::move(b));
  EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move): append() leaves its source empty
  // 3000 rows and the extra one from a, then 3000 from b: b's row 0 lands at 3001 and its row 2999
  // at 6000.
  ASSERT_EQ(a.size(), 6001u);
  EXPECT_EQ(a.cell(2999, 1), CellValue::text("a2999"));
  // The cast keeps the low byte: 2999 % 256 = 183, the same value the loop stored.
  EXPECT_EQ(a.cell(2999, 2), CellValue::bytes({static_cast<std::uint8_t>(2999)}));
  EXPECT_EQ(a.cell(6000, 1), CellValue::numeric("2999.5"));
  EXPECT_EQ(a[3001], (Row{CellValue::integer(0), CellValue::numeric("0.5"), CellValue::null()}));
  a.add_text("nova");
  a.end_row();  // a short row is filled with NULL
  EXPECT_EQ(a.back(), (Row{CellValue::text("nova"), CellValue::null(), CellValue::null()}));
  // Drops everything from row 2 on, the appended rows included; the last row left is row 1, whose
  // text is "a1".
  a.truncate(2);
  EXPECT_EQ(a.size(), 2u);
  EXPECT_EQ(a.to_rows().back()[1], CellValue::text("a1"));
}

}  // namespace
}  // namespace tavoln::db
