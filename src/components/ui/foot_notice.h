// FootNotice: a panel that floats centred at the foot of its parent, for the notices of long
// work there (a grid's copy, the workspace's backups) with their "Cancelar". Subclasses lay
// out its content; this sizes, places and paints the panel. UI thread only.
#pragma once

#include <QWidget>

namespace tavoln::ui {

class FootNotice : public QWidget {
 public:
  using QWidget::QWidget;
  static constexpr int kFootMargin = 12;  // kept from the parent's sides and bottom edge

 protected:
  // The width the panel may take in its parent (0 without one).
  int foot_room() const;
  // Sizes the panel to its hint, at most the room, and centres it above the parent's bottom.
  void place_at_foot();
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tavoln::ui
