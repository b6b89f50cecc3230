// The permissions half of the users tab's role editor: the card "Permissões neste banco" with
// its hints, the quick grants card (collapsible, remembered as "ui:quick-grants"), the CONNECT
// row, the table filter and the virtualised grid. Redrawn from the UsersModel; every click is
// a model edit of the edited grants. UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include <QWidget>

#include "screens/users_view/grants_rows.h"

class QVBoxLayout;

namespace tavoln::ui {

class GrantsGrid;
class SectionCard;
class TextField;
class UsersModel;

inline constexpr const char* kQuickGrantsFlag = "ui:quick-grants";

class GrantsPanel : public QWidget {
  Q_OBJECT
 public:
  explicit GrantsPanel(UsersModel& model, QWidget* parent = nullptr);
  void redraw();

  GrantsGrid* grid() const { return grid_; }
  TextField* filter() const { return filter_; }
  SectionCard* card() const { return card_; }

 private:
  void on_schema_all(int row, int column);
  QWidget* quick_grants_card(bool editable);

  UsersModel& model_;
  SectionCard* card_;
  QWidget* top_ = nullptr;  // hints, quick grants, CONNECT: rebuilt on every redraw
  QVBoxLayout* top_layout_ = nullptr;
  QWidget* state_ = nullptr;  // the loading dots or the read's error
  QWidget* filter_box_;
  TextField* filter_;
  GrantsGrid* grid_;
  // The objects' lower-case keys, for the form and grants they were built from.
  GrantsIndex index_;
  std::uint64_t index_stamp_ = ~0ULL;
  std::size_t index_objects_ = 0;
};

}  // namespace tavoln::ui
