// The SSH prompt channel and its process-wide cell.
#include "db/ssh/prompt_channel.h"

#include "platform/mutex.h"

namespace tavoln::db {

struct SshPromptChannel::State {
  platform::Mutex mu;
  platform::CondVar cv;
  std::deque<SshPromptRequest> queue GUARDED_BY(mu);
  int senders GUARDED_BY(mu) = 0;
  bool receiver_gone GUARDED_BY(mu) = false;
  std::function<void()> wake GUARDED_BY(mu);
};

SshPromptChannel::Sender::Sender(std::shared_ptr<State> s) : state_(std::move(s)) {
  const platform::MutexLock lock(state_->mu);
  ++state_->senders;
}

SshPromptChannel::Sender::Sender(const Sender& o) : state_(o.state_) {
  if (!state_) return;
  const platform::MutexLock lock(state_->mu);
  ++state_->senders;
}

SshPromptChannel::Sender& SshPromptChannel::Sender::operator=(const Sender& o) {
  if (this == &o) return *this;
  Sender copy(o);
  *this = std::move(copy);
  return *this;
}

SshPromptChannel::Sender::Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}

SshPromptChannel::Sender& SshPromptChannel::Sender::operator=(Sender&& o) noexcept {
  if (this != &o) {
    release();
    state_ = std::move(o.state_);
  }
  return *this;
}

SshPromptChannel::Sender::~Sender() { release(); }

void SshPromptChannel::Sender::release() {
  if (!state_) return;
  {
    const platform::MutexLock lock(state_->mu);
    if (--state_->senders == 0) state_->cv.notify_all();
  }
  state_.reset();
}

bool SshPromptChannel::Sender::send(SshPromptRequest request) const {
  if (!state_) return false;
  platform::MutexLock lock(state_->mu);
  if (state_->receiver_gone) {
    lock.unlock();  // the request and its answer sender die outside the lock
    return false;
  }
  state_->queue.push_back(std::move(request));
  state_->cv.notify_one();
  if (state_->wake) state_->wake();
  return true;
}

SshPromptChannel::Receiver::Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}

SshPromptChannel::Receiver::~Receiver() {
  if (!state_) return;
  std::deque<SshPromptRequest> dropped;
  const platform::MutexLock lock(state_->mu);
  state_->receiver_gone = true;
  dropped.swap(state_->queue);
}

std::optional<SshPromptRequest> SshPromptChannel::Receiver::receive() {
  const platform::MutexLock lock(state_->mu);
  while (state_->queue.empty() && state_->senders != 0) state_->cv.wait(state_->mu);
  if (state_->queue.empty()) return std::nullopt;
  SshPromptRequest r = std::move(state_->queue.front());
  state_->queue.pop_front();
  return r;
}

std::optional<SshPromptRequest> SshPromptChannel::Receiver::try_receive() {
  const platform::MutexLock lock(state_->mu);
  if (state_->queue.empty()) return std::nullopt;
  SshPromptRequest r = std::move(state_->queue.front());
  state_->queue.pop_front();
  return r;
}

void SshPromptChannel::Receiver::set_waker(std::function<void()> wake) {
  if (!state_) return;
  const platform::MutexLock lock(state_->mu);
  state_->wake = std::move(wake);
}

std::pair<SshPromptSender, SshPromptReceiver> SshPromptChannel::make() {
  auto s = std::make_shared<State>();
  return {Sender(s), Receiver(s)};
}

namespace {

platform::Mutex g_cell_mu;
std::optional<SshPromptSender>& cell() EXCLUSIVE_LOCKS_REQUIRED(g_cell_mu) {
  static std::optional<SshPromptSender> c;
  return c;
}

}  // namespace

SshPromptReceiver install_ssh_prompt_channel() {
  auto [tx, rx] = SshPromptChannel::make();
  const platform::MutexLock lock(g_cell_mu);
  if (!cell()) cell().emplace(std::move(tx));
  return std::move(rx);
}

std::optional<SshPromptSender> ssh_prompt_sender() {
  const platform::MutexLock lock(g_cell_mu);
  return cell();
}

}  // namespace tavoln::db
