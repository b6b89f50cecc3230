// The key marks on widgets: modal scopes, controls that take Enter, the pointer's focus.
#include "components/ui/key_scope.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <QKeyEvent>
#include <QLayout>
#include <QPointer>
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

namespace {

void layout_widgets(const QLayout* layout, std::vector<QWidget*>& out) {
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (QWidget* w = item->widget()) out.push_back(w);
    else if (const QLayout* inner = item->layout()) layout_widgets(inner, out);
  }
}

void collect_stops(QWidget* w, QWidget* scope, std::vector<QWidget*>& out) {
  if (w != scope) {
    if (!w->isVisibleTo(scope)) return;
    if (w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && w->focusProxy() == nullptr)
      out.push_back(w);
  }
  // The children as the layouts place them, then any the layouts do not hold.
  std::vector<QWidget*> kids;
  if (const QLayout* l = w->layout()) layout_widgets(l, kids);
  for (QObject* o : w->children()) {
    auto* c = qobject_cast<QWidget*>(o);
    if (c && !c->isWindow() && std::find(kids.begin(), kids.end(), c) == kids.end())
      kids.push_back(c);
  }
  for (QWidget* c : kids)
    if (c->parentWidget() == w) collect_stops(c, scope, out);
}

}  // namespace

std::vector<QWidget*> tab_stops_in_reading_order(QWidget* scope) {
  std::vector<QWidget*> stops;
  collect_stops(scope, scope, stops);
  return stops;
}

QWidget* opening_stop(QWidget* scope) {
  for (QWidget* w : tab_stops_in_reading_order(scope))
    if (!takes_enter(w)) return w;
  return nullptr;
}

void chain_tab_order(const std::vector<QWidget*>& order) {
  // A widget that hands its focus on (a field's frame to its editor) is a stop of Qt's walk
  // too: it goes right before the one it stands for, or Tab would jump back to it.
  std::vector<QWidget*> chain;
  for (QWidget* w : order) {
    std::vector<QWidget*> fronts;
    QWidget* at = w;
    while (QWidget* up = at->parentWidget()) {
      if (up->focusProxy() != at) break;
      fronts.push_back(up);
      at = up;
    }
    chain.insert(chain.end(), fronts.rbegin(), fronts.rend());
    chain.push_back(w);
  }
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) QWidget::setTabOrder(chain[i], chain[i + 1]);
}

namespace {

// One filter per member, sharing the group's list.
class ArrowGroup : public QObject {
 public:
  ArrowGroup(QWidget* owner, std::shared_ptr<std::vector<QPointer<QWidget>>> members)
      : QObject(owner), owner_(owner), members_(std::move(members)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != owner_ || event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    int step = 0;
    switch (key->key()) {
      case Qt::Key_Left:
      case Qt::Key_Up: step = -1; break;
      case Qt::Key_Right:
      case Qt::Key_Down: step = 1; break;
      default: return false;
    }
    const auto& list = *members_;
    const auto at = std::find(list.begin(), list.end(), owner_);
    if (at == list.end()) return false;
    const int n = int(list.size());
    int i = int(at - list.begin());
    for (int tries = 1; tries < n; ++tries) {
      i = (i + step + n) % n;
      QWidget* w = list[std::size_t(i)];
      if (w && w->isVisibleTo(w->window()) && w->isEnabled()) {
        w->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        break;
      }
    }
    return true;
  }

 private:
  QWidget* owner_;
  std::shared_ptr<std::vector<QPointer<QWidget>>> members_;
};

}  // namespace

void set_arrow_group(const std::vector<QWidget*>& members) {
  auto list = std::make_shared<std::vector<QPointer<QWidget>>>(members.begin(), members.end());
  for (QWidget* w : members) w->installEventFilter(new ArrowGroup(w, list));
}

void watch_focus_rings(std::function<void(const QWidget*, const QRectF&)> watcher) {
  ring_watcher() = std::move(watcher);
}

void focus_ring_painted(const QWidget* on, const QRectF& box) {
  if (ring_watcher()) ring_watcher()(on, box);
}

}  // namespace tavoln::ui
