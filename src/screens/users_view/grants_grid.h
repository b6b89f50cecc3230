// The users tab's grid of privileges: the header of the seven privilege columns, then per
// schema its header with the USAGE/CREATE pills, its "all objects" row and one row per
// object. Painted and hit-tested by row, so only the rows in sight cost anything whatever
// the number of tables. It draws the rows it is handed and reports clicks; the view turns
// them into model edits. UI thread only.
#pragma once

#include <vector>

#include <QAbstractScrollArea>

#include "screens/users_view/grants_rows.h"

namespace tavoln::ui {

class GrantsGrid : public QAbstractScrollArea {
  Q_OBJECT
 public:
  static constexpr int kHeaderHeight = 26;
  static constexpr int kSchemaHeight = 40;  // 6 px margin above a 34 px row
  static constexpr int kRowHeight = 28;
  static constexpr int kCellWidth = 58;
  static constexpr int kMinWidth = 586;

  explicit GrantsGrid(QWidget* parent = nullptr);

  // `grants` stays owned by the caller and must outlive the next set_rows (the view hands
  // it again on every redraw).
  void set_rows(const db::RoleGrants* grants, std::vector<GrantRow> rows, bool editable);
  const std::vector<GrantRow>& rows() const { return rows_; }
  bool editable() const { return editable_; }

  // The row's top in content coordinates, below the header; its height.
  int row_top(int row) const { return tops_[static_cast<std::size_t>(row)]; }
  int row_height(int row) const;
  int content_height() const { return tops_.empty() ? 0 : tops_.back(); }
  // A cell's rectangle in viewport coordinates (column 0..6 of an Object or SchemaAll row;
  // for a Schema row 0 is the USAGE pill, 1 the CREATE pill). Empty when not in sight.
  QRect cell_rect(int row, int column) const;
  // Rows painted by the last paint (tests and the benchmark check the grid stays lazy).
  int rows_painted() const { return rows_painted_; }
  // The keyboard cursor: a row and a column.
  int current_row() const { return cur_row_; }
  int current_column() const { return cur_col_; }
  void scroll_to_row(int row);

  // Small: the grid takes the height its panel leaves and scrolls itself, so the panel
  // around it never scrolls for it.
  QSize sizeHint() const override { return {kMinWidth, kHeaderHeight + 6 * kRowHeight}; }
  QSize minimumSizeHint() const override { return {kMinWidth, kHeaderHeight + kRowHeight}; }

 signals:
  void object_clicked(int object, int column);
  void schema_all_clicked(int row, int column);
  void schema_pill_clicked(int schema, int which);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  struct Hit {
    int row = -1;
    int column = -1;  // -1: not on a cell or pill
  };
  int row_at(int y) const;  // viewport y
  Hit hit_at(QPoint pos) const;
  bool cell_enabled(int row, int column) const;
  void activate(int row, int column);
  QRect pill_rect(int row, int which) const;  // in row coordinates
  int name_width() const;
  void update_scroll_range();
  void paint_row(QPainter& p, int row, int y);

  const db::RoleGrants* grants_ = nullptr;
  std::vector<GrantRow> rows_;
  std::vector<int> tops_;  // prefix sums, one more than rows
  bool editable_ = false;
  Hit hover_;
  int cur_row_ = 0;
  int cur_col_ = 0;
  int rows_painted_ = 0;
};

// The privilege columns' headers and their keywords.
QString privilege_header(int column);
QString privilege_keyword(int column);
// "tabela particionada", "tabela externa", "view", "view materializada"; empty for a table.
QString object_kind_badge(db::ObjectKind kind);

}  // namespace tavoln::ui
