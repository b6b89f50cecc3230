// The plan tree's rows and their painting.
#include "screens/query_view/plan_view.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QScrollBar>

#include "components/ui/style.h"
#include "db/base/messages.h"

namespace tavoln::ui {

namespace {

// Lists a node before its children, which gives the top-to-bottom order of the drawn tree. Rows
// point at the plan's nodes instead of copying them, so the plan must outlive the rows and stay
// unchanged.
void flatten(const db::PlanNode& node, std::size_t depth, std::vector<PlanRow>& out) {
  out.push_back({depth, &node, std::nullopt, 0, PlanHeat::Normal});
  for (const db::PlanNode& child : node.children) flatten(child, depth + 1, out);
}

constexpr int kHeaderHeight = 30;
constexpr int kNoteHeight = 18;

}  // namespace

// Works in two passes, because a row's share is relative to the largest own value, known only once
// every row has been computed. Nodes without a metric keep `own` empty, which later means no bar
// and Normal heat.
std::vector<PlanRow> plan_rows(const db::QueryPlan& plan) {
  std::vector<PlanRow> rows;
  flatten(plan.root, 0, rows);
  double max_self = 0;
  for (PlanRow& r : rows) {
    if (!r.node->metric) continue;
    // A node's metric includes its children's, so its own part is what remains after subtracting
    // the direct children: 100 with children of 60 and 30 leaves 10. Children without a metric
    // count as nothing, and a sum above the parent's is clamped to 0.
    double children = 0;
    for (const db::PlanNode& c : r.node->children)
      if (c.metric) children += *c.metric;
    r.own = std::max(*r.node->metric - children, 0.0);
    max_self = std::max(max_self, *r.own);
  }
  for (PlanRow& r : rows) {
    // Skipping a zero maximum avoids dividing by zero when all own values are 0.
    if (!r.own || max_self <= 0) continue;
    r.share = *r.own / max_self;
    // With a maximum of 50, an own value of 30 is Hot and 12.5 is Warm. The row holding the
    // maximum has a share of 1, so it is Hot whenever the maximum is above zero.
    if (r.share >= 0.5999999940395355) r.heat = PlanHeat::Hot;
    else if (r.share >= 0.2499999925494194) r.heat = PlanHeat::Warm;
  }
  return rows;
}

// Expects the rows plan_rows made from this same plan. An executed plan whose own values are all
// absent or zero has no times to explain, so its header speaks of row counts instead.
std::string plan_header_text(const db::QueryPlan& plan, const std::vector<PlanRow>& rows) {
  if (!plan.with_execution)
    return "Plano estimado: os números são custos que o banco calcula (unidades dele, não ms)";
  double max_self = 0;
  for (const PlanRow& r : rows)
    if (r.own) max_self = std::max(max_self, *r.own);
  if (max_self == 0) return "Plano com execução: as linhas são as lidas de verdade";
  return "Plano com execução: os números são tempos medidos (ms), somando todas as repetições";
}

// Joins only the figures the node has, so the text is empty when it has neither metric nor row
// count. The unit is written once, on the own value.
std::string plan_metrics_text(const PlanRow& row, bool with_execution) {
  std::vector<std::string> parts;
  const std::string unit = with_execution ? "ms" : "custo";
  if (row.node->metric) {
    parts.push_back(db::format_plan_number(row.own.value_or(0)) + " " + unit + " próprio");
    parts.push_back(db::format_plan_number(*row.node->metric) + " total");
  }
  if (row.node->rows) {
    const double r = *row.node->rows;
    parts.push_back(db::format_plan_number(r) + " linha" + db::plural_s(r));
  }
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += " · ";
    out += parts[i];
  }
  return out;
}

PlanView::PlanView(QWidget* parent) : QAbstractScrollArea(parent) {
  setObjectName("query-plan");
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// The shared pointer keeps alive the nodes that `rows_` points into, so the two are replaced
// together. The scroll range is computed from the new rows, hence after them; a null plan clears
// the view.
void PlanView::set_plan(std::shared_ptr<const db::QueryPlan> plan) {
  plan_ = std::move(plan);
  rows_ = plan_ ? plan_rows(*plan_) : std::vector<PlanRow>{};
  update_scroll();
  viewport()->update();
}

// Must agree with the steps in paintEvent: 6 above and below, 18 for the title, 17 each for a
// detail and a note. A row with both is 64 high. If they drift apart, rows overlap or the scroll
// range ends in the wrong place.
int PlanView::row_height(const PlanRow& row) const {
  int h = 12 + 18;
  if (!row.node->detail.empty()) h += 17;
  if (row.node->note) h += 17;
  return h;
}

int PlanView::content_height() const {
  int h = kHeaderHeight + (plan_ ? static_cast<int>(plan_->notes.size()) * kNoteHeight : 0);
  for (const PlanRow& r : rows_) h += row_height(r);
  return h + 8;
}

void PlanView::update_scroll() {
  // The scroll value is in pixels, and content shorter than the viewport gets an empty range.
  verticalScrollBar()->setRange(0, std::max(0, content_height() - viewport()->height()));
  verticalScrollBar()->setPageStep(viewport()->height());
}

void PlanView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  update_scroll();
}

void PlanView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(viewport()->rect(), color(ThemeRole::Background));
  if (!plan_) return;
  const int w = viewport()->width();
  // Starts above the viewport by the scrolled distance, so the header and notes scroll away with
  // the rows.
  int y = -verticalScrollBar()->value();
  p.setFont(ui_font(12));
  p.setPen(color(ThemeRole::SecondaryText));
  p.drawText(QRect(12, y, w - 24, kHeaderHeight), Qt::AlignVCenter | Qt::AlignLeft,
             QString::fromStdString(plan_header_text(*plan_, rows_)));
  y += kHeaderHeight;
  p.setPen(color(ThemeRole::MutedText));
  for (const std::string& note : plan_->notes) {
    p.drawText(QRect(12, y, w - 24, kNoteHeight), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromStdString("· " + note));
    y += kNoteHeight;
  }
  const QFont title_font = ui_font(13, QFont::Medium);
  const QFont detail_font = mono_font(12);
  const QFont small_font = ui_font(11);
  for (const PlanRow& row : rows_) {
    const int h = row_height(row);
    // Rows outside the viewport are not painted, but `y` still advances by their height below,
    // which keeps later rows in place.
    if (y + h >= 0 && y <= viewport()->height()) {
      const QColor tone = row.heat == PlanHeat::Hot    ? color(ThemeRole::Danger)
                          : row.heat == PlanHeat::Warm ? color(ThemeRole::Warning)
                                                       : color(ThemeRole::Accent);
      if (row.heat == PlanHeat::Hot) p.fillRect(QRect(0, y, w, h), color(ThemeRole::DangerSoft));
      const int left = 12 + 22 * static_cast<int>(row.depth);
      paint_icon(p, QRectF(left, y + 8, 13, 13),
                 row.depth == 0 ? Icon::Diagram : Icon::ChevronRight, 13, tone);
      const int text_left = left + 23;
      const int right_w = 260;
      // Reserves the metrics column on the right. At a width of 800 the root's text gets 800 - 35
      // - 260 - 22 = 483; deep nesting or a narrow view stops at 40 instead of going negative.
      const int text_w = std::max(40, w - text_left - right_w - 22);
      int ty = y + 6;
      p.setFont(title_font);
      p.setPen(color(ThemeRole::Text));
      p.drawText(QRect(text_left, ty, text_w, 18), Qt::AlignVCenter | Qt::AlignLeft,
                 p.fontMetrics().elidedText(QString::fromStdString(row.node->title), Qt::ElideRight,
                                            text_w));
      ty += 18;
      if (!row.node->detail.empty()) {
        p.setFont(detail_font);
        p.setPen(color(ThemeRole::SecondaryText));
        p.drawText(QRect(text_left, ty, text_w, 17), Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(QString::fromStdString(row.node->detail),
                                              Qt::ElideRight, text_w));
        ty += 17;
      }
      if (row.node->note) {
        paint_icon(p, QRectF(text_left, ty + 2, 12, 12), Icon::Alert, 12,
                   color(ThemeRole::Warning));
        p.setFont(ui_font(12));
        p.setPen(color(ThemeRole::Warning));
        p.drawText(QRect(text_left + 16, ty, text_w - 16, 17), Qt::AlignVCenter | Qt::AlignLeft,
                   QString::fromStdString(*row.node->note));
      }
      const int rx = w - right_w - 12;
      int ry = y + 8;
      // Without an own value there is no bar, and the metrics text moves up into its place.
      if (row.own) {
        const QRectF track(rx, ry, right_w, 6);
        p.setPen(Qt::NoPen);
        p.setBrush(color(ThemeRole::PressedOverlay));
        p.drawRoundedRect(track, 3, 3);
        p.setBrush(tone);
        // At least 1% of the track is filled, so a row with a zero own value still shows a sliver
        // in its tone.
        p.drawRoundedRect(QRectF(rx, ry, right_w * std::max(row.share, 0.01), 6), 3, 3);
        ry += 10;
      }
      p.setFont(small_font);
      // Sets a pen again after the bar was drawn with none; text needs one to appear.
      p.setPen(color(ThemeRole::MutedText));
      p.drawText(QRect(rx, ry, right_w, 16), Qt::AlignVCenter | Qt::AlignLeft,
                 QString::fromStdString(plan_metrics_text(row, plan_->with_execution)));
    }
    y += h;
  }
}

}  // namespace tavoln::ui
