// Publishing settings: page-size minimums, values copied as given, overrides swapped whole.
#include "store/settings_values.h"

#include <gtest/gtest.h>

namespace tavoln {
namespace {

// Each size has its own floor, 100 for results and 50 for tables, and is raised independently: 20
// becomes 100 while 50 in the same record stays. The rows with 101 and 51 check that values just
// above pass unchanged.
TEST(SettingsValues, PageSizesAreRaisedToTheirMinimums) {
  struct Case {
    std::uint64_t result_rows, table_rows, published_result, published_table;
  } cases[] = {
      {20, 50, 100, 50},
      {100, 0, 100, 50},
      {101, 51, 101, 51},
      {10000, 500, 10000, 500},
  };
  for (const Case& c : cases) {
    SettingsValues values;
    Settings s;
    s.result_page_rows = c.result_rows;
    s.table_page_rows = c.table_rows;
    values.apply(s);
    EXPECT_EQ(values.result_page_rows(), c.published_result);
    EXPECT_EQ(values.table_page_rows(), c.published_table);
  }
}

TEST(SettingsValues, DefaultsBeforeAnyApplyAndScalarsAsGiven) {
  SettingsValues values;
  EXPECT_EQ(values.current(), Settings{});
  Settings s;
  // Zero is kept here, unlike for page sizes, which have a minimum.
  s.idle_minutes = 0;
  s.query_timeout_secs = 30;
  s.docker = true;
  s.docker_stopped = true;
  s.keybindings = {{"new-window", {"ctrl-n"}}, {"quick-search", {}}};
  values.apply(s);
  EXPECT_EQ(values.current(), s);
  Settings empty;
  // The second apply replaces the overrides instead of merging them, so none of the earlier ones
  // remain.
  values.apply(empty);
  EXPECT_TRUE(values.keybindings().empty());
}

}  // namespace
}  // namespace tavoln
