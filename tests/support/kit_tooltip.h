// The kit's tooltip as a user meets it: the pointer over a place of a widget, then Qt's tooltip
// event there. Widget tests only (install_tooltips first); UI thread.
#pragma once

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPoint>
#include <QString>
#include <QWidget>

#include "components/ui/tooltip.h"

namespace tavoln::test {

// The text of the kit's tooltip that `at` in `w` shows, or empty when none; the pointer then
// leaves `w`, so the next ask starts fresh. The move is sent, not made: on a real display the
// pointer's own move would arrive after the tooltip event.
inline QString kit_tooltip_at(QWidget* w, QPoint at) {
  QMouseEvent move(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &move);
  QHelpEvent help(QEvent::ToolTip, at, w->mapToGlobal(at));
  QApplication::sendEvent(w, &help);
  ui::Tooltip* shown = ui::visible_tooltip(w->window());
  const QString text = shown ? shown->text() : QString();
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(w, &leave);
  QApplication::processEvents();
  return text;
}

}  // namespace tavoln::test
