// The chart's frame arithmetic.
#include "components/chart/chart_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "db/base/messages.h"

namespace tavoln::ui {

// Picks the first non-numeric column for X, or column 0 if there is none, and the first numeric
// column other than X as the measure. Flags {true, false, true} give value_columns {0, 2}, x 1 and
// value_option 1, which sums column 0. Flags {true, true} give x 0 and value_option 2, since
// column 0 is already X. A single numeric column is left with option 0, the row count.
ChartDefaults chart_defaults(const std::vector<bool>& numeric) {
  ChartDefaults d;
  for (std::size_t i = 0; i < numeric.size(); ++i)
    if (numeric[i]) d.value_columns.push_back(i);
  for (std::size_t i = 0; i < numeric.size(); ++i)
    if (!numeric[i]) {
      d.x = i;
      break;
    }
  for (std::size_t k = 0; k < d.value_columns.size(); ++k)
    if (d.value_columns[k] != d.x) {
      d.value_option = k + 1;
      break;
    }
  return d;
}

namespace {

// The number a cell adds to a sum, or none for null, text and other kinds. A NumericValue counts
// only if its whole text parses, so a partly read text is not summed.
std::optional<double> amount_of(const db::CellValue& v) {
  if (const auto* i = std::get_if<std::int64_t>(&v.v)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&v.v)) return *d;
  if (const auto* n = std::get_if<db::NumericValue>(&v.v)) {
    const std::string_view s = n->text.view();
    double out = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

}  // namespace

void chart_axis(ChartFrame& f) {
  // Starting both ends at 0 keeps zero on the axis, whether the totals are all positive or all
  // negative.
  double lo = 0, hi = 0;
  for (double t : f.totals) {
    if (!std::isfinite(t)) continue;
    lo = std::min(lo, t);
    hi = std::max(hi, t);
  }
  // No groups, or only zero totals. The fixed 0 to 1 range avoids log10(0) here and a division by
  // a zero range in the plot.
  if (lo == hi) {
    f.axis_min = 0;
    f.axis_max = 1;
  } else {
    // The step is the first of 1, 2, 2.5, 5 or 10 times a power of ten that reaches a quarter of
    // the span. Totals from 0 to 870 give raw 217.5, m 100 and step 250, so the axis runs from 0
    // to 1000.
    const double raw = (hi - lo) * 0.25;
    const double m = std::pow(10.0, std::floor(std::log10(raw)));
    double step = 10 * m;
    for (double c : {m, 2 * m, 2.5 * m, 5 * m})
      if (c >= raw) {
        step = c;
        break;
      }
    f.axis_min = std::floor(lo / step) * step;
    f.axis_max = std::ceil(hi / step) * step;
  }
  const double range = f.axis_max - f.axis_min;
  // The ticks are quarters of the final range, not multiples of the step: an axis from 0 to 600
  // with step 200 shows 600, 450, 300, 150 and 0.
  for (int i = 0; i < 5; ++i)
    f.ticks[static_cast<std::size_t>(i)] = f.axis_max + (-i * range) * 0.25;
}

ChartFrame chart_frame(const std::vector<db::Row>& rows, std::size_t x,
                       std::optional<std::size_t> sum_column, bool line_mode) {
  ChartFrame f;
  std::unordered_map<std::string, std::size_t> index;
  for (const db::Row& row : rows) {
    if (x >= row.size()) continue;
    double amount = 1;
    if (sum_column) {
      if (*sum_column >= row.size()) continue;
      auto a = amount_of(row[*sum_column]);
      // Skipped before the label is looked up, so a label whose rows hold no number gets no group
      // at all.
      if (!a) continue;
      amount = *a;
    }
    std::string label = row[x].is_null() ? std::string("NULL") : db::value_to_string(row[x]);
    // The map holds each label's position in labels and totals, which grow together. Groups
    // therefore stay in the order in which the rows first show them.
    auto [it, fresh] = index.emplace(std::move(label), f.labels.size());
    if (fresh) {
      f.labels.push_back(it->first);
      f.totals.push_back(0);
    }
    f.totals[it->second] += amount;
  }
  f.total_groups = f.labels.size();
  // Exactly 60 groups also enter here, but the resize then changes nothing and the note below
  // reports no cut.
  if (!line_mode && f.total_groups >= kChartBarLimit) {
    f.labels.resize(kChartBarLimit);
    f.totals.resize(kChartBarLimit);
  } else if (line_mode && f.total_groups > kChartPointLimit) {
    const double n = static_cast<double>(f.total_groups);
    std::vector<std::string> labels;
    std::vector<double> totals;
    for (std::size_t i = 0; i < kChartPointLimit; ++i) {
      // Takes evenly spaced groups: 5000 groups give a stride of 2.5, so the picks are 0, 2, 5, 7
      // and so on up to 4997. The index stays below n because i stays below the limit.
      const auto g = static_cast<std::size_t>(static_cast<double>(i) * (n / kChartPointLimit));
      labels.push_back(f.labels[g]);
      totals.push_back(f.totals[g]);
    }
    f.labels = std::move(labels);
    f.totals = std::move(totals);
  }
  f.shown = f.labels.size();
  if (f.total_groups > 0) {
    if (line_mode && f.shown < f.total_groups)
      f.note = fmt::format("{} pontos, amostrados para {}", f.total_groups, f.shown);
    else if (!line_mode && f.shown < f.total_groups)
      f.note = fmt::format("Mostrando {} de {} valores de X (os primeiros, na ordem da grade)",
                           f.shown, f.total_groups);
    else f.note = fmt::format("{} ponto{}", f.shown, db::plural_s(f.shown));
  }
  // Runs after the cut or sampling, so the axis fits only the totals that are drawn.
  chart_axis(f);
  return f;
}

std::string format_chart_number(double x) {
  if (!std::isfinite(x)) return x > 0 ? "∞" : (x < 0 ? "-∞" : "?");
  // Digits are formatted from the absolute value, which keeps the minus sign out of the grouping
  // below.
  const double a = std::fabs(x);
  const std::string text = (a >= 1000000 || a - std::trunc(a) == 0) ? fmt::format("{:.0f}", a)
                                                                    : fmt::format("{:.2f}", a);
  const std::size_t dot = text.find('.');
  const std::string whole = text.substr(0, dot);
  std::string out = x < 0 ? "-" : "";
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A dot goes in wherever a multiple of three digits remains: 1234567 gets one before index 1
    // and one before index 4.
    if (i > 0 && (whole.size() - i) % 3 == 0) out.push_back('.');
    out.push_back(whole[i]);
  }
  if (dot != std::string::npos) out += "," + text.substr(dot + 1);
  return out;
}

}  // namespace tavoln::ui
