// One header cell of the data grid: where its parts sit (pin and key markers, name, type label,
// foreign-key marker, the filter and sort buttons, the resize handle), how it is painted and
// the tooltip under the pointer. The grid view lays the cells out and calls these at paint and
// hover time. UI thread only.
#pragma once

#include <cstddef>
#include <optional>

#include <QPointF>
#include <QRectF>
#include <QString>

#include "components/data_grid/grid_model.h"

class QPainter;

namespace tavoln::ui {

inline constexpr const char* kPinnedTooltip =
    "Coluna fixada (botão direito > Desafixar esta coluna)";
inline constexpr const char* kSortTooltip = "Ordenar (crescente → decrescente → nenhuma)";
inline constexpr const char* kFilterTableTooltip = "Filtrar a tabela por esta coluna (contém…)";
inline constexpr const char* kFilterRowsTooltip =
    "Filtrar as linhas carregadas por esta coluna (contém…)";
inline constexpr int kResizeHandleWidth = 6;

struct HeaderCellLayout {
  std::optional<QRectF> pin;
  std::optional<QRectF> key;
  QRectF name;
  std::optional<QRectF> type;  // the room the type label gets
  std::optional<QString> type_label;
  std::optional<QRectF> fk;
  std::optional<QRectF> filter;  // the filter button, when the header offers it
  std::optional<QRectF> sort;
  QRectF resize;
};

// Whether a local filter is on the column.
bool column_filtered(const DataGridModel& grid, std::size_t column);
// The type label the header shows: the short or the whole type name, or none.
std::optional<QString> header_type_label(const DataGridModel& grid, std::size_t column);
// Where the parts of the column's header cell sit in `cell`.
HeaderCellLayout header_cell_layout(const DataGridModel& grid, std::size_t column,
                                    const QRectF& cell);

struct HeaderCellState {
  bool hovered = false;  // the pointer is over the cell: the hidden buttons show
  bool touched = false;  // a selection block covers the column
  bool fully = false;    // the whole column is selected
  bool all = false;      // everything is selected
  std::optional<QRectF> hovered_button;
};
void paint_header_cell(QPainter& p, const DataGridModel& grid, std::size_t column,
                       const QRectF& cell, const HeaderCellState& state);

// The tooltip of the part at `pos`, or an empty text.
QString header_tooltip(const DataGridModel& grid, std::size_t column, const QRectF& cell,
                       QPointF pos);

}  // namespace tavoln::ui
