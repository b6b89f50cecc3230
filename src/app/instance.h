// Single instance per user: the first start serves a local socket (a named pipe on
// Windows) on the thread "tavoln-instance"; a later start sends it one request line (an
// absolute file path or nothing) and ends when the answer is "ok". Requests reach the UI
// thread through InstanceChannel. main() creates the server or runs the client before the
// QApplication exists; the channel is safe to use from any thread.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/mutex.h"

namespace tavoln::ui {

// One request of a later start: a file to open, or none for a new window without one.
struct InstanceRequest {
  std::optional<std::string> path;
};

// Unbounded channel from the server thread (many sends) to the UI thread (one reader).
class InstanceChannel {
 public:
  // Queues a request; false when the reader has gone (the request is dropped).
  bool send(InstanceRequest request);
  // Called by the server thread when it will send no more.
  void close_sender();
  // Reader side: `notify` runs on the sending thread after each send and after
  // close_sender; it must only post work to the UI thread.
  void set_notify(std::function<void()> notify);
  std::deque<InstanceRequest> take_all();
  bool sender_closed() const;
  void close_reader();

 private:
  mutable platform::Mutex mutex_;
  std::deque<InstanceRequest> queue_ GUARDED_BY(mutex_);
  std::function<void()> notify_ GUARDED_BY(mutex_);
  bool sender_closed_ GUARDED_BY(mutex_) = false;
  bool reader_closed_ GUARDED_BY(mutex_) = false;
};

// The user name with only Unicode letters, digits, "-", "." and "_" kept.
std::string clean_user_name(std::string_view name);
// "Tavoln-" followed by the cleaned name of the user running the process.
std::string instance_pipe_name();
// Where the socket lives: the user's private runtime folder (XDG_RUNTIME_DIR, else a
// 0700 folder of ours in the temp folder) followed by the pipe name.
std::string instance_socket_path();

// The first instance's server. Owns the "tavoln-instance" thread. It keeps its socket for
// as long as it runs, whatever its peers do: at most 64 are served at once (the longest
// waiting is dropped for a new one), each for 5 s at most, and a failed accept only rests
// the listener.
class InstanceServer {
 public:
  // Listens as the first instance at `socket_path` (a socket left by a process that
  // died is taken over); none when another live process of this user holds it.
  static std::unique_ptr<InstanceServer> create_first(const std::string& socket_path,
                                                      std::shared_ptr<InstanceChannel> channel);
  ~InstanceServer();  // stops serving and joins the thread
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Starts answering clients. REQUIRES: the QCoreApplication exists (Qt delivers no
  // socket events before it); until then connections wait in the socket's backlog.
  void start_serving();

 private:
  class Thread;
  explicit InstanceServer(std::unique_ptr<Thread> thread);
  std::unique_ptr<Thread> thread_;
};

// Waits between two connects to a busy socket; tests pass their own to count the retries.
using InstanceRetryPause = std::function<void(std::chrono::milliseconds)>;

// A later start's client: sends the absolute form of `file` (or an empty line) and waits
// up to 5 s for the answer. A busy socket is tried 21 times, 50 ms apart (`pause`; a sleep
// when empty). True only when the answer was "ok".
bool instance_notify_existing(const std::string& socket_path,
                              const std::optional<std::string>& file,
                              const InstanceRetryPause& pause = {});

}  // namespace tavoln::ui
