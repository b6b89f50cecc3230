// Shared set-up of the grid's tests: the model's events recorded in order, and the painted
// grid's picture checks (the pixel at a viewport point, the nearest colour in a rectangle).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include <QColor>
#include <QImage>
#include <QRectF>

#include "components/data_grid/data_grid.h"
#include "components/data_grid/grid_model.h"
#include "components/kit_fixture.h"

namespace tavoln::ui::test {

// A column's header minimum set by hand; its other measures and key kept, so it is not
// measured again.
inline void set_header_minimum(DataGridModel& m, std::size_t column, float minimum) {
  HeaderMetrics header = m.columns()[column].header;
  header.min_header_width = minimum;
  m.set_header_metrics(column, std::move(header));
}

// The column metadata cut or grown to `count` entries, as the columns had them.
inline void resize_column_meta(DataGridModel& m, std::size_t count) {
  std::vector<ColumnMeta> meta = m.settings().column_meta;
  meta.resize(count);
  m.set_column_meta(std::move(meta));
}

// Changes one column's metadata (the list grown to reach it).
inline void edit_column_meta(DataGridModel& m, std::size_t column,
                             const std::function<void(ColumnMeta&)>& edit) {
  std::vector<ColumnMeta> meta = m.settings().column_meta;
  if (meta.size() <= column) meta.resize(column + 1);
  edit(meta[column]);
  m.set_column_meta(std::move(meta));
}

// Mixed into a fixture: record_events(model) keeps every event the model sends in events_.
class GridEventLog {
 protected:
  void record_events(DataGridModel& model) {
    model.set_event_sink([this](const DataGridEvent& e) { events_.push_back(e); });
  }
  template <class T>
  std::vector<T> events_of() const {
    std::vector<T> out;
    for (const auto& e : events_) {
      if (const auto* t = std::get_if<T>(&e)) out.push_back(*t);
    }
    return out;
  }
  std::vector<DataGridEvent> events_;
};

// A painted grid in the kit's test window; the fixture builds grid_.
class GridViewTest : public KitTest {
 protected:
  // The picture's pixel at a viewport point.
  QColor at(const QImage& image, QPointF p) const {
    return pixel(image, grid_, grid_->viewport(), p.toPoint());
  }
  // The smallest distance in the rectangle of the picture to `want`: text is anti-aliased,
  // but the cores of its strokes are drawn in the colour itself.
  int nearest(const QImage& image, const QRectF& r, QColor want) const {
    int best = 1000;
    for (int y = static_cast<int>(r.top()); y < static_cast<int>(r.bottom()); ++y) {
      for (int x = static_cast<int>(r.left()); x < static_cast<int>(r.right()); ++x) {
        const QColor c = at(image, QPointF(x, y));
        best = std::min(best, std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) +
                                  std::abs(c.blue() - want.blue()));
      }
    }
    return best;
  }

  DataGrid* grid_ = nullptr;
};

}  // namespace tavoln::ui::test
