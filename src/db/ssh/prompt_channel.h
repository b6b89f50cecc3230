// Questions from SSH code to the user: host-key trust and keyboard-interactive answers, and
// notices that need no answer. Askers run on tunnel threads and block on a one-shot answer;
// the UI side takes requests from the process-wide channel. Every type here is safe to use from any
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/mutex.h"

namespace tavoln::db {

// One-shot channel: one value from a sender to a receiver. Dropping the sender without
// sending wakes the receiver with "no answer".
template <typename T>
class OneShot {
  struct State {
    platform::Mutex mu;
    platform::CondVar cv;
    std::optional<T> value GUARDED_BY(mu);
    bool sender_gone GUARDED_BY(mu) = false;
    bool receiver_gone GUARDED_BY(mu) = false;
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& o) noexcept {
      if (this != &o) {
        drop();
        state_ = std::move(o.state_);
      }
      return *this;
    }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() { drop(); }

    // False when the receiver is gone (the value is discarded) or a value was sent.
    bool send(T value) {
      if (!state_) return false;
      std::shared_ptr<State> s = std::move(state_);
      const platform::MutexLock lock(s->mu);
      s->sender_gone = true;
      if (s->receiver_gone) return false;
      s->value = std::move(value);
      s->cv.notify_all();
      return true;
    }

   private:
    void drop() {
      if (!state_) return;
      // Held past the unlock: when the receiver is gone this is the last owner of the mutex.
      std::shared_ptr<State> s = std::move(state_);
      const platform::MutexLock lock(s->mu);
      s->sender_gone = true;
      s->cv.notify_all();
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver() {
      if (!state_) return;
      const platform::MutexLock lock(state_->mu);
      state_->receiver_gone = true;
    }

    enum class Outcome { Value, NoAnswer, TimedOut };

    // Waits at most `limit` for the value; the value is moved into `out`.
    Outcome wait_for(std::chrono::milliseconds limit, T& out) {
      const platform::MutexLock lock(state_->mu);
      const auto deadline = std::chrono::steady_clock::now() + limit;
      while (!state_->sender_gone) {
        if (!state_->cv.wait_until(state_->mu, deadline)) break;
      }
      if (!state_->sender_gone) return Outcome::TimedOut;
      if (!state_->value) return Outcome::NoAnswer;
      out = std::move(*state_->value);
      state_->value.reset();
      return Outcome::Value;
    }

   private:
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make() {
    auto s = std::make_shared<State>();
    return {Sender(s), Receiver(s)};
  }
};

struct SshPromptQuestion {
  std::string text;
  bool echo = false;  // false: the answer is typed hidden
};

// Answers: true trusts the key.
struct HostKeyPrompt {
  std::string host;
  std::uint16_t port = 0;
  std::string algorithm;
  std::string fingerprint;
  OneShot<bool>::Sender answer;
};

// Answers: absent means cancelled; otherwise one text per question, as typed.
struct KeyboardInteractivePrompt {
  std::string target;  // user@host
  std::string name;
  std::string instructions;
  std::vector<SshPromptQuestion> prompts;
  OneShot<std::optional<std::vector<std::string>>>::Sender answer;
};

// Something the user is told that needs no answer (a trusted key that could not be saved),
// shown as a toast.
struct SshNotice {
  std::string text;
};

using SshPromptRequest = std::variant<HostKeyPrompt, KeyboardInteractivePrompt, SshNotice>;

// Unbounded multi-producer, single-consumer queue of requests. The sender half is
// copyable; when every sender is gone the receiver sees the channel closed once empty.
class SshPromptChannel {
  struct State;

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> s);
    Sender(const Sender&);
    Sender& operator=(const Sender&);
    Sender(Sender&&) noexcept;
    Sender& operator=(Sender&&) noexcept;
    ~Sender();
    // False when the receiver is gone; the request (and its answer sender) is then dropped.
    bool send(SshPromptRequest request) const;

   private:
    void release();
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> s);
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver();
    // Blocks until a request arrives; absent when the channel is closed and empty.
    std::optional<SshPromptRequest> receive();
    // Absent when nothing is waiting right now.
    std::optional<SshPromptRequest> try_receive();
    // Called on the sending thread after each request is queued, with the channel locked (it
    // must only post a wake-up); an empty function stops the calls before it returns.
    void set_waker(std::function<void()> wake);

   private:
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make();
};

using SshPromptSender = SshPromptChannel::Sender;
using SshPromptReceiver = SshPromptChannel::Receiver;

// Start-up: creates the process-wide channel and returns its receiving half. The cell
// is filled once; a second call drops its new sender, so its receiver is closed at once.
SshPromptReceiver install_ssh_prompt_channel();

// The process-wide sender; absent when the channel was never set up.
std::optional<SshPromptSender> ssh_prompt_sender();

}  // namespace tavoln::db
