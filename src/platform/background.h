// The process's background executor: blocking work (files, databases, network) runs here,
// never on the UI thread. Core code uses it directly; views go through ui::run_job.
// Safe to call from any thread.
#pragma once

#include <functional>
#include <memory>

namespace tavoln::platform {

// Runs `work` on the shared thread pool.
void spawn_background(std::function<void()> work);

// Runs `work` on the pool kept for database statements, which may block for a long time.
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
