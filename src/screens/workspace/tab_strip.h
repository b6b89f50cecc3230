// The workspace's tab bar: one painted tab per open tab (icon, caption cut with "…", copy
// number badge, unsaved dot, close box shown on the shown and the hovered tab) and the
// new-query button. Presses go back to the workspace: click shows, middle press and the close
// box close, right press opens the tab menu. Tabs wider than the bar scroll (wheel, the arrows
// at its ends, the shown tab brought into view) and "+" stays at the right end. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QRect>
#include <QWidget>

#include "components/ui/tooltip.h"

namespace tavoln::ui {

class Button;
class WorkspaceHost;

class TabStrip : public QWidget, public DrawnTips {
  Q_OBJECT
 public:
  static constexpr int kHeight = 38;
  static constexpr int kMaxTabWidth = 240;

  explicit TabStrip(WorkspaceHost* workspace, QWidget* parent = nullptr);

  // The painted rectangle of tab `index` and of its close box, as the last layout placed them.
  QRect tab_rect(std::size_t index) const;
  QRect close_rect(std::size_t index) const;
  std::optional<std::size_t> tab_at(QPoint p) const;
  // "Fechar" with its shortcut over a close box.
  QString tip_at(const QPoint& pos) const override;
  Button* add_button() const { return add_; }
  // The arrows shown while the tabs are wider than the bar.
  Button* scroll_left_button() const { return left_; }
  Button* scroll_right_button() const { return right_; }
  // The band the tabs are drawn in, and how far their row is scrolled into it.
  QRect tabs_area() const { return area_; }
  int scroll_offset() const { return scroll_; }
  void scroll_by(int dx);
  // Whether the caption of tab `index` was cut to fit.
  bool caption_cut(std::size_t index) const;
  // The caption tab `index` shows, as the last layout placed it.
  QString shown_caption(std::size_t index) const;
  void refresh();

  QSize sizeHint() const override { return {400, kHeight}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  struct Placed {
    QRect rect;
    QRect close;
    QString caption;
    bool cut = false;
    // Whether the tab was laid out with its unsaved dot.
    bool dirty = false;
  };
  // `follow`: bring the shown tab into view.
  void relayout(bool follow = false);

  WorkspaceHost* workspace_;
  Button* add_;
  Button* left_;
  Button* right_;
  QRect area_;
  int scroll_ = 0;
  // The shown tab and the tab count the scroll last followed: a change brings the tab in.
  std::optional<std::uint64_t> followed_id_;
  std::size_t followed_count_ = 0;
  std::vector<Placed> placed_;
  std::optional<std::size_t> hovered_;
  std::optional<std::size_t> pressed_;
};

}  // namespace tavoln::ui
