// Toast operations and their timers.
#include "components/toast/toast_stack.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QTimer>
#include <QWidget>

namespace tavoln::ui {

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
  std::erase_if(toasts_, [&](const Toast& t) {
    return t.message == message ||
           (passing(kind) && passing(t.kind) && t.window == window && !t.leaving);
  });
  const std::uint64_t id = ++next_id_;
  toasts_.push_back(Toast{std::move(message), std::move(action), id, window, false, false, kind});
  std::vector<std::uint64_t> same_window;
  for (const Toast& t : toasts_)
    if (t.window == window) same_window.push_back(t.id);
  if (same_window.size() > kMaxPerWindow) {
    std::uint64_t oldest = same_window.front();
    std::erase_if(toasts_, [&](const Toast& t) { return t.id == oldest; });
  }
  emit changed();
  // Nothing extends the wait: not hovering, not copying, not a newer toast.
  QTimer::singleShot(duration_ms(kind), this, [this, id] { dismiss(id); });
  return id;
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
  v = std::max(v, px);
}
void ToastStack::clear_inset(ToastWindow window) { insets_.erase(window); }
double ToastStack::inset(ToastWindow window) const {
  auto it = insets_.find(window);
  return it == insets_.end() ? 0.0 : it->second;
}

}  // namespace tavoln::ui
