// The grid model's column chooser and layout operations.
#include <algorithm>

#include "components/data_grid/cell_display.h"
#include "components/data_grid/grid_model.h"

namespace tavoln::ui {

// Keeps a draft of the column visibility while the chooser is open; applying copies it to the
// columns and closing throws it away. Applying the chooser and restoring the layout share
// apply_column_visibility, which refuses to hide every column and otherwise reports the hidden
// names to the owner.
void DataGridModel::open_column_chooser() {
  if (columns_.empty()) return;
  menu_target_.reset();
  std::vector<bool> flags;
  flags.reserve(columns_.size());
  for (const auto& c : columns_) flags.push_back(!c.hidden);
  chooser_ = std::move(flags);
}

void DataGridModel::toggle_chooser_column(std::size_t column) {
  if (chooser_ && column < chooser_->size()) (*chooser_)[column] = !(*chooser_)[column];
}

void DataGridModel::toggle_chooser_all(bool all_set) {
  if (!chooser_ || chooser_->empty()) return;
  std::fill(chooser_->begin(), chooser_->end(), !all_set);
}

bool DataGridModel::close_column_chooser() {
  return std::exchange(chooser_, std::nullopt).has_value();
}

bool DataGridModel::apply_column_chooser() {
  // Taken out first, so the chooser ends up closed even when the flags are refused.
  auto flags = std::exchange(chooser_, std::nullopt);
  if (!flags) return false;
  apply_column_visibility(*flags);
  return true;
}

void DataGridModel::apply_column_visibility(const std::vector<bool>& flags) {
  // An empty list also counts as having no flag set and is refused.
  if (std::ranges::none_of(flags, [](bool f) { return f; })) {
    send_event(Notice{kAtLeastOneColumn, true});
    return;
  }
  for (std::size_t i = 0; i < flags.size() && i < columns_.size(); ++i)
    columns_[i].hidden = !flags[i];
  // Runs after the flags are written, since hiding columns can leave the scroll offset past the
  // narrower content.
  refresh_visible_columns();
  clamp_horizontal_scroll();
  HiddenColumnsChanged changed;
  for (const auto& c : columns_) {
    if (c.hidden) changed.names.push_back(c.name.str());
  }
  send_event(changed);
}

void DataGridModel::restore_layout() {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    // The content width reads the first 200 rows as they are shown.
    std::size_t chars = 0;
    for (std::size_t r = 0; r < rows_.size() && r < 200; ++r) {
      if (const auto v = loaded_.find(rows_[r], i)) chars = std::max(chars, cell_text_chars(*v));
    }
    // std::clamp needs an upper bound no lower than its lower one, so a limit under 56 is raised
    // to 56. Content measuring 30 gives 56, and a min_header_width of 90 then makes the column 90
    // wide.
    const float content = std::clamp(column_width_for_chars(chars, settings_.zoom_percent), 56.0f,
                                     std::max(56.0f, content_width_limit(settings_.zoom_percent)));
    columns_[i].width = std::max(content, std::max(columns_[i].header.min_header_width, 56.0f));
    columns_[i].sized_by_hand = false;
  }
  // With nothing hidden this is skipped and no HiddenColumnsChanged is sent; the clamp below still
  // accounts for the new widths.
  if (std::ranges::any_of(columns_, [](const GridColumn& c) { return c.hidden; }))
    apply_column_visibility(std::vector<bool>(columns_.size(), true));
  clamp_horizontal_scroll();
  send_event(Notice{kLayoutRestored, false});
}

}  // namespace tavoln::ui
