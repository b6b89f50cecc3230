// Overlay placement and stacking.
#include "components/ui/overlay.h"

#include <algorithm>
#include <vector>

#include <QEvent>

namespace tavoln::ui {

Overlay::Overlay(QWidget* window, OverlayLayer layer) : QWidget(window), layer_(layer) {
  setProperty("tavoln-overlay", static_cast<int>(layer));
  // Watching the window lets eventFilter call place on each resize while the overlay is visible.
  if (window) window->installEventFilter(this);
  hide();
}

void Overlay::show_overlay() {
  // Resizes are ignored while hidden, so the geometry is brought up to date before showing.
  if (parentWidget()) place(parentWidget()->size());
  show();
  restack_overlays(parentWidget());
}

bool Overlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
    place(parentWidget()->size());
  return QWidget::eventFilter(watched, event);
}

void restack_overlays(QWidget* window) {
  if (!window) return;
  std::vector<std::pair<int, QWidget*>> overlays;
  int order = 0;
  for (QObject* child : window->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (!w) continue;
    QVariant layer = w->property("tavoln-overlay");
    // The layer outweighs the sibling order: a Modal found second gets 300001 and stays below a
    // Menu found first, at 400000.
    if (layer.isValid()) overlays.emplace_back(layer.toInt() * 100000 + order++, w);
  }
  std::stable_sort(overlays.begin(), overlays.end(),
                   [](auto& a, auto& b) { return a.first < b.first; });
  // Raising from the lowest key up leaves the highest overlay on top.
  for (auto& [_, w] : overlays) w->raise();
}

}  // namespace tavoln::ui
