// The annotated lock, its scoped holders and the condition variable over it.
#include "platform/mutex.h"
#include "support/labels.h"
#include "support/poll.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tavoln::platform {
namespace {

TAVOLN_TEST_LABELS(Mutex, threads);

using std::chrono::milliseconds;
constexpr milliseconds kLimit{10'000};

// Whether another thread finds `mutex` free (it lets it go again at once).
bool free_elsewhere(Mutex& mutex) {
  bool taken = false;
  std::thread probe([&] {
    taken = mutex.try_lock();
    if (taken) mutex.unlock();
  });
  probe.join();
  return taken;
}

struct Counter {
  Mutex mutex;
  int value GUARDED_BY(mutex) = 0;
  bool ready GUARDED_BY(mutex) = false;
  CondVar changed;
};

TEST(Mutex, ScopedLockKeepsOthersOutUntilItGoes) {
  Counter c;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&c] {
      for (int i = 0; i < 10'000; ++i) {
        const MutexLock lock(c.mutex);
        ++c.value;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  const MutexLock lock(c.mutex);
  EXPECT_EQ(c.value, 80'000);
}

TEST(Mutex, UnlockLetsAnotherThreadInAndLockTakesItBack) {
  Counter c;
  MutexLock lock(c.mutex);
  std::atomic<bool> entered{false};
  std::thread other([&] {
    const MutexLock inner(c.mutex);
    c.value = 7;
    entered = true;
  });
  // Held: the other thread cannot be inside.
  EXPECT_FALSE(entered.load());
  lock.unlock();
  EXPECT_TRUE(test::poll_until([&] { return entered.load(); }, kLimit));
  lock.lock();
  EXPECT_EQ(c.value, 7);
  EXPECT_FALSE(free_elsewhere(c.mutex));  // held again by this scope
  lock.unlock();
  other.join();
  EXPECT_TRUE(free_elsewhere(c.mutex));
}

TEST(Mutex, PairLockTakesBothWhateverOrderOthersUse) {
  Mutex a;
  Mutex b;
  int in_both = 0;
  std::atomic<int> done{0};
  auto work = [&](Mutex& first, Mutex& second) {
    for (int i = 0; i < 5'000; ++i) {
      const MutexPairLock lock(first, second);
      ++in_both;
    }
    ++done;
  };
  std::thread forward(work, std::ref(a), std::ref(b));
  std::thread backward(work, std::ref(b), std::ref(a));
  EXPECT_TRUE(test::poll_until([&] { return done.load() == 2; }, kLimit));
  forward.join();
  backward.join();
  EXPECT_EQ(in_both, 10'000);
}

TEST(Mutex, WaitReturnsWithTheLockOnceNotified) {
  Counter c;
  std::thread waiter([&] {
    const MutexLock lock(c.mutex);
    while (!c.ready) c.changed.wait(c.mutex);
    c.value = 1;  // under the lock the wait handed back
  });
  {
    const MutexLock lock(c.mutex);
    c.ready = true;
  }
  c.changed.notify_all();
  waiter.join();
  const MutexLock lock(c.mutex);
  EXPECT_EQ(c.value, 1);
}

TEST(Mutex, WaitUntilSaysWhenTheDeadlinePassedFirst) {
  Counter c;
  const MutexLock lock(c.mutex);
  EXPECT_FALSE(
      c.changed.wait_until(c.mutex, std::chrono::steady_clock::now() - std::chrono::seconds(1)));
  EXPECT_FALSE(free_elsewhere(c.mutex));  // still held after the timed-out wait
}

}  // namespace
}  // namespace tavoln::platform
