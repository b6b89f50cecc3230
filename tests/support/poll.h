// Polling a condition without an event loop, for tests of threads, processes and servers
// (TAVOLN_WAIT_UNTIL in wait.h is the widget tests' form). Any thread.
#pragma once

#include <chrono>
#include <thread>

namespace tavoln::test {

// Checks `condition` every `step` until it holds (true) or `limit` has passed (false); a limit
// far above what the awaited change takes only bounds a broken run.
template <class Condition>
bool poll_until(Condition&& condition, std::chrono::milliseconds limit,
                std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace tavoln::test
