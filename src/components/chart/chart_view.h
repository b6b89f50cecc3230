// The painted quick chart of a result grid: a control row (bars or line, the X column, the
// measure) above the plot, which reads the grid's current rows at every paint, so it follows
// rows loaded later, sorting and the grid's local filters. UI thread only.
#pragma once

#include <optional>
#include <vector>

#include <QRectF>
#include <QWidget>

#include "components/chart/chart_model.h"

namespace tavoln::ui {

class Button;
class DataGrid;
class Dropdown;

// What the plot says when no row gives a group.
inline constexpr const char* kChartEmptyText =
    "Nada para desenhar: a coluna de valores não tem números nas linhas carregadas";

class ChartView : public QWidget {
  Q_OBJECT
 public:
  explicit ChartView(DataGrid* grid, QWidget* parent = nullptr);

  bool line_mode() const { return line_mode_; }
  void set_line_mode(bool line);
  Dropdown* x_dropdown() const { return x_; }
  Dropdown* value_dropdown() const { return value_; }
  // The frame the next paint draws.
  ChartFrame frame() const;
  // The bar under the pointer (drawn in the accent hover colour), if any.
  std::optional<std::size_t> hovered_bar() const;
  // Bar i as the plot draws it, in the plot's coordinates; none in line mode.
  std::optional<QRectF> bar_rect(std::size_t i) const;

 private:
  class Plot;
  DataGrid* grid_;
  std::vector<std::size_t> value_columns_;
  Dropdown* x_;
  Dropdown* value_;
  Button* bars_;
  Button* line_;
  Plot* plot_;
  QWidget* note_;
  bool line_mode_ = false;
};

}  // namespace tavoln::ui
