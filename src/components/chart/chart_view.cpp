// The chart's control row and plot painting.
#include "components/chart/chart_view.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "components/data_grid/data_grid.h"
#include "components/menu/dropdown.h"
#include "components/ui/button.h"
#include "components/ui/qt_text.h"
#include "components/ui/style.h"
#include "components/ui/tooltip.h"
#include "db/base/utf8.h"

namespace tavoln::ui {

namespace {

// A child that a function paints.
class Painted : public QWidget {
 public:
  // The function runs at every paint, so whatever it captures must live as long as this widget.
  explicit Painted(std::function<void(QPainter&, const QRect&)> fn) : fn_(std::move(fn)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    fn_(p, rect());
  }

 private:
  std::function<void(QPainter&, const QRect&)> fn_;
};

// The plot box inside the plot widget: the axis labels at its left, the X labels below.
QRectF plot_box(const QRect& r) {
  // Leaves 64 px at the left for tick texts, 20 at the right, 16 above and 32 below. The 10 px
  // floor keeps the box from collapsing or turning negative in a tiny widget.
  return QRectF(r.left() + 64, r.top() + 16, std::max(10, r.width() - 84),
                std::max(10, r.height() - 48));
}

// Bar i of n: its column's equal share of the box, 2 px between bars, at least 1 px high.
QRectF bar_in(const QRectF& box, const ChartFrame& f, std::size_t i) {
  // Needs i < f.shown, which also rules out a division by zero. The range is above zero because
  // chart_axis never leaves both ends equal.
  const double w = box.width() / static_cast<double>(f.shown);
  const double range = f.axis_max - f.axis_min;
  const double t = std::isfinite(f.totals[i]) ? f.totals[i] : 0;
  // A positive bar starts at its value and reaches down to zero; a negative one starts at the zero
  // level and hangs below it. With an axis from 0 to 1000 and a 400 px box, a total of 250 starts
  // 300 px down and is 100 px high.
  const double top = box.top() + box.height() * (f.axis_max - std::max(t, 0.0)) / range;
  const double h = std::max(1.0, box.height() * std::fabs(t) / range);
  // Narrow columns give up a quarter per side instead of 2 px, so a 4 px column still keeps a 2 px
  // bar.
  const double inset = std::min(2.0, w * 0.25);
  return {box.left() + w * static_cast<double>(i) + inset, top, std::max(0.0, w - 2 * inset), h};
}

// A tooltip shows a label whole, within reason: a cell may hold megabytes.
QString tip_label(const std::string& label) {
  constexpr std::size_t kTipChars = 1000;
  // The cut comes from the UTF-8 helper and not a plain byte count, so that a multi-byte character
  // is not split.
  const std::size_t keep = db::utf8_prefix_length(label, kTipChars);
  QString out = qs(std::string_view(label).substr(0, keep));
  if (keep < label.size()) out += QStringLiteral("…");
  return out;
}

}  // namespace

// The plot: grid lines, axis labels, the zero line, the bars or the line. A bar under the
// pointer takes the accent hover colour and tells its label and total in the kit's tooltip.
class ChartView::Plot : public QWidget, public DrawnTips {
 public:
  // Mouse tracking is needed for hover: without it Qt sends move events only while a button is
  // held.
  explicit Plot(ChartView* chart) : QWidget(chart), chart_(chart) {
    setObjectName("chart-plot");
    setMouseTracking(true);
  }
  std::optional<std::size_t> hovered() const { return hovered_; }
  // Bar i of the frame in this widget's coordinates, or none (line mode, no such bar).
  std::optional<QRectF> bar(const ChartFrame& f, std::size_t i) const {
    if (chart_->line_mode() || i >= f.shown) return std::nullopt;
    return bar_in(plot_box(rect()), f, i);
  }
  // The bar whose column holds `pos` (the whole height of the box).
  std::optional<std::size_t> column_at(const ChartFrame& f, QPointF pos) const {
    // Stops before the division below when there are no bars.
    if (chart_->line_mode() || f.shown == 0) return std::nullopt;
    const QRectF box = plot_box(rect());
    if (!box.contains(pos)) return std::nullopt;
    const double w = box.width() / static_cast<double>(f.shown);
    // With 40 bars in an 800 px box each column is 20 px, so an offset of 45 falls in column 2.
    // The box includes its right edge, where the offset of 800 gives 40; the check below turns
    // that into no bar.
    const auto i = static_cast<std::size_t>((pos.x() - box.left()) / w);
    return i < f.shown ? std::optional<std::size_t>(i) : std::nullopt;
  }
  // Answers for the whole column, not just the painted bar, so that even a 1 px bar can be read.
  // The hover colour in mouseMoveEvent is stricter and needs the pointer on the bar itself.
  QString tip_at(const QPoint& pos) const override {
    const ChartFrame f = chart_->frame();
    const std::optional<std::size_t> i = column_at(f, pos);
    if (!i) return {};
    return tip_label(f.labels[*i]) + qs(": " + format_chart_number(f.totals[*i]));
  }
  // Called when the pointer leaves and by set_line_mode, since the stored index means nothing once
  // bars are no longer drawn.
  void drop_hover() {
    if (!hovered_) return;
    hovered_.reset();
    update();
  }

 protected:
  void mouseMoveEvent(QMouseEvent* event) override {
    // The frame is built anew from the grid, so the pointer is tested against the rows as they are
    // now and not as last painted.
    const ChartFrame f = chart_->frame();
    std::optional<std::size_t> over;
    // Dereferencing the bar is valid because column_at has already excluded line mode and indexes
    // past the last bar.
    if (auto i = column_at(f, event->position()); i && bar(f, *i)->contains(event->position()))
      over = i;
    // Repaints only when the hovered bar changes, not at each pointer move.
    if (over != hovered_) {
      hovered_ = over;
      update();
    }
    QWidget::mouseMoveEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    drop_hover();
    QWidget::leaveEvent(event);
  }
  void paintEvent(QPaintEvent*) override;

 private:
  ChartView* chart_;
  std::optional<std::size_t> hovered_;
};

// Paints from back to front: background, grid and tick texts, frame lines, zero line, data, then X
// labels. One frame is used throughout, so axis, bars and labels agree with each other.
void ChartView::Plot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect r = rect();
  p.fillRect(r, color(ThemeRole::Background));
  const ChartFrame f = chart_->frame();
  const bool line_mode = chart_->line_mode();
  p.setFont(ui_font(11));
  const QRectF box = plot_box(r);
  const double range = f.axis_max - f.axis_min;
  for (std::size_t i = 0; i < 5; ++i) {
    // Five lines at quarters of the box height match the five ticks of chart_axis, which run from
    // top to bottom.
    const double y = box.top() + box.height() * static_cast<double>(i) / 4;
    p.setPen(color(ThemeRole::Border));
    p.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
    p.setPen(color(ThemeRole::MutedText));
    p.drawText(QRectF(r.left(), y - 8, 58, 16), Qt::AlignRight | Qt::AlignVCenter,
               qs(format_chart_number(f.ticks[i])));
  }
  p.setPen(color(ThemeRole::StrongBorder));
  p.drawLine(box.bottomLeft(), box.bottomRight());
  p.drawLine(box.topLeft(), box.bottomLeft());
  // The empty axis stays visible behind the message. Returning here also keeps n above zero for
  // the column width below.
  if (f.total_groups == 0) {
    p.setPen(color(ThemeRole::MutedText));
    p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, kChartEmptyText);
    return;
  }
  // Maps a total to a height in the box: axis_max lands on the top edge and axis_min on the bottom
  // edge.
  auto y_of = [&](double t) { return box.top() + box.height() * (f.axis_max - t) / range; };
  // Drawn only when zero lies strictly inside the axis; at either end, the top or bottom line
  // already marks it.
  if (f.axis_min < 0 && 0 < f.axis_max) {
    // Whole pixels, so the line stays one crisp row.
    const int y = static_cast<int>(std::floor(y_of(0)));
    p.fillRect(QRectF(box.left(), y, box.width(), 1), color(ThemeRole::MutedText));
  }
  const std::size_t n = f.shown;
  if (!line_mode) {
    for (std::size_t i = 0; i < n; ++i)
      p.fillRect(bar_in(box, f, i),
                 color(hovered_ == i ? ThemeRole::AccentVariant : ThemeRole::Accent));
  } else {
    QPainterPath path;
    std::vector<QPointF> points;
    for (std::size_t i = 0; i < n; ++i) {
      // An infinite or undefined total is drawn at zero, as for bars, so the path gets no invalid
      // point.
      const double t = std::isfinite(f.totals[i]) ? f.totals[i] : 0;
      // A single point sits in the middle, which also avoids dividing by n - 1 = 0. Otherwise the
      // first and last points touch the box's sides.
      const double x =
          n == 1 ? box.left() + 0.5 * box.width()
                 : box.left() + box.width() * static_cast<double>(i) / static_cast<double>(n - 1);
      points.emplace_back(x, y_of(t));
    }
    // One point makes no segment and shows only as a dot below.
    if (points.size() >= 2) {
      path.moveTo(points.front());
      for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i]);
      p.setPen(QPen(color(ThemeRole::Accent), 2));
      p.setBrush(Qt::NoBrush);
      p.drawPath(path);
    }
    // Longer lines go without dots: 80 points still get them, 81 do not.
    if (n <= kChartDotLimit) {
      p.setPen(Qt::NoPen);
      p.setBrush(color(ThemeRole::Accent));
      for (const QPointF& pt : points)
        p.drawRoundedRect(QRectF(pt.x() - 3, pt.y() - 3, 6, 6), 3, 3);
    }
  }
  p.setPen(color(ThemeRole::MutedText));
  // True for up to 24 bars, where each bar gets its label. With more bars, or in line mode, only
  // the first and last labels are drawn.
  const bool dense = !line_mode && n < kChartDenseLabels;
  const double w = box.width() / static_cast<double>(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!dense && n >= 2 && i != 0 && i != n - 1) continue;
    // The cell is one column's equal share, and the text is shortened to that width so that
    // neighbouring labels do not overlap.
    const QRectF cell(box.left() + w * static_cast<double>(i), box.bottom() + 4, w, 16);
    p.drawText(cell, Qt::AlignHCenter | Qt::AlignTop,
               p.fontMetrics().elidedText(qs(f.labels[i]), Qt::ElideRight, static_cast<int>(w)));
  }
}

// Column names and default choices are read from the grid once, here; the rows are read later by
// frame(). The grid is kept as a plain pointer and must outlive this view's paints.
ChartView::ChartView(DataGrid* grid, QWidget* parent) : QWidget(parent), grid_(grid) {
  setObjectName("result-chart");
  std::vector<bool> numeric;
  std::vector<std::string> names;
  for (const GridColumn& c : grid_->model().columns()) {
    numeric.push_back(c.numeric);
    names.push_back(c.name.str());
  }
  const ChartDefaults d = chart_defaults(numeric);
  value_columns_ = d.value_columns;
  // Entry 0 counts rows and entry k stands for value_columns_[k - 1]. frame() relies on this order
  // to turn the selection back into a column.
  std::vector<std::string> values = {"Contar linhas"};
  for (std::size_t c : value_columns_) values.push_back(names[c]);

  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* controls = new Painted([](QPainter& p, const QRect& r) {
    p.fillRect(r, color(ThemeRole::Surface));
    p.fillRect(QRect(0, r.height() - 1, r.width(), 1), color(ThemeRole::Border));
  });
  controls->setFixedHeight(42);
  auto* row = new QHBoxLayout(controls);
  // The 1 px bottom margin keeps the row's widgets off the border line painted above.
  row->setContentsMargins(12, 0, 12, 1);
  row->setSpacing(8);
  bars_ = new Button("chart-bars", ButtonVariant::Ghost);
  bars_->set_label("Barras");
  bars_->on_click([this] { set_line_mode(false); });
  line_ = new Button("chart-line", ButtonVariant::Ghost);
  line_->set_label("Linha");
  line_->on_click([this] { set_line_mode(true); });
  row->addWidget(bars_);
  row->addWidget(line_);
  auto label = [](const char* text) {
    auto* l = new Painted([text](QPainter& p, const QRect& r) {
      p.setFont(ui_font(12));
      p.setPen(color(ThemeRole::SecondaryText));
      p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, text);
    });
    l->setFixedWidth(QFontMetrics(ui_font(12)).horizontalAdvance(text) + 4);
    return l;
  };
  row->addWidget(label("Eixo X"));
  // A result without columns starts with no selection, since index 0 would name no entry.
  x_ =
      new Dropdown(names, "—", names.empty() ? std::nullopt : std::optional<std::size_t>(d.x), 220);
  x_->setFixedWidth(220);
  row->addWidget(x_);
  row->addWidget(label("Valores"));
  value_ = new Dropdown(values, "—", d.value_option, 220);
  value_->setFixedWidth(220);
  row->addWidget(value_);
  // Builds its own frame while painting, so the note follows the grid's rows just as the plot
  // does. Long notes lose their beginning, not their end.
  note_ = new Painted([this](QPainter& p, const QRect& r) {
    const ChartFrame f = frame();
    if (!f.note) return;
    p.setFont(ui_font(12));
    p.setPen(color(ThemeRole::SecondaryText));
    p.drawText(r, Qt::AlignVCenter | Qt::AlignRight,
               p.fontMetrics().elidedText(qs(*f.note), Qt::ElideLeft, r.width()));
  });
  row->addWidget(note_, 1);
  col->addWidget(controls);

  plot_ = new Plot(this);
  col->addWidget(plot_, 1);
  // Updating the whole view repaints its children, so the note and the plot both pick up the new
  // choice.
  connect(x_, &Dropdown::changed, this, [this] { update(); });
  connect(value_, &Dropdown::changed, this, [this] { update(); });
  // Must stay last: it uses both buttons, the note and the plot, which have to exist by then.
  set_line_mode(false);
}

void ChartView::set_line_mode(bool line) {
  line_mode_ = line;
  // Clears the highlighted bar first, so that returning to bars does not light up an old index.
  plot_->drop_hover();
  bars_->set_selected(!line);
  line_->set_selected(line);
  plot_->update();
  note_->update();
}

std::optional<std::size_t> ChartView::hovered_bar() const { return plot_->hovered(); }

std::optional<QRectF> ChartView::bar_rect(std::size_t i) const { return plot_->bar(frame(), i); }

// Copies the loaded rows out of the grid in their current order and groups them by the present
// choices. Nothing is cached, so each call costs a pass over all loaded cells.
ChartFrame ChartView::frame() const {
  const DataGridModel& m = grid_->model();
  std::vector<db::Row> rows;
  rows.reserve(m.loaded_row_count());
  const std::size_t width = m.columns().size();
  for (std::size_t i = 0; i < m.loaded_row_count(); ++i) {
    db::Row row;
    row.reserve(width);
    for (std::size_t c = 0; c < width; ++c) {
      auto cell = m.loaded_cell(i, c);
      // Stops at the first missing cell to keep positions equal to column numbers. The row stays
      // short, and chart_frame skips it if the X or value column lies beyond its end.
      if (!cell) break;
      row.push_back(std::move(*cell));
    }
    rows.push_back(std::move(row));
  }
  const std::size_t x = x_->selected().value_or(0);
  std::optional<std::size_t> sum;
  // Entry 0 or no selection leaves the sum unset, which makes chart_frame count rows.
  if (auto k = value_->selected(); k && *k >= 1 && *k - 1 < value_columns_.size())
    sum = value_columns_[*k - 1];
  return chart_frame(rows, x, sum, line_mode_);
}

}  // namespace tavoln::ui
