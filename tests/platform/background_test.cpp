// The background executor and serial queues.
#include "platform/background.h"
#include "support/labels.h"
#include "support/poll.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tavoln::platform {
namespace {

// Jobs run on background threads while the test thread goes on, so both tests call
// wait_for_background() before their locals go away. One test records the order on a single queue,
// the other blocks one queue and watches a second.
TAVOLN_TEST_LABELS(SerialQueue, threads);

TEST(SerialQueue, RunsJobsOneAtATimeInPostingOrder) {
  SerialQueue queue;
  std::mutex m;
  std::vector<int> order;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  for (int i = 0; i < 200; ++i) {
    // The index is copied because the loop moves on before the job runs.
    queue.post([&, i] {
      // fetch_add gives the count before adding, so anything but 0 means another job was still
      // inside.
      if (inside.fetch_add(1) != 0) overlapped = true;
      if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      {
        std::lock_guard lock(m);
        order.push_back(i);
      }
      inside.fetch_sub(1);
    });
  }
  wait_for_background();
  EXPECT_FALSE(overlapped.load());
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
}

TEST(SerialQueue, TwoQueuesRunSideBySide) {
  // A job blocked on one queue must not hold back another queue.
  SerialQueue slow, fast;
  std::atomic<bool> release{false};
  std::atomic<bool> fast_done{false};
  slow.post([&] {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  fast.post([&] { fast_done = true; });
  EXPECT_TRUE(test::poll_until([&] { return fast_done.load(); }, std::chrono::seconds(5),
                               std::chrono::milliseconds(1)));
  // The slow job loops until this store, so it must come before the wait, even when the check
  // above failed.
  release = true;
  wait_for_background();
}

}  // namespace
}  // namespace tavoln::platform
