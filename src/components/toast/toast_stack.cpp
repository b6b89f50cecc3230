// Toast operations and their timers.
#include "components/toast/toast_stack.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace tavoln::ui {

// Keeps the list of toasts and moves each one from shown, through leaving, to removed. push() adds
// a toast, drops those it replaces and starts its wait; when that wait runs out, or on a click,
// dismiss() marks it leaving and erases it kExitMs later. Changes to the toasts are announced with
// changed(), on which the layers read the list again through visible_in(). Timers and callbacks
// carry ids rather than pointers, because the vector's elements move.
int ToastStack::duration_ms(ToastKind kind) {
  switch (kind) {
    case ToastKind::Success: return 3200;
    case ToastKind::Error: return 6500;
    case ToastKind::Brief: return 1300;
    case ToastKind::Notice: return 15000;
    case ToastKind::Refusal: return 2400;
  }
  return 3200;
}

ToastStack::ToastStack(QObject* parent) : QObject(parent) {}

std::uint64_t ToastStack::show(ToastKind kind, std::string message) {
  return push(kind, std::move(message), std::nullopt, QApplication::activeWindow());
}

std::uint64_t ToastStack::push(ToastKind kind, std::string message,
                               std::optional<ToastAction> action, ToastWindow window) {
  auto passing = [](ToastKind k) { return k == ToastKind::Brief || k == ToastKind::Refusal; };
  // Replaced toasts vanish at once, without an exit. The text match covers every window and kind;
  // the match between passing kinds spares one already leaving, which finishes its fade.
  std::erase_if(toasts_, [&](const Toast& t) {
    return t.message == message ||
           (passing(kind) && passing(t.kind) && t.window == window && !t.leaving);
  });
  const std::uint64_t id = ++next_id_;
  // Copied out first, because `action` is moved into the toast on the next line.
  auto on_shown = action ? action->on_shown : nullptr;
  toasts_.push_back(Toast{std::move(message), std::move(action), id, window, false, false, kind});
  std::vector<std::uint64_t> same_window;
  for (const Toast& t : toasts_)
    if (t.window == window) same_window.push_back(t.id);
  // Toasts are appended in order, so front() is the oldest. One is added per call, so removing one
  // is enough: a fifth toast pushes out the first.
  if (same_window.size() > kMaxPerWindow) {
    std::uint64_t oldest = same_window.front();
    std::erase_if(toasts_, [&](const Toast& t) { return t.id == oldest; });
  }
  // Nothing else extends the wait: not copying, not a newer toast.
  if (Toast* t = find_mutable(id)) start_wait(*t);
  // Sent after the wait has started, so a new card first sees wait 1, and before on_shown, so
  // connected layers have already reacted to the toast.
  emit changed();
  if (on_shown) {
    QPointer<ToastStack> self(this);
    on_shown([self, id] {
      const Toast* t = self ? self->find(id) : nullptr;
      if (!t || t->leaving) return false;
      self->dismiss(id);
      return true;
    });
  }
  return id;
}

Toast* ToastStack::find_mutable(std::uint64_t id) {
  auto it =
      std::find_if(toasts_.begin(), toasts_.end(), [&](const Toast& t) { return t.id == id; });
  return it == toasts_.end() ? nullptr : &*it;
}

void ToastStack::start_wait(Toast& toast) {
  // Timers are not cancelled but outdated by number. A notice held at 10 s and released at 12 s
  // has wait 2: the first timer fires at 15 s and does nothing, the second dismisses it at 27 s.
  const std::uint64_t id = toast.id, wait = ++toast.wait;
  QTimer::singleShot(duration_ms(toast.kind), this, [this, id, wait] {
    const Toast* t = find(id);
    if (t && t->wait == wait && !t->held) dismiss(id);
  });
}

void ToastStack::set_held(std::uint64_t id, bool held) {
  Toast* t = find_mutable(id);
  // The equality test also keeps a repeated release from starting another wait.
  if (!t || !t->action || t->leaving || t->held == held) return;
  t->held = held;
  // Let go, it has its whole time again to be read and reached.
  if (!held) start_wait(*t);
  emit changed();
}

const Toast* ToastStack::find(std::uint64_t id) const {
  auto it =
      std::find_if(toasts_.begin(), toasts_.end(), [&](const Toast& t) { return t.id == id; });
  return it == toasts_.end() ? nullptr : &*it;
}

void ToastStack::dismiss(std::uint64_t id) {
  auto it =
      std::find_if(toasts_.begin(), toasts_.end(), [&](const Toast& t) { return t.id == id; });
  if (it == toasts_.end() || it->leaving) return;
  it->leaving = true;
  emit changed();
  // Looks the toast up again by id, since the list may have changed during the exit.
  QTimer::singleShot(kExitMs, this, [this, id] {
    std::erase_if(toasts_, [&](const Toast& t) { return t.id == id; });
    emit changed();
  });
}

void ToastStack::copy_message(std::uint64_t id) {
  auto it =
      std::find_if(toasts_.begin(), toasts_.end(), [&](const Toast& t) { return t.id == id; });
  if (it == toasts_.end()) return;
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    clipboard->setText(QString::fromStdString(it->message));
  it->copied = true;
  emit changed();
}

void ToastStack::run_action(std::uint64_t id, const std::function<void(QWidget*)>& handler,
                            QWidget* window) {
  if (handler) handler(window);
  dismiss(id);
}

std::vector<const Toast*> ToastStack::visible_in(ToastWindow window) const {
  std::vector<const Toast*> out;
  for (const Toast& t : toasts_)
    if (t.window == nullptr || t.window == window) out.push_back(&t);
  return out;
}

void ToastStack::raise_inset(ToastWindow window, double px) {
  double& v = insets_[window];
  // Keeps the largest value: 40 then 25 stays 40, until clear_inset() drops it. No changed() is
  // sent, so the toasts move at their next placement.
  v = std::max(v, px);
}
void ToastStack::clear_inset(ToastWindow window) { insets_.erase(window); }
double ToastStack::inset(ToastWindow window) const {
  auto it = insets_.find(window);
  return it == insets_.end() ? 0.0 : it->second;
}

}  // namespace tavoln::ui
