// The process's background executor: blocking work runs here, never on the UI thread, on one
// of two pools. Every job that talks to a database server or an SQLite file (a statement, a
// catalogue read, a connect, a count, a table's page) runs on the database pool
// (spawn_database_job), since any of them may wait on the server for as long as a statement
// runs; the shared pool (spawn_background) keeps the other short work: files, stores, the
// keyring, HTTP. So a slow server never holds the threads short work needs. A client program's
// run, which has no time limit, gets a thread of its own (spawn_own_thread,
// platform/child_process), never a pool thread. Core calls these directly; views go through
// ui::run_job and ui::run_db_job. Safe from any thread.
#pragma once

#include <functional>
#include <memory>

namespace tavoln::platform {

// Runs `work` on the shared thread pool: short work that reaches no database (see above).
void spawn_background(std::function<void()> work);

// Runs `work` on the pool kept for database work, which may block for a long time (up to 32
// at once).
void spawn_database_job(std::function<void()> work);

// Gives the heap's freed pages back to the OS (glibc keeps them otherwise; elsewhere
// nothing). Takes the allocator's locks while it walks the heap: call it on a pool thread.
void return_free_memory();

// Blocks until every job spawned so far on either pool has finished (tests and shutdown only).
void wait_for_background();

// Jobs posted to one SerialQueue run one at a time, in posting order, on the
// shared pool. Copies share one queue; the queue lives while a copy or a job does.
class SerialQueue {
 public:
  SerialQueue();
  void post(std::function<void()> job);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace tavoln::platform
