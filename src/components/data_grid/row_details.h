// The row details panel: a side panel at the right of the grid showing the active row as
// pretty-printed JSON, one key per column (hidden ones too). Where a column has a go-to target
// the panel asks the owner (FetchRelated) for the record the id points to and shows it in the
// id's place; the stored flag "ui:details-ids-only" turns that off for every grid. The panel
// never runs SQL: the owner answers in the model's details cache and refreshes the grid.
// UI thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "components/data_grid/grid_host.h"

namespace tavoln::ui {

class CheckBox;
class TextField;
class ThemedLabel;
class SmallIconButton;
class LoadingDots;

inline constexpr const char* kDetailsIdsOnlyFlag = "ui:details-ids-only";
inline constexpr int kDetailsPanelWidth = 380;

struct DetailsContent {
  std::optional<RowRef> row;  // none: nothing to show
  std::string title;
  std::string json;  // empty without a row
  std::vector<RelatedLookup> requests;  // new lookups, already Pending in the cache
  bool loading = false;
  std::vector<std::string> failures;  // "key: message"
  bool has_targets = false;
};

// The name the related record is shown under: cliente_id gives cliente, userId gives user,
// unless the grid has a column of that name; else "column (table)" with the table's schema
// left out.
std::string related_key_name(const DataGridModel& grid, std::size_t column,
                             const std::string& target_table);

// What the panel shows now; records every new lookup as Pending in the model's cache.
DetailsContent build_row_details(DataGridModel& grid, bool ids_only);

class RowDetailsPanel : public QWidget {
  Q_OBJECT
 public:
  RowDetailsPanel(GridHost& host, QWidget* parent);

  // Brings the panel in line with the grid; sends FetchRelated for new lookups.
  void sync();
  const DetailsContent& content() const { return content_; }
  TextField* view() const { return view_; }
  void copy_details_json();
  void toggle_details_ids_only();

 signals:
  void close_requested();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  GridHost& host_;
  DetailsContent content_;
  std::optional<std::pair<std::optional<RowRef>, std::string>> shown_;
  ThemedLabel* title_;
  LoadingDots* loading_;
  QWidget* failed_;
  SmallIconButton* copy_;
  QWidget* expand_;
  CheckBox* expand_box_;
  TextField* view_;
  ThemedLabel* empty_;
};

}  // namespace tavoln::ui
