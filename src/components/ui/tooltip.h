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
  QString text_;
  QPoint anchor_;
};

// Makes every widget's tool tip text show as a Tooltip; idempotent.
void install_tooltips();
// The tooltip on show in `window`, or null.
Tooltip* visible_tooltip(QWidget* window);

}  // namespace tavoln::ui
