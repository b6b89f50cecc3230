// The kit's one wrapping layout: FlowLayout lays its items left to right at their size hints
// and wraps them onto as many lines as its width needs, `spacing` apart both ways. Chip rows,
// pill choices and grids of equal cells use it. UI thread only.
#pragma once

#include <vector>

#include <QLayout>

namespace tavoln::ui {

// The narrowest a flow asks to be.
inline constexpr int kFlowNarrowest = 120;

class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int spacing = 0);
  ~FlowLayout() override;
  FlowLayout(const FlowLayout&) = delete;
  FlowLayout& operator=(const FlowLayout&) = delete;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  // The height of the lines at `width`, margins included.
  int heightForWidth(int width) const override;
  // Everything on one line.
  QSize sizeHint() const override;
  // The widest item, but no more than kFlowNarrowest: a line narrower than an item narrows
  // the item to the line (and gives it its height for that width, when it has one).
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Places the items in `rect` (when `apply`) and returns the lines' height.
  int arrange(const QRect& rect, bool apply) const;
  std::vector<QLayoutItem*> items_;
};

}  // namespace tavoln::ui
