// The one way views run blocking work: `run_job` computes on the background executor and
// applies the result on the UI thread, only while the owning view still lives. `run_db_job`
// runs every job that talks to a database server or an SQLite file (statements, catalogue
// reads, connects, counts, a table's pages and cells, Redis commands) on the database pool;
// `run_job` keeps the shared pool for other short work (files, stores, the keyring, HTTP); a
// client program gets a thread of its own through run_job_with and platform::spawn_own_thread
// (platform/background.h says why). The kit's views and the screens share it. Call from the
// UI thread.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "platform/background.h"

namespace tavoln::ui {

// `work()` runs on a pool thread that `spawn` hands it to; `apply(result)` runs later on the
// UI thread, and is dropped when `owner` was destroyed in the meantime (a closed view ignores
// its result).
template <typename Work, typename Apply>
void run_job_with(void (*spawn)(std::function<void()>), QObject* owner, Work work, Apply apply) {
  using Result = std::invoke_result_t<Work&>;
  QPointer<QObject> guard(owner);
  spawn([guard, work = std::move(work), apply = std::move(apply)]() mutable {
    auto result = std::make_shared<Result>(work());
    auto applier = std::make_shared<Apply>(std::move(apply));
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, result, applier] {
          if (guard) (*applier)(std::move(*result));
        },
        Qt::QueuedConnection);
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

// Runs `fn` on the UI thread at the next turn of the event loop, while `owner` lives.
template <typename Fn>
void post_to_ui(QObject* owner, Fn fn) {
  QPointer<QObject> guard(owner);
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [guard, fn = std::move(fn)]() mutable {
        if (guard) fn();
      },
      Qt::QueuedConnection);
}

}  // namespace tavoln::ui
