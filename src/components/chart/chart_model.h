// The quick chart of a result set, without painting: the default axis choices from the
// columns, the grouping of the rows by the X column with a count or a sum per group, the
// limits of bars and line points, the vertical axis with round steps and the number texts.
// Pure; UI thread callers (the query tab's chart) recompute a frame at every paint.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "db/base/results.h"

namespace tavoln::ui {

inline constexpr std::size_t kChartBarLimit = 60;
inline constexpr std::size_t kChartPointLimit = 2000;
inline constexpr std::size_t kChartDenseLabels = 25;
inline constexpr std::size_t kChartDotLimit = 80;

struct ChartDefaults {
  std::vector<std::size_t> value_columns;  // the numeric columns, ascending
  std::size_t x = 0;
  std::size_t value_option = 0;  // 0: count rows; k: sum of value_columns[k - 1]
};
ChartDefaults chart_defaults(const std::vector<bool>& numeric);

struct ChartFrame {
  std::vector<std::string> labels;
  std::vector<double> totals;
  std::size_t total_groups = 0;
  std::size_t shown = 0;
  std::optional<std::string> note;
  double axis_min = 0;
  double axis_max = 1;
  std::array<double, 5> ticks{};  // top to bottom
};

// `sum_column`: none counts rows. Rows are the grid's rows in its current order.
ChartFrame chart_frame(const std::vector<db::Row>& rows, std::size_t x,
                       std::optional<std::size_t> sum_column, bool line_mode);

// The axis over the totals; non-finite totals are left out.
void chart_axis(ChartFrame& frame);

// 1.234; 1.234,50; 1.234.568; -0,25.
std::string format_chart_number(double x);

}  // namespace tavoln::ui
