/*
 * Computes where the parts of a header cell sit, paints them and picks the tooltip under the
 * pointer. header_cell_layout is the common base: painting and tooltips both call it with the
 * cell's rectangle, so what is drawn and what reacts agree. It takes its widths from the metrics
 * that measure_header cached in the column, so measuring has to come before layout. The model is
 * only read here. Hovered buttons are recognised by comparing rectangles for equality, so the
 * caller has to take them from a layout of the same cell.
 */
#include "components/data_grid/header_row.h"

#include <fmt/format.h>

#include <algorithm>

#include <QFontMetricsF>
#include <QPainter>

#include "components/data_grid/header_width.h"
#include "components/ui/qt_text.h"
#include "components/ui/shown_name.h"
#include "components/ui/style.h"
#include "db/base/text_case.h"

namespace tavoln::ui {
namespace {

// measure_header counts the same 20 px for a button, so the two have to change together.
constexpr float kToolButton = 20;

// DemiBold is weight 600. measure_header measures the name at this weight and size, and a
// different font here would no longer fit name_width.
QFont name_font() {
  QFont f = mono_font(12);
  f.setWeight(QFont::DemiBold);
  return f;
}

// True when the name, the whole type label and the filter button do not all fit. With a minimum of
// 120 and extras of 30 and 26, that is any width below 176.
bool narrow(const GridColumn& c) {
  return c.width <
         c.header.min_header_width + c.header.type_label_extra + c.header.filter_button_extra;
}

}  // namespace

bool column_filtered(const DataGridModel& grid, std::size_t column) {
  return std::ranges::any_of(grid.local_filters(),
                             [&](const LocalFilter& f) { return f.column == column; });
}

// With a minimum of 120 and extras of 30 and 26, a width of 140 gives the short label and 150 the
// whole one. A filtered column shows no label until 176.
std::optional<QString> header_type_label(const DataGridModel& grid, std::size_t column) {
  if (column >= grid.columns().size()) return std::nullopt;
  const GridColumn& c = grid.columns()[column];
  if (c.type_name.view().empty()) return std::nullopt;
  // A narrow column that is filtered gives up its label, so that the filter button, which stays
  // visible there, has room.
  if (narrow(c) && column_filtered(grid, column)) return std::nullopt;
  if (c.width < c.header.min_header_width + c.header.type_label_extra)
    return qs(shown_name(short_type_label(c.type_name.view())));
  return qs(shown_name(db::unicode_lower(c.type_name.view())));
}

// Fills the cell from both ends: the buttons from the right, then the markers, the name and the
// type label from the left. The column must exist, while column_meta may be shorter than the
// columns.
HeaderCellLayout header_cell_layout(const DataGridModel& grid, std::size_t column,
                                    const QRectF& cell) {
  HeaderCellLayout out;
  const GridColumn& c = grid.columns()[column];
  const auto& meta = grid.settings().column_meta;
  out.resize =
      QRectF(cell.right() - kResizeHandleWidth, cell.top(), kResizeHandleWidth, cell.height());
  // A cell from 0 to 200 has its content from 4 to 190. paint_header_cell clips to the same
  // bounds.
  const QRectF content = cell.adjusted(4, 0, -(kResizeHandleWidth + 4), 0);
  const float mid = static_cast<float>(cell.center().y());
  // The tool box at the right end: the filter button, then the sort button.
  float tools = static_cast<float>(content.right());
  // With the content ending at 190, sort takes 170 to 190 and filter 144 to 164. tools ends up at
  // 144, the left edge of the leftmost button.
  if (grid.settings().sortable) {
    out.sort = QRectF(tools - kToolButton, mid - kToolButton / 2, kToolButton, kToolButton);
    tools -= kToolButton + 6;
  }
  const bool offered = filters_offered(grid);
  // A narrow column loses its filter button unless a filter is on it, so an active filter can
  // still be reached.
  if (offered && (!narrow(c) || column_filtered(grid, column))) {
    out.filter = QRectF(tools - kToolButton, mid - kToolButton / 2, kToolButton, kToolButton);
    tools -= kToolButton + 6;
  }
  if (out.sort || out.filter) tools += 6;  // the last gap is the box's left margin
  float x = static_cast<float>(content.left());
  if (grid.pinned_columns().contains(column)) {
    x += 6;
    out.pin = QRectF(x, mid - 5.5f, 11, 11);
    x += 11;
  }
  if (column < meta.size() && meta[column].primary_key) {
    x += 6;
    out.key = QRectF(x, mid - 6, 12, 12);
    x += 12;
  }
  x += 6;
  // The name keeps its full measured width even when the cell is narrower; the clip in
  // paint_header_cell cuts it.
  out.name = QRectF(x, cell.top(), c.header.name_width, cell.height());
  x += c.header.name_width;
  const bool foreign_key = column < meta.size() && meta[column].fk_target.has_value();
  out.type_label = header_type_label(grid, column);
  if (out.type_label) {
    x += 6;
    const QFont f = mono_font(10.5);
    // The label gets at most 1 px more than this, so rounding does not elide a label that fits.
    // With tools at 144, x at 60 and a foreign key, the room is 144 - 6 - 60 - 17 = 61.
    const auto basis = static_cast<float>(QFontMetricsF(f).horizontalAdvance(*out.type_label));
    // The label gives way first: the foreign-key marker and the tools keep their room.
    const float room = std::clamp(tools - 6 - x - (foreign_key ? 17.0f : 0.0f), 0.0f, basis + 1);
    out.type = QRectF(x, cell.top(), room, cell.height());
    x += room;
  }
  if (foreign_key) {
    x += 6;
    out.fk = QRectF(x, mid - 5.5f, 11, 11);
  }
  return out;
}

// The backgrounds go first so that text and icons lie on top. The border and the resize highlight
// are drawn before the clip is set, because they lie outside it.
void paint_header_cell(QPainter& p, const DataGridModel& grid, std::size_t column, const QRectF& r,
                       const HeaderCellState& state) {
  const GridColumn& c = grid.columns()[column];
  if (state.fully || state.all) p.fillRect(r, color(ThemeRole::AccentSoft));
  if (state.hovered && !state.fully)
    p.fillRect(r.adjusted(0, 0, -kResizeHandleWidth, 0), color(ThemeRole::HoverOverlay));
  const HeaderCellLayout l = header_cell_layout(grid, column, r);
  if (state.hovered_button && *state.hovered_button == l.resize)
    p.fillRect(l.resize, color(ThemeRole::AccentSoft));
  p.fillRect(QRectF(r.right() - 1, r.top(), 1, r.height()), color(ThemeRole::Border));
  p.save();
  p.setClipRect(r.adjusted(4, 0, -(kResizeHandleWidth + 4), 0), Qt::IntersectClip);
  if (l.pin) paint_icon(p, *l.pin, Icon::Pin, 11, color(ThemeRole::Accent));
  if (l.key) paint_icon(p, *l.key, Icon::Key, 12, color(ThemeRole::Warning));
  p.setFont(name_font());
  p.setPen(color(state.touched || state.fully ? ThemeRole::AccentVariant : ThemeRole::Text));
  p.drawText(l.name, Qt::AlignVCenter | Qt::AlignLeft, qs(shown_name(c.name.view())));
  if (l.type && l.type_label) {
    p.setFont(mono_font(10.5));
    p.setPen(color(ThemeRole::MutedText));
    p.drawText(*l.type, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(p.font()).elidedText(*l.type_label, Qt::ElideRight, l.type->width()));
  }
  if (l.fk) paint_icon(p, *l.fk, Icon::ExternalLink, 11, color(ThemeRole::MutedText));
  // Has to be called before the button's icon is painted, or the overlay would cover the icon.
  const auto button_hover = [&](const QRectF& box) {
    if (state.hovered_button && *state.hovered_button == box)
      p.fillRect(box, color(ThemeRole::PressedOverlay));
  };
  if (l.filter) {
    const bool filtered = column_filtered(grid, column);
    // An unfiltered column shows its filter button only under the pointer.
    if (filtered || state.hovered) {
      button_hover(*l.filter);
      paint_icon(p, *l.filter, Icon::Filter, 12,
                 color(filtered ? ThemeRole::Accent : ThemeRole::MutedText));
    }
  }
  if (l.sort) {
    const auto& sort = grid.sort();
    // The sorted column shows its arrow all the time; other columns show an upward arrow while the
    // pointer is over the cell.
    if (sort && sort->column == column) {
      button_hover(*l.sort);
      const Icon arrow =
          sort->direction == SortDirection::Ascending ? Icon::ArrowUp : Icon::ArrowDown;
      paint_icon(p, *l.sort, arrow, 12, color(ThemeRole::Accent));
    } else if (state.hovered) {
      button_hover(*l.sort);
      paint_icon(p, *l.sort, Icon::ArrowUp, 12, color(ThemeRole::MutedText));
    }
  }
  p.restore();
}

// The name, the type label, the key marker and the resize handle have no tooltip.
QString header_tooltip(const DataGridModel& grid, std::size_t column, const QRectF& cell,
                       QPointF pos) {
  const HeaderCellLayout l = header_cell_layout(grid, column, cell);
  const auto& meta = grid.settings().column_meta;
  if (l.pin && l.pin->contains(pos)) return QString::fromUtf8(kPinnedTooltip);
  // The layout sets fk only when column_meta reaches this column and has an fk_target, so neither
  // is checked again.
  if (l.fk && l.fk->contains(pos))
    return qs(fmt::format("Chave estrangeira para {}",
                          meta[column].fk_target->table + "." + meta[column].fk_target->column));
  if (l.filter && l.filter->contains(pos))
    return QString::fromUtf8(grid.settings().table_mode ? kFilterTableTooltip : kFilterRowsTooltip);
  if (l.sort && l.sort->contains(pos)) return QString::fromUtf8(kSortTooltip);
  return {};
}

}  // namespace tavoln::ui
