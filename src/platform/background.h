// The process's background executor: blocking work (files, databases, network) runs here,
// never on the UI thread, on one of two pools. The shared pool (spawn_background) takes short
// work: files, the keyring, HTTP, and database reads that end in a moment (database and
// catalogue lists, a table's page). The database pool (spawn_database_job) takes work that
// waits on a server for as long as a statement runs: the user's statements and scripts, Redis
// commands, imports, exports, comparisons, the users and activity tabs; so a slow server never
// holds the threads short work needs. A client program's run, which has no time limit, gets a
// thread of its own (spawn_own_thread, platform/child_process), never a pool thread. Core calls
// these directly; views go through ui::run_job and ui::run_db_job. Safe from any thread.
#pragma once

#include <functional>
#include <memory>

namespace tavoln::platform {

// Runs `work` on the shared thread pool: short work (see above).
void spawn_background(std::function<void()> work);

// Runs `work` on the pool kept for database statements, which may block for a long time
// (up to 32 at once).
void spawn_database_job(std::function<void()> work);

// Blocks until every job spawned so far has finished (tests and shutdown only).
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
