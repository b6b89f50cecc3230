// The background executor on top of Qt's global thread pool.
#include "platform/background.h"

#include <deque>
#include <mutex>

#include <QThreadPool>

namespace tavoln::platform {

void spawn_background(std::function<void()> work) {
  QThreadPool::globalInstance()->start(std::move(work));
}

void wait_for_background() { QThreadPool::globalInstance()->waitForDone(); }

struct SerialQueue::State : std::enable_shared_from_this<SerialQueue::State> {
  std::mutex mutex;
  std::deque<std::function<void()>> jobs;
  bool running = false;

  // Drains the queue on one pool thread; a new drainer starts only when none runs.
  void drain() {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard lock(mutex);
        if (jobs.empty()) {
          running = false;
          return;
        }
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      job();
    }
  }
};

SerialQueue::SerialQueue() : state_(std::make_shared<State>()) {}

void SerialQueue::post(std::function<void()> job) {
  bool start = false;
  {
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
    if (!state_->running) {
      state_->running = true;
      start = true;
    }
  }
  if (start) {
    spawn_background([s = state_] { s->drain(); });
  }
}

}  // namespace tavoln::platform
