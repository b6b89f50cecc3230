// The background executor on top of Qt's global thread pool.
#include "platform/background.h"

#include <deque>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <QThreadPool>

#include "platform/mutex.h"

namespace tavoln::platform {

namespace {

// Jobs wait here rather than inside Qt's pool: the pool hands a task over through its own
// futex lock, which ThreadSanitizer cannot see, so everything a job captured would look
// unsynchronised with its poster. The pool gets a task with no state that takes the oldest
// job under a lock, and a job's end is marked under the same mutex for the waiter.
struct PendingJobs {
  Mutex mutex;
  std::deque<std::function<void()>> jobs GUARDED_BY(mutex);
};

// Never destroyed: pool threads may still be taking jobs while statics go away at exit.
PendingJobs& pending() {
  static PendingJobs* p = new PendingJobs;
  return *p;
}

PendingJobs& pending_database() {
  static PendingJobs* p = new PendingJobs;
  return *p;
}

// Database work may block for minutes: it gets threads of its own, so the global pool stays
// free for short UI work (file reads, store and history writes).
QThreadPool& database_pool() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool;
    p->setMaxThreadCount(32);
    p->setExpiryTimeout(60000);
    return p;
  }();
  return *pool;
}

void run_oldest_job(PendingJobs& p) {
  std::function<void()> job;
  {
    const MutexLock lock(p.mutex);
    job = std::move(p.jobs.front());
    p.jobs.pop_front();
  }
  job();
  job = nullptr;  // the captures go before the end is marked
  const MutexLock lock(p.mutex);
}

}  // namespace

void spawn_background(std::function<void()> work) {
  {
    PendingJobs& p = pending();
    const MutexLock lock(p.mutex);
    p.jobs.push_back(std::move(work));
  }
  QThreadPool::globalInstance()->start([] { run_oldest_job(pending()); });
}

void spawn_database_job(std::function<void()> work) {
  {
    PendingJobs& p = pending_database();
    const MutexLock lock(p.mutex);
    p.jobs.push_back(std::move(work));
  }
  database_pool().start([] { run_oldest_job(pending_database()); });
}

void return_free_memory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

void wait_for_background() {
  database_pool().waitForDone();
  QThreadPool::globalInstance()->waitForDone();
  database_pool().waitForDone();
  const MutexLock lock(pending().mutex);  // sees what the finished jobs wrote
  const MutexLock db_lock(pending_database().mutex);
}

struct SerialQueue::State : std::enable_shared_from_this<SerialQueue::State> {
  Mutex mutex;
  std::deque<std::function<void()>> jobs GUARDED_BY(mutex);
  bool running GUARDED_BY(mutex) = false;

  // Drains the queue on one pool thread; a new drainer starts only when none runs.
  void drain() {
    for (;;) {
      std::function<void()> job;
      {
        const MutexLock lock(mutex);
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
    const MutexLock lock(state_->mutex);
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
