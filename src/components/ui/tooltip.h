// Tooltip: the one tooltip of the program, a small painted box next to the pointer. Any
// widget gets it by setting its Qt tool tip text (an item view by its items' ToolTipRole);
// install_tooltips() routes Qt's tool tip requests to it, drawn as an overlay of the widget's
// window, always as plain text. UI thread only.
#pragma once

#include <QPointer>

#include "components/ui/overlay.h"

namespace tavoln::ui {

class Tooltip : public Overlay {
  Q_OBJECT
 public:
  Tooltip(QWidget* window, const QString& text);
  QString text() const { return text_; }
  // Shows the box near `global_pos`, kept inside the window.
  void show_at(const QPoint& global_pos);
  QSize sizeHint() const override;

 protected:
  void place(const QSize& window_size) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int text_room() const;   // the text's widest line inside the window's margins
  int text_flags() const;  // how it wraps there
  QString text_;
  QPoint anchor_;
};

// A widget that draws small buttons of its own (not child widgets) gives each its tip here; the
// tooltip filter asks it when the widget has no tool tip text. A scroll area is asked for a
// point of its viewport, in the viewport's coordinates.
class DrawnTips {
 public:
  virtual ~DrawnTips() = default;
  // The tip at `pos`, or empty where none is drawn.
  virtual QString tip_at(const QPoint& pos) const = 0;
};

// Makes every widget's tool tip text show as a Tooltip (and the tips of DrawnTips widgets and
// item views); idempotent.
void install_tooltips();
// The tooltip on show in `window`, or null.
Tooltip* visible_tooltip(QWidget* window);

}  // namespace tavoln::ui
