// The key marks on widgets: modal scopes, controls that take Enter, the pointer's focus.
#include "components/ui/key_scope.h"

#include <QVariant>
#include <QWidget>

namespace tavoln::ui {

namespace {
constexpr const char* kModalProperty = "tavolnModalScope";
constexpr const char* kTakesEnterProperty = "tavolnTakesEnter";
constexpr const char* kPointerFocusProperty = "tavolnPointerFocus";

// Set by widget tests only (watch_focus_rings); the program leaves it empty.
std::function<void(const QWidget*, const QRectF&)>& ring_watcher() {
  static std::function<void(const QWidget*, const QRectF&)> watcher;
  return watcher;
}
}  // namespace

void set_modal_scope(QWidget* widget) { widget->setProperty(kModalProperty, true); }

QWidget* shown_modal(const QWidget* window) {
  QWidget* top = nullptr;
  if (!window) return top;
  // Overlays are stacked in child order (restack_overlays): the last one shown is on top.
  for (QObject* child : window->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w && w->property(kModalProperty).toBool() && w->isVisible()) top = w;
  }
  return top;
}

void set_takes_enter(QWidget* widget, bool takes) {
  widget->setProperty(kTakesEnterProperty, takes);
}

bool takes_enter(const QWidget* widget) { return widget->property(kTakesEnterProperty).toBool(); }

bool focus_shown(const QWidget* focus) {
  return !focus || !focus->property(kPointerFocusProperty).toBool();
}

void note_focus_in(QWidget* widget, bool by_pointer) {
  if (by_pointer || widget->property(kPointerFocusProperty).isValid())
    widget->setProperty(kPointerFocusProperty, by_pointer);
}

void note_key_on(QWidget* focus) {
  if (!focus->property(kPointerFocusProperty).toBool()) return;
  focus->setProperty(kPointerFocusProperty, false);
  focus->update();  // its ring shows now
}

void watch_focus_rings(std::function<void(const QWidget*, const QRectF&)> watcher) {
  ring_watcher() = std::move(watcher);
}

void focus_ring_painted(const QWidget* on, const QRectF& box) {
  if (ring_watcher()) ring_watcher()(on, box);
}

}  // namespace tavoln::ui
