// Key-context resolution and action dispatch over the widget tree.
#include "components/ui/actions.h"

#include "components/ui/key_scope.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace tavoln::ui {

namespace {
constexpr const char* kContextProperty = "tavolnKeyContext";
constexpr const char* kModalProperty = "tavolnModalScope";  // key_scope.cpp's mark
constexpr const char* kOverlayProperty = "tavoln-overlay";   // overlay.h's layer

bool is_modal_scope(const QWidget* w) { return w->property(kModalProperty).toBool(); }

// Whether keys pressed with `focus` focused may run actions: without a modal always; with
// one shown, inside it, or inside an overlay of its layer or above (a list, a menu it opened).
bool may_act(const QWidget* focus) {
  const QWidget* window = focus->window();
  const QWidget* modal = shown_modal(window);
  if (!modal || modal == focus || modal->isAncestorOf(focus)) return true;
  const int modal_layer = modal->property(kOverlayProperty).toInt();
  for (const QWidget* w = focus; w && w != window; w = w->parentWidget()) {
    const QVariant layer = w->property(kOverlayProperty);
    if (w->parentWidget() == window && layer.isValid())
      return !is_modal_scope(w) && layer.toInt() >= modal_layer;
  }
  return false;
}

bool is_plain_enter(const QKeyEvent* key) {
  return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
         (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}
}  // namespace

void set_key_context(QWidget* widget, std::string_view context) {
  widget->setProperty(kContextProperty,
                      QString::fromUtf8(context.data(), qsizetype(context.size())));
}

std::string key_context(const QWidget* widget) {
  return widget->property(kContextProperty).toString().toStdString();
}

void ActionRegistry::register_global(const std::string& action, Handler handler) {
  global_[action] = std::move(handler);
}

void ActionRegistry::register_on(QWidget* widget, const std::string& action, Handler handler) {
  auto [it, inserted] = per_widget_.try_emplace(widget);
  if (inserted) {
    connect(widget, &QObject::destroyed, this, [this](QObject* gone) { per_widget_.erase(gone); });
  }
  it->second[action] = std::move(handler);
}

void ActionRegistry::set_bindings(std::vector<Binding> bindings) {
  bindings_ = std::move(bindings);
}

const ActionRegistry::Binding* ActionRegistry::find(const QKeySequence& keys,
                                                    std::string_view context) const {
  for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
    if (it->context == context && it->keys == keys) return &*it;
  }
  return nullptr;
}

std::string ActionRegistry::resolve(const QWidget* focus, const QKeySequence& keys) const {
  for (const QWidget* w = focus; w; w = w->parentWidget()) {
    std::string ctx = key_context(w);
    if (ctx.empty()) continue;
    if (const Binding* b = find(keys, ctx)) return b->action;
  }
  if (const Binding* b = find(keys, "")) return b->action;
  return {};
}

bool ActionRegistry::trigger(QWidget* focus, const std::string& action) {
  for (QWidget* w = focus; w; w = w->parentWidget()) {
    auto it = per_widget_.find(w);
    if (it != per_widget_.end()) {
      if (auto h = it->second.find(action); h != it->second.end()) {
        Handler run = h->second;  // the handler may close its widget
        run();
        return true;
      }
    }
    // Nothing behind a modal answers what was asked inside it.
    if (is_modal_scope(w)) return false;
  }
  if (auto g = global_.find(action); g != global_.end()) {
    Handler run = g->second;
    run();
    return true;
  }
  return false;
}

bool ActionRegistry::dispatch(QWidget* focus, const QKeySequence& keys) {
  std::string action = resolve(focus, keys);
  return !action.empty() && trigger(focus, action);
}

void ActionRegistry::install_on_application() { qApp->installEventFilter(this); }

bool ActionRegistry::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    note_focus_in(static_cast<QWidget*>(watched), reason == Qt::MouseFocusReason);
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;
  // The application filter sees the event once per receiver on its way up; act only
  // on the first delivery, to the focused widget (or the window when nothing has focus).
  QWidget* focus = QApplication::focusWidget();
  if (!focus) focus = QApplication::activeWindow();
  if (!focus || watched != focus) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  note_key_on(focus);
  if (key->key() == Qt::Key_unknown || key->key() == Qt::Key_Control ||
      key->key() == Qt::Key_Shift || key->key() == Qt::Key_Alt || key->key() == Qt::Key_Meta) {
    return false;
  }
  if (!may_act(focus)) {
    // A key behind an open modal runs nothing there; Tab and Shift+Tab bring the focus in.
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    if (QWidget* panel =
            tab ? shown_modal(focus->window())->findChild<QWidget*>("modal") : nullptr) {
      QKeyEvent again(QEvent::KeyPress, key->key(), key->modifiers());
      QCoreApplication::sendEvent(panel, &again);
    }
    return true;
  }
  // A focused button's Enter presses it.
  if (is_plain_enter(key) && takes_enter(focus) && focus->isEnabled()) return false;
  if (dispatch(focus, QKeySequence(key->keyCombination()))) return true;
  // Retry in the form the bindings are written in: the keypad's Enter as Enter, and a
  // symbol typed with Shift ("Ctrl++" arrives as Ctrl+Shift+Plus) without the Shift.
  Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  int code = key->key();
  if (code == Qt::Key_Enter) code = Qt::Key_Return;
  if ((mods & Qt::ShiftModifier) && code < 0x01000000 && !QChar::isLetter(char32_t(code))) {
    mods &= ~Qt::ShiftModifier;
  }
  if (mods == key->modifiers() && code == key->key()) return false;
  return dispatch(focus, QKeySequence(QKeyCombination(mods, Qt::Key(code))));
}

}  // namespace tavoln::ui
