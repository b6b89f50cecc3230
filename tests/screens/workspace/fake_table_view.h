// A table tab for the workspace's tests: its unsaved state is the test's to set, and it
// records the reloads and the followed-key filters the workspace asks of it. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "db/base/cell_value.h"
#include "screens/workspace/stand_in_tab_view.h"

namespace tavoln::ui {

class FakeTableView : public StandInTabView {
 public:
  using StandInTabView::StandInTabView;
  bool tab_is_dirty() const override { return pending; }
  bool has_pending_edits() const override { return pending; }
  void reload_rows(bool reset) override {
    ++reloads;
    if (reset) ++resets;
  }
  void reload_after_restore() override { ++restored_reloads; }
  void show_rows_where_equal(const std::string& column, const db::CellValue& value) override {
    filters.push_back(column + "=" + db::value_to_string(value));
  }
  bool pending = false;
  int reloads = 0;
  int resets = 0;
  int restored_reloads = 0;
  std::vector<std::string> filters;
};

}  // namespace tavoln::ui
