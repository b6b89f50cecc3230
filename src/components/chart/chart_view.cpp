// The chart's control row and plot painting.
#include "components/chart/chart_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "components/data_grid/data_grid.h"
#include "components/menu/dropdown.h"
#include "components/ui/button.h"
#include "components/ui/qt_text.h"
#include "components/ui/style.h"

namespace tavoln::ui {

namespace {

// A child that a function paints.
class Painted : public QWidget {
 public:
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

}  // namespace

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
  x_ =
      new Dropdown(names, "—", names.empty() ? std::nullopt : std::optional<std::size_t>(d.x), 220);
  x_->setFixedWidth(220);
  row->addWidget(x_);
  row->addWidget(label("Valores"));
  value_ = new Dropdown(values, "—", d.value_option, 220);
  value_->setFixedWidth(220);
  row->addWidget(value_);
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

  plot_ = new Painted([this](QPainter& p, const QRect& r) {
    p.fillRect(r, color(ThemeRole::Background));
    const ChartFrame f = frame();
    p.setFont(ui_font(11));
    if (f.total_groups == 0) {
      p.setPen(color(ThemeRole::MutedText));
      p.drawText(r, Qt::AlignCenter, "Nada para mostrar: sem linhas com valor");
      return;
    }
    const QRectF box(r.left() + 64, r.top() + 16, std::max(10, r.width() - 84),
                     std::max(10, r.height() - 48));
    const double range = f.axis_max - f.axis_min;
    for (std::size_t i = 0; i < 5; ++i) {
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
    const std::size_t n = f.shown;
    auto y_of = [&](double t) { return box.top() + box.height() * (f.axis_max - t) / range; };
    if (!line_mode_) {
      const double w = box.width() / static_cast<double>(n);
      for (std::size_t i = 0; i < n; ++i) {
        const double t = std::isfinite(f.totals[i]) ? f.totals[i] : 0;
        const double top = y_of(std::max(t, 0.0));
        const double h = box.height() * std::fabs(t) / range;
        p.fillRect(QRectF(box.left() + w * static_cast<double>(i) + w * 0.15, top, w * 0.7, h),
                   color(ThemeRole::Accent));
      }
    } else {
      QPainterPath path;
      std::vector<QPointF> points;
      for (std::size_t i = 0; i < n; ++i) {
        const double t = std::isfinite(f.totals[i]) ? f.totals[i] : 0;
        const double x =
            n == 1 ? box.left() + 0.5 * box.width()
                   : box.left() + box.width() * static_cast<double>(i) / static_cast<double>(n - 1);
        points.emplace_back(x, y_of(t));
      }
      if (points.size() >= 2) {
        path.moveTo(points.front());
        for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i]);
        p.setPen(QPen(color(ThemeRole::Accent), 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
      }
      if (n <= kChartDotLimit) {
        p.setPen(Qt::NoPen);
        p.setBrush(color(ThemeRole::Accent));
        for (const QPointF& pt : points)
          p.drawRoundedRect(QRectF(pt.x() - 3, pt.y() - 3, 6, 6), 3, 3);
      }
    }
    p.setPen(color(ThemeRole::MutedText));
    const bool dense = !line_mode_ && n < kChartDenseLabels;
    const double w = box.width() / static_cast<double>(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (!dense && n >= 2 && i != 0 && i != n - 1) continue;
      const QRectF cell(box.left() + w * static_cast<double>(i), box.bottom() + 4, w, 16);
      p.drawText(cell, Qt::AlignHCenter | Qt::AlignTop,
                 p.fontMetrics().elidedText(qs(f.labels[i]), Qt::ElideRight, static_cast<int>(w)));
    }
  });
  plot_->setObjectName("chart-plot");
  col->addWidget(plot_, 1);
  connect(x_, &Dropdown::changed, this, [this] { update(); });
  connect(value_, &Dropdown::changed, this, [this] { update(); });
  set_line_mode(false);
}

void ChartView::set_line_mode(bool line) {
  line_mode_ = line;
  bars_->set_selected(!line);
  line_->set_selected(line);
  plot_->update();
  note_->update();
}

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
      if (!cell) break;
      row.push_back(std::move(*cell));
    }
    rows.push_back(std::move(row));
  }
  const std::size_t x = x_->selected().value_or(0);
  std::optional<std::size_t> sum;
  if (auto k = value_->selected(); k && *k >= 1 && *k - 1 < value_columns_.size())
    sum = value_columns_[*k - 1];
  return chart_frame(rows, x, sum, line_mode_);
}

}  // namespace tavoln::ui
