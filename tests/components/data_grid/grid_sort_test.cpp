// The grid's in-memory sort of a long result through a background runner: the job reads a
// snapshot, its result equals std::stable_sort by the cell order, and a result no longer
// wanted (a later sort, new rows, a new result, a filter) is dropped when it arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "components/data_grid/cell_order.h"
#include "components/data_grid/grid_model.h"
#include "support/labels.h"

namespace tavoln::ui {
namespace {

using db::CellValue;

// Long enough that the model hands the sort to the runner.
constexpr std::size_t kRows = 30'000;

// A small set of values cycled over many rows: NULLs, ties, numbers of every kind, texts that
// fold alike and texts that differ only in case or accents.
std::vector<CellValue> palette() {
  return {CellValue::null(),       CellValue::integer(7),    CellValue::integer(-3),
          CellValue::real(7.0),    CellValue::real(-0.5),    CellValue::numeric("12.5"),
          CellValue::text("maçã"), CellValue::text("Maca"),  CellValue::text("maca"),
          CellValue::text(""),     CellValue::text("zebra"), CellValue::text("Árvore"),
          CellValue::integer(7),   CellValue::text("b"),     CellValue::null()};
}

// Column 0: the row's load index; column 1: a palette value picked by a fixed scramble.
std::vector<db::Row> rows(std::size_t n, std::size_t salt) {
  const auto values = palette();
  std::vector<db::Row> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t pick = (i * 2654435761u + salt) % 1'000'003 % values.size();
    out.push_back({CellValue::integer(static_cast<std::int64_t>(i)), values[pick]});
  }
  return out;
}

std::vector<db::ResultColumn> columns() {
  return {{db::SharedText("id"), db::SharedText("int8"), std::nullopt},
          {db::SharedText("v"), db::SharedText("text"), std::nullopt}};
}

// What the sort must give: the load indexes of `all` stably sorted by column 1.
std::vector<std::int64_t> expected_order(const std::vector<db::Row>& all, bool descending) {
  std::vector<std::size_t> idx(all.size());
  for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  std::ranges::stable_sort(idx, [&](std::size_t a, std::size_t b) {
    const auto o = compare_cell_values(all[a][1], all[b][1]);
    return descending ? o > 0 : o < 0;
  });
  return {idx.begin(), idx.end()};
}

class GridSortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    grid_.set_background_runner(
        [this](DataGridModel::BackgroundWork work) { jobs_.push_back(std::move(work)); });
  }
  // Runs the queued jobs in the given order (indexes into the queue), then applies each.
  void run_jobs(const std::vector<std::size_t>& order) {
    std::vector<DataGridModel::ApplyStep> steps;
    for (const std::size_t i : order) steps.push_back(jobs_.at(i)());
    for (auto& s : steps) s(grid_);
    jobs_.clear();
  }
  std::vector<std::int64_t> shown_ids() const {
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < grid_.loaded_row_count(); ++i)
      out.push_back(std::get<std::int64_t>(grid_.loaded_cell(i, 0)->v));
    return out;
  }
  std::vector<std::int64_t> load_order() const {
    std::vector<std::int64_t> out(grid_.loaded_row_count());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::int64_t>(i);
    return out;
  }
  DataGridModel grid_;
  std::vector<DataGridModel::BackgroundWork> jobs_;
};

TAVOLN_TEST_LABELS(GridSortTest, threads);

TEST_F(GridSortTest, SortRunsInTheBackgroundAndEqualsStableSort) {
  const auto all = rows(kRows, 1);
  for (const bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    grid_.sort_in_memory(1, std::nullopt);
    grid_.set_result(columns(), all, false);
    grid_.sort_in_memory(1, descending ? SortDirection::Descending : SortDirection::Ascending);
    // The header shows the sort at once; the rows wait for the job.
    ASSERT_EQ(jobs_.size(), 1u);
    EXPECT_TRUE(grid_.sort_pending());
    ASSERT_TRUE(grid_.sort());
    EXPECT_EQ(shown_ids(), load_order());
    run_jobs({0});
    EXPECT_FALSE(grid_.sort_pending());
    EXPECT_EQ(shown_ids(), expected_order(all, descending));
  }
}

TEST_F(GridSortTest, AResultNoLongerWantedIsDropped) {
  const auto first = rows(kRows, 1);
  auto more = rows(kRows / 3, 5);
  // The appended rows carry on the load indexes.
  for (std::size_t i = 0; i < more.size(); ++i)
    more[i][0] = CellValue::integer(static_cast<std::int64_t>(kRows + i));
  std::vector<db::Row> both = first;
  both.insert(both.end(), more.begin(), more.end());
  const auto fresh = rows(kRows, 9);

  struct Case {
    const char* what;
    // Runs after the first sort was started; returns the rows the grid holds then.
    std::function<std::vector<db::Row>(DataGridModel&)> meanwhile;
    std::vector<std::size_t> run_order;  // the jobs, as the pool happens to finish them
    bool descending;  // the sort that must show in the end
    bool sorted;      // whether the end state is sorted at all
  };
  const std::vector<Case> cases = {
      {"a later sort, finishing first",
       [](DataGridModel& g) {
         g.sort_in_memory(1, SortDirection::Descending);
         return std::vector<db::Row>{};
       },
       {1, 0},
       true,
       true},
      {"a later sort, finishing last",
       [](DataGridModel& g) {
         g.sort_in_memory(1, SortDirection::Descending);
         return std::vector<db::Row>{};
       },
       {0, 1},
       true,
       true},
      {"the sort removed",
       [](DataGridModel& g) {
         g.sort_in_memory(1, std::nullopt);
         return std::vector<db::Row>{};
       },
       {0},
       false,
       false},
      {"more rows loaded",
       [&](DataGridModel& g) {
         g.append_rows_filtered(more, false);
         return both;
       },
       {0, 1},
       false,
       true},
      {"a new result of the same columns",
       [&](DataGridModel& g) {
         g.set_result(columns(), fresh, false);
         return fresh;
       },
       {0, 1},
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    jobs_.clear();
    grid_.sort_in_memory(1, std::nullopt);
    grid_.set_result(columns(), first, false);
    grid_.sort_in_memory(1, SortDirection::Ascending);
    ASSERT_EQ(jobs_.size(), 1u);
    auto now = c.meanwhile(grid_);
    if (now.empty()) now = first;
    ASSERT_EQ(jobs_.size(), c.run_order.size());
    run_jobs(c.run_order);
    EXPECT_FALSE(grid_.sort_pending());
    if (c.sorted) {
      EXPECT_EQ(shown_ids(), expected_order(now, c.descending));
    } else {
      EXPECT_EQ(shown_ids(), load_order());
    }
  }
}

TEST_F(GridSortTest, AFilterMeanwhileSortsTheFilteredRows) {
  const auto all = rows(kRows, 3);
  grid_.set_result(columns(), all, false);
  grid_.sort_in_memory(1, SortDirection::Ascending);
  ASSERT_EQ(jobs_.size(), 1u);
  grid_.open_column_filter(1, 0, 0);
  grid_.commit_column_filter("ma");
  // The filter started the sort again over the rows it kept.
  ASSERT_EQ(jobs_.size(), 2u);
  run_jobs({1, 0});
  std::vector<db::Row> kept;
  std::vector<std::int64_t> ids;
  for (const auto& r : all) {
    if (r[1].tag() == 4) {
      std::string lower = db::value_to_string(r[1]);
      if (lower.starts_with("ma") || lower.starts_with("Ma")) kept.push_back(r);
    }
  }
  auto order = expected_order(kept, false);
  for (auto& i : order) i = std::get<std::int64_t>(kept[static_cast<std::size_t>(i)][0].v);
  EXPECT_EQ(shown_ids(), order);
  // Taking the filter away shows every row, sorted.
  grid_.remove_column_filters();
  EXPECT_EQ(shown_ids(), expected_order(all, false));
}

}  // namespace
}  // namespace tavoln::ui
