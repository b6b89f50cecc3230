// The ER diagram's canvas: paints the dotted background, the links, the visible table boxes
// (text rows from zoom 0.45 up, bars below), the legend and the notices from the tab's model,
// and forwards the pointer and the wheel to it. Part of ErdView; UI thread only.
#pragma once

#include <utility>
#include <vector>

#include <QImage>
#include <QWidget>

#include "db/erd/erd_viewport.h"

class QPainter;

namespace tavoln::ui {

class ErdModel;

class ErdCanvas : public QWidget {
  Q_OBJECT
 public:
  explicit ErdCanvas(ErdModel* model, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void update_cursor();
  void paint_diagram(QPainter& p, const ErdModel& m);
  void paint_links(QPainter& p, const ErdModel& m);
  ErdModel* model_;
  // The links drawn into `layer_`, at `layer_view_` in the colours `layer_colours_`;
  // `layer_moving_` marks those left out of it because they moved since.
  QImage layer_;
  std::pair<QRgb, QRgb> layer_colours_{};
  db::ErdViewport layer_view_;
  std::vector<db::ErdLink> layer_links_;
  std::vector<bool> layer_moving_;
};

}  // namespace tavoln::ui
