// The grid model's column chooser flags, visibility and layout restore, and what a new result
// does to the chooser and the image cache.
#include <gtest/gtest.h>

#include "components/data_grid/cell_display.h"
#include "components/data_grid/grid_fixture.h"
#include "components/data_grid/grid_model.h"

namespace tavoln::ui {
namespace {

using db::CellValue;

// Each test starts with five columns and three rows already loaded. The event log is inherited,
// and tests that count events exactly clear it first.
class ColumnLayoutTest : public ::testing::Test, protected test::GridEventLog {
 protected:
  // Columns c0..c4; c2 holds a 20-character text in every row.
  void SetUp() override {
    record_events(grid_);
    load({"c0", "c1", "c2", "c3", "c4"});
  }
  // Replaces the grid's result, and tests call it again to play a new query. The long text goes by
  // position, not by name, so a result with fewer than three columns holds only "a".
  void load(std::vector<const char*> names) {
    std::vector<db::ResultColumn> cols;
    for (const char* n : names) cols.push_back({db::SharedText(n), db::SharedText("text"), {}});
    std::vector<db::Row> rows;
    for (int r = 0; r < 3; ++r) {
      db::Row row;
      for (std::size_t c = 0; c < names.size(); ++c)
        row.push_back(c == 2 ? CellValue::text(std::string(20, 'x')) : CellValue::text("a"));
      rows.push_back(std::move(row));
    }
    grid_.set_result(std::move(cols), std::move(rows), false);
  }
  // True means hidden here, the opposite of the chooser's flags, where true means shown.
  std::vector<bool> hidden() const {
    std::vector<bool> out;
    for (const auto& c : grid_.columns()) out.push_back(c.hidden);
    return out;
  }
  DataGridModel grid_;
};

// Follows one chooser through a refused apply, a cancel and a successful apply. The columns carry
// over between the parts, so c1 stays hidden until the last one.
TEST_F(ColumnLayoutTest, ChooserFlagsToggleAndApply) {
  grid_.set_column_hidden(1, true);
  grid_.open_column_chooser();
  ASSERT_TRUE(grid_.chooser_flags());
  EXPECT_EQ(*grid_.chooser_flags(), (std::vector<bool>{true, false, true, true, true}));
  grid_.toggle_chooser_all(false);  // not all were set: all become set
  // The argument says whether all flags were set before the click, and the flags become its
  // opposite.
  EXPECT_EQ(*grid_.chooser_flags(), std::vector<bool>(5, true));
  grid_.toggle_chooser_all(true);
  EXPECT_EQ(*grid_.chooser_flags(), std::vector<bool>(5, false));
  // Nothing checked: applying closes, refuses and changes nothing.
  EXPECT_TRUE(grid_.apply_column_chooser());
  // The apply above returned true although it was refused: the result tells that a chooser was
  // closed, not that columns changed.
  EXPECT_FALSE(grid_.chooser_flags());
  ASSERT_EQ(events_of<Notice>().size(), 1u);
  EXPECT_EQ(events_of<Notice>()[0].text, kAtLeastOneColumn);
  EXPECT_TRUE(events_of<Notice>()[0].error);
  EXPECT_EQ(hidden(), (std::vector<bool>{false, true, false, false, false}));
  EXPECT_TRUE(events_of<HiddenColumnsChanged>().empty());

  // Pending flags never touch the columns until applied, and cancelling drops them.
  grid_.open_column_chooser();
  grid_.toggle_chooser_column(0);
  EXPECT_EQ(hidden()[0], false);
  EXPECT_TRUE(grid_.close_column_chooser());
  // The second close finds nothing open and returns false.
  EXPECT_FALSE(grid_.close_column_chooser());
  EXPECT_EQ(hidden()[0], false);

  // Reopening reads the flags from the columns again: c1 is hidden, the rest shown. Toggling 1, 3
  // and 4 therefore shows c1 and hides c3 and c4.
  grid_.open_column_chooser();
  grid_.toggle_chooser_column(1);
  grid_.toggle_chooser_column(3);
  grid_.toggle_chooser_column(4);
  grid_.toggle_chooser_column(99);  // beyond the columns: nothing
  EXPECT_TRUE(grid_.apply_column_chooser());
  // One event covers the whole apply and carries the full list of hidden names, not one event for
  // each changed column.
  ASSERT_EQ(events_of<HiddenColumnsChanged>().size(), 1u);
  EXPECT_EQ(events_of<HiddenColumnsChanged>()[0].names, (std::vector<std::string>{"c3", "c4"}));
  EXPECT_EQ(grid_.visible_columns(), (std::vector<std::size_t>{0, 1, 2}));
}

// Here true means visible. Columns without a flag become hidden, so two flags leave only c1 shown.
// Flags past the last column are ignored: of seven, the final two have no effect. An empty list
// would hide everything and brings the notice instead.
TEST_F(ColumnLayoutTest, VisibilityFlagsShorterOrLongerThanTheColumns) {
  grid_.apply_column_visibility({false, true});
  EXPECT_EQ(hidden(), (std::vector<bool>{true, false, false, false, false}));
  grid_.apply_column_visibility({true, true, true, true, false, false, false});
  EXPECT_EQ(hidden(), (std::vector<bool>{false, false, false, false, true}));
  grid_.apply_column_visibility({});
  EXPECT_EQ(events_of<Notice>().back().text, kAtLeastOneColumn);
}

// Each column starts at 300 wide with a header that needs 70, so restoring has to shrink them. The
// result is the larger need of header and content.
TEST_F(ColumnLayoutTest, RestoreLayoutSizesFromContentAndShowsEveryColumn) {
  for (std::size_t c = 0; c < grid_.columns().size(); ++c) {
    test::set_header_minimum(grid_, c, 70);
    grid_.set_column_width(c, 300);
  }
  grid_.apply_column_visibility({true, false, true, false, true});
  // Drops the events of the setup, so that the counts below belong to restore_layout alone.
  events_.clear();
  grid_.restore_layout();
  // The order matters as well as the count: the column change is sent before the notice.
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(std::get<HiddenColumnsChanged>(events_[0]).names, std::vector<std::string>{});
  EXPECT_EQ(std::get<Notice>(events_[1]).text, kLayoutRestored);
  EXPECT_FALSE(std::get<Notice>(events_[1]).error);
  EXPECT_EQ(hidden(), std::vector<bool>(5, false));
  EXPECT_FLOAT_EQ(grid_.columns()[0].width, 70);  // the header needs more than "a"
  // The 20-character text needs more room than the header, so the content sets the width of c2.
  EXPECT_FLOAT_EQ(grid_.columns()[2].width, column_width_for_chars(20, 100));

  // With nothing hidden only the notice comes.
  events_.clear();
  grid_.restore_layout();
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(std::get<Notice>(events_[0]).text, kLayoutRestored);
}

// Loading the same column names keeps an open chooser, while a different set closes it, as its
// flags would no longer match the columns.
TEST_F(ColumnLayoutTest, NewResultClosesTheChooserOnlyForANewLayout) {
  grid_.open_column_chooser();
  load({"c0", "c1", "c2", "c3", "c4"});
  EXPECT_TRUE(grid_.chooser_flags());
  load({"x"});
  EXPECT_FALSE(grid_.chooser_flags());
  grid_.open_column_chooser();
  EXPECT_EQ(grid_.chooser_flags()->size(), 1u);
  // A model without a result has no columns to choose from, so opening does nothing.
  DataGridModel empty;
  empty.open_column_chooser();
  EXPECT_FALSE(empty.chooser_flags());
}

// Distinct keys make the cache grow to exactly 300, which is still kept. The 301st entry makes the
// next result drop the whole cache, not just the surplus. The first load also changes the columns,
// so a new layout alone does not empty it.
TEST_F(ColumnLayoutTest, ImageCacheSurvivesANewResultUpTo300Entries) {
  for (int i = 0; i < 300; ++i) grid_.store_image(std::to_string(i), ImageLoading{});
  load({"c0"});
  EXPECT_EQ(grid_.image_cache().size(), 300u);
  grid_.store_image("one more", ImageFailed{"x"});
  load({"c0"});
  EXPECT_TRUE(grid_.image_cache().empty());
}

}  // namespace
}  // namespace tavoln::ui
