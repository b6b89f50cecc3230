// ToastStack: the one process-wide list of notifications (the shell owns the one instance).
// Each toast remembers the window it was shown in; every main window's ToastLayer draws its
// own toasts and those of no window. Timers, de-duplication by text and the per-window limit
// live here. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

class QWidget;

namespace tavoln::ui {

// Brief confirms a small step; Refusal says a step did nothing (a limit was reached).
enum class ToastKind : std::uint8_t { Success = 0, Error = 1, Brief = 2, Notice = 3, Refusal = 4 };

// An action button of a toast; the handler gets the window it was clicked in. `on_shown`,
// when set, is handed a way to the toast once it is in the stack: called, it dismisses the
// toast and says whether it was still showing (a key that does what the button does).
struct ToastAction {
  std::string label;
  std::function<void(QWidget* window)> handler;
  std::function<void(std::function<bool()> take_down)> on_shown = nullptr;
};

// Opaque identity of a window: compared, never dereferenced. Null means no window.
using ToastWindow = const QWidget*;

struct Toast {
  std::string message;
  std::optional<ToastAction> action;
  std::uint64_t id = 0;
  ToastWindow window = nullptr;
  bool leaving = false;
  bool copied = false;
  ToastKind kind = ToastKind::Success;
  // Under the pointer or holding the focus: a toast with an action waits meanwhile.
  bool held = false;
  // Counts the waits started; a wait that ends after a newer one started does nothing.
  std::uint64_t wait = 0;
};

class ToastStack : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMaxPerWindow = 4;
  static constexpr int kExitMs = 220;
  // Time until the toast starts to leave: 3.2 s, 6.5 s, 1.3 s, 15 s, 2.4 s.
  static int duration_ms(ToastKind kind);

  explicit ToastStack(QObject* parent = nullptr);

  // Shows a toast in the window active now (none when the program is in the background).
  std::uint64_t show(ToastKind kind, std::string message);
  // The one way a toast enters the stack; returns its id. A toast replaces any of the same
  // text, and a brief or refusal one also the brief and refusal ones of its window (only the
  // latest of a run of small steps matters).
  std::uint64_t push(ToastKind kind, std::string message, std::optional<ToastAction> action,
                     ToastWindow window);
  // Starts the exit of a toast; removed 0.22 s later. Idempotent.
  void dismiss(std::uint64_t id);
  // A toast with an action stays while held (under the pointer, or its button focused), so
  // it can be reached; released, it waits its whole time again. Others ignore this.
  void set_held(std::uint64_t id, bool held);
  // Copies the toast's message to the clipboard and marks it copied; the toast stays.
  void copy_message(std::uint64_t id);
  // Runs the handler, then dismisses the toast.
  void run_action(std::uint64_t id, const std::function<void(QWidget*)>& handler, QWidget* window);

  const std::vector<Toast>& toasts() const { return toasts_; }
  std::uint64_t next_id() const { return next_id_; }
  const Toast* find(std::uint64_t id) const;
  // The toasts a window shows, oldest first: its own and those of no window.
  std::vector<const Toast*> visible_in(ToastWindow window) const;

  // Extra bottom offset of a window's toasts (a bar along its bottom edge); none is 0.
  void raise_inset(ToastWindow window, double px);
  void clear_inset(ToastWindow window);
  double inset(ToastWindow window) const;

 signals:
  void changed();

 private:
  Toast* find_mutable(std::uint64_t id);
  void start_wait(Toast& toast);

  std::vector<Toast> toasts_;
  std::uint64_t next_id_ = 0;
  std::map<ToastWindow, double> insets_;
};

}  // namespace tavoln::ui
