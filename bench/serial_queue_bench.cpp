// Cost of posting small jobs to a serial background queue (the store writers' path).
#include <atomic>

#include <benchmark/benchmark.h>

#include "platform/background.h"

static void BM_SerialQueuePost(benchmark::State& state) {
  tavoln::platform::SerialQueue queue;
  std::atomic<int64_t> done{0};
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i)
      queue.post([&] { done.fetch_add(1, std::memory_order_relaxed); });
    tavoln::platform::wait_for_background();
  }
  state.SetItemsProcessed(done.load());
}
BENCHMARK(BM_SerialQueuePost);
