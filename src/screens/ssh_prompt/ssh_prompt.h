// The SSH questions on screen: SshPrompts takes host-key and keyboard-interactive requests
// from the process-wide prompt channel, queues them in arrival order and shows the front one
// as a modal dialog in one main window; the user's choice goes back on the request's one-shot
// answer. Start-up creates the one instance (install_ssh_prompts). UI thread only; askers on
// tunnel threads reach it only through the channel.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "db/ssh_prompts.h"

namespace tavoln::ui {

class Host;
class Button;
class ModalFrame;
class TextField;
struct TextInputEvent;

// One queued question. Its answer fields live in the dialog of the window that took it;
// they (and their signal connections) end with that dialog.
struct PendingPrompt {
  std::vector<QPointer<TextField>> inputs;
  db::SshPromptRequest request;
  QPointer<QWidget> window;       // none until a window takes the request
  QPointer<ModalFrame> frame;     // the dialog shown in `window`
  QPointer<QWidget> focus_before; // given its focus back when the dialog closes
  bool shown = false;             // some window has taken it
};

// The dialog content for one request: header, body and the two buttons.
class SshPromptView : public QWidget {
  Q_OBJECT
 public:
  SshPromptView(const db::SshPromptRequest& request, QWidget* parent = nullptr);

  // One field per keyboard-interactive question, masked when the question's echo is off.
  const std::vector<TextField*>& fields() const { return fields_; }
  Button* confirm_button() const { return confirm_; }
  Button* cancel_button() const { return cancel_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::vector<TextField*> fields_;
  Button* confirm_ = nullptr;
  Button* cancel_ = nullptr;
};

class SshPrompts : public QObject {
  Q_OBJECT
 public:
  // Polls `receiver` from the UI thread's event loop (the asking side never waits on it).
  explicit SshPrompts(db::SshPromptReceiver receiver, QObject* parent = nullptr);
  ~SshPrompts() override;

  const std::deque<PendingPrompt>& queue() const { return queue_; }
  // The dialog of the front request while a window shows it, else null.
  SshPromptView* view() const;
  ModalFrame* frame() const;

  // Resolves the front request (true trusts the key or sends the typed answers) and
  // removes it; does nothing with an empty queue.
  void answer(bool accept);
  // True when `window` shows the front request now; takes the request for it when no
  // other open window has it (the active window first; the rule is ssh_prompt_layer_here).
  bool prepare_for_window(QWidget* window);
  // Moves every request waiting in the channel into the queue. The channel's waker posts it
  // from the asking thread through post_to_ui.
  void pump();

 signals:
  void changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void take_for_window(PendingPrompt& entry, QWidget* window);
  void on_input_event(TextField* field, const TextInputEvent& event);
  // Lets every open main window look at the queue again, once, from the event loop.
  void schedule_sync();
  void sync_windows();
  void watch_windows(bool on);

  db::SshPromptReceiver receiver_;
  std::deque<PendingPrompt> queue_;
  bool sync_pending_ = false;
  bool watching_ = false;
};

// Start-up: installs the process-wide prompt channel and creates the one SshPrompts,
// owned by `host`. A second call returns the first instance.
SshPrompts* install_ssh_prompts(Host& host);
// The instance start-up created, or null.
SshPrompts* ssh_prompts();

// Which window shows the SSH question at the head of the queue: the window it is assigned
// to; else, unless another open window of the program is active, this one takes it.
enum class SshLayer : std::uint8_t { Hidden, Shown, TakeAndShow };
using WindowId = const void*;
SshLayer ssh_prompt_layer_here(bool has_request, WindowId assigned, WindowId self,
                               const std::vector<WindowId>& open_windows, WindowId active);

// The program's known_hosts file as the host-key dialog names it ("~" for the home folder).
std::string known_hosts_display_path();

}  // namespace tavoln::ui
