// The one way views run blocking work: `run_job` computes on the background executor and
// applies the result on the UI thread, only while the owning view still lives. `run_db_job`
// runs every job that talks to a database server or an SQLite file (statements, catalogue
// reads, connects, counts, a table's pages and cells, Redis commands) on the database pool;
// `run_job` keeps the shared pool for other short work (files, stores, the keyring, HTTP); a
// client program gets a thread of its own through run_job_with and platform::spawn_own_thread
// (platform/background.h says why). The kit's views and the screens share it. Call run_job
// and run_db_job from the UI thread; post_to_ui from any thread.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "platform/background.h"
#include "platform/mutex.h"

namespace tavoln::ui {

// `work()` runs on a pool thread that `spawn` hands it to; `apply(result)` runs later on the
// UI thread, and is dropped when `owner` was destroyed in the meantime (a closed view ignores
// its result).
namespace detail {

// Qt locks its event queue with a bare futex that ThreadSanitizer cannot see, so a function
// posted from a worker looks as if the UI thread read its captures unordered. This lock, held
// around the post and taken before the posted function touches what it captured, gives that
// ordering a form the checker sees. It is never contended for longer than one post.
inline platform::Mutex& handoff_lock() {
  static platform::Mutex lock;
  return lock;
}

// Set while this thread posts: the copies the post makes and drops are not the posted one.
inline thread_local bool posting = false;

// The posted function. Its captures are released after the same lock, whether it runs or Qt
// drops it unrun (its receiver or the application going first).
template <typename Fn>
class Posted {
 public:
  Posted(QPointer<QObject> guard, Fn fn) : guard_(std::move(guard)), fn_(std::move(fn)) {}
  Posted(Posted&&) noexcept = default;
  Posted(const Posted&) = default;
  Posted& operator=(const Posted&) = delete;
  ~Posted() {
    if (posting) return;
    const platform::MutexLock received(handoff_lock());
  }
  void operator()() {
    { const platform::MutexLock received(handoff_lock()); }
    if (guard_) fn_();
  }

 private:
  QPointer<QObject> guard_;
  Fn fn_;
};

template <typename Fn>
void post_guarded(QPointer<QObject> guard, Fn fn) {
  const platform::MutexLock posting_lock(handoff_lock());
  posting = true;
  QMetaObject::invokeMethod(QCoreApplication::instance(),
                            Posted<Fn>(std::move(guard), std::move(fn)), Qt::QueuedConnection);
  posting = false;
}

}  // namespace detail

template <typename Work, typename Apply>
void run_job_with(void (*spawn)(std::function<void()>), QObject* owner, Work work, Apply apply) {
  using Result = std::invoke_result_t<Work&>;
  QPointer<QObject> guard(owner);
  spawn([guard, work = std::move(work), apply = std::move(apply)]() mutable {
    auto result = std::make_shared<Result>(work());
    auto applier = std::make_shared<Apply>(std::move(apply));
    detail::post_guarded(guard, [result, applier] { (*applier)(std::move(*result)); });
  });
}

// On the shared pool: short work that reaches no database.
template <typename Work, typename Apply>
void run_job(QObject* owner, Work work, Apply apply) {
  run_job_with(&platform::spawn_background, owner, std::move(work), std::move(apply));
}

// As run_job, for work that talks to a database, which may block for long: on the database
// pool.
template <typename Work, typename Apply>
void run_db_job(QObject* owner, Work work, Apply apply) {
  run_job_with(&platform::spawn_database_job, owner, std::move(work), std::move(apply));
}

// Runs `fn` on the UI thread at the next turn of the event loop, while `owner` lives. Safe
// from any thread.
template <typename Fn>
void post_to_ui(QObject* owner, Fn fn) {
  detail::post_guarded(QPointer<QObject>(owner), std::move(fn));
}

// Destroys `value` on the shared pool and then returns the freed memory to the OS: a large
// buffer (a closed grid's rows) goes without the UI thread waiting on its free. `value` must
// reach nothing of the UI.
template <typename T>
void release_in_background(T value) {
  auto held = std::make_shared<T>(std::move(value));
  platform::spawn_background([held = std::move(held)]() mutable {
    held.reset();
    platform::return_free_memory();
  });
}

}  // namespace tavoln::ui
