// Key-context resolution and action dispatch over the widget tree.
#include "components/ui/actions.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace tavoln::ui {

namespace {
constexpr const char* kContextProperty = "tavolnKeyContext";
}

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
    if (it == per_widget_.end()) continue;
    if (auto h = it->second.find(action); h != it->second.end()) {
      Handler run = h->second;  // the handler may close its widget
      run();
      return true;
    }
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
  if (event->type() != QEvent::KeyPress) return false;
  // The application filter sees the event once per receiver on its way up; act only
  // on the first delivery, to the focused widget (or the window when nothing has focus).
  QWidget* focus = QApplication::focusWidget();
  if (!focus) focus = QApplication::activeWindow();
  if (!focus || watched != focus) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_unknown || key->key() == Qt::Key_Control ||
      key->key() == Qt::Key_Shift || key->key() == Qt::Key_Alt || key->key() == Qt::Key_Meta) {
    return false;
  }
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
