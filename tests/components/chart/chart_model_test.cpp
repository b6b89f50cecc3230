// The chart model: defaults, grouping, limits, axis and number texts.
#include "components/chart/chart_model.h"

#include <gtest/gtest.h>

#include <limits>

namespace tavoln::ui {
namespace {

using db::CellValue;

TEST(ChartModel, DefaultChoices) {
  // The flags say which columns are numeric. X takes column 0 and the others are offered as
  // values. The expected options fit a 1-based position in value_columns: 1 is column 1 here, 2
  // skips the numeric X below, and 0 remains when no numeric column is left beside X.
  ChartDefaults mixed = chart_defaults({false, true, true});
  EXPECT_EQ(mixed.x, 0u);
  EXPECT_EQ(mixed.value_columns, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(mixed.value_option, 1u);
  ChartDefaults numeric = chart_defaults({true, true});
  EXPECT_EQ(numeric.x, 0u);
  EXPECT_EQ(numeric.value_option, 2u);
  EXPECT_EQ(chart_defaults({true}).value_option, 0u);
  EXPECT_EQ(chart_defaults({false, false}).value_option, 0u);
}

TEST(ChartModel, GroupsByLabelTextInOrderOfAppearance) {
  const std::vector<db::Row> rows = {{CellValue::text("b"), CellValue::integer(2)},
                                     {CellValue::null(), CellValue::real(1.5)},
                                     {CellValue::text("b"), CellValue::numeric("3")},
                                     {CellValue::text("NULL"), CellValue::integer(1)},
                                     {CellValue::text("c"), CellValue::text("x")},
                                     {CellValue::integer(1)}};
  // Adds up b as 2 + 3 and NULL as 1.5 + 1, because a null and the text "NULL" share one label.
  // The c row has no number and the last row has no second cell, so neither makes a group.
  ChartFrame sum = chart_frame(rows, 0, 1, false);
  EXPECT_EQ(sum.labels, (std::vector<std::string>{"b", "NULL"}));
  EXPECT_EQ(sum.totals, (std::vector<double>{5, 2.5}));
  EXPECT_EQ(sum.note, "2 pontos");
  // Without a value column each row counts as 1, so c and the short row appear too.
  ChartFrame count = chart_frame(rows, 0, std::nullopt, false);
  EXPECT_EQ(count.labels, (std::vector<std::string>{"b", "NULL", "c", "1"}));
  EXPECT_EQ(count.totals, (std::vector<double>{2, 2, 1, 1}));
  EXPECT_FALSE(chart_frame({}, 0, std::nullopt, false).note);
}

TEST(ChartModel, BarAndPointLimits) {
  std::vector<db::Row> rows;
  for (int i = 0; i < 2500; ++i) rows.push_back({CellValue::integer(i)});
  ChartFrame bars = chart_frame(rows, 0, std::nullopt, false);
  EXPECT_EQ(bars.shown, 60u);
  EXPECT_EQ(bars.note, "Mostrando 60 de 2500 valores de X (os primeiros, na ordem da grade)");
  ChartFrame line = chart_frame(rows, 0, std::nullopt, true);
  EXPECT_EQ(line.shown, 2000u);
  EXPECT_EQ(line.labels[1], "1");
  // Samples are spread evenly: point i takes group i * 2500 / 2000, rounded down. Point 1999 gives
  // 2498.75, hence label 2498.
  EXPECT_EQ(line.labels[1999], "2498");
  EXPECT_EQ(line.note, "2500 pontos, amostrados para 2000");
}

TEST(ChartModel, AxisRoundsAndSkipsNonFiniteTotals) {
  ChartFrame f;
  f.totals = {0, 45};
  chart_axis(f);
  EXPECT_EQ(f.axis_min, 0);
  EXPECT_EQ(f.axis_max, 60);
  // Five ticks cut the axis into four equal parts, top first: 60 / 4 = 15.
  EXPECT_EQ(f.ticks, (std::array<double, 5>{60, 45, 30, 15, 0}));
  f.totals = {-7, 3, std::numeric_limits<double>::quiet_NaN(),
              std::numeric_limits<double>::infinity()};
  chart_axis(f);
  EXPECT_EQ(f.axis_min, -7.5);  // step 2.5
  EXPECT_EQ(f.axis_max, 5);
  // The frame is reused, so the 5 of the previous call must be overwritten even without totals.
  f.totals = {};
  chart_axis(f);
  EXPECT_EQ(f.axis_max, 1);
}

TEST(ChartModel, NumberTexts) {
  // Whole numbers get no decimals, 1234.5 gets two, and 1234567.8 is rounded to a whole number.
  const std::pair<double, const char*> cases[] = {{1234, "1.234"},          {1234.5, "1.234,50"},
                                                  {1234567.8, "1.234.568"}, {-0.25, "-0,25"},
                                                  {0.75, "0,75"},           {0, "0"}};
  for (const auto& [x, text] : cases) EXPECT_EQ(format_chart_number(x), text) << x;
}

}  // namespace
}  // namespace tavoln::ui
