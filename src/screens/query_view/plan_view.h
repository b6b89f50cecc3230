// The plan tree of an EXPLAIN: one painted row per node, indented by depth, the nodes that
// cost the most by themselves coloured and barred. The row rules (own cost, share, heat,
// texts) are pure functions the view paints. UI thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractScrollArea>

#include "db/explain/plan.h"

namespace tavoln::ui {

enum class PlanHeat : std::uint8_t { Normal, Warm, Hot };

struct PlanRow {
  std::size_t depth = 0;
  const db::PlanNode* node = nullptr;
  std::optional<double> own;  // metric minus the children's metrics, at least 0
  double share = 0;           // own / the largest own
  PlanHeat heat = PlanHeat::Normal;
};

// Pre-order rows with their own values and shares.
std::vector<PlanRow> plan_rows(const db::QueryPlan& plan);
std::string plan_header_text(const db::QueryPlan& plan, const std::vector<PlanRow>& rows);
// "10 custo próprio · 100 total · 5 linhas".
std::string plan_metrics_text(const PlanRow& row, bool with_execution);

class PlanView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit PlanView(QWidget* parent = nullptr);
  void set_plan(std::shared_ptr<const db::QueryPlan> plan);
  const std::vector<PlanRow>& rows() const { return rows_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int row_height(const PlanRow& row) const;
  int content_height() const;
  void update_scroll();

  std::shared_ptr<const db::QueryPlan> plan_;
  std::vector<PlanRow> rows_;
};

}  // namespace tavoln::ui
