// Splits work over a million rows across a few threads for the operations the user waits on
// (sorting and large copies on a pool job, filtering on the UI thread): the caller blocks until
// every chunk is done. Small inputs run inline. Chunks must touch disjoint state.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <thread>
#include <vector>

namespace tavoln::ui {

// The number of chunks `n` items are cut into: one per thread, none smaller than `min_chunk`.
inline std::size_t chunk_count(std::size_t n, std::size_t min_chunk) {
  const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  return std::clamp<std::size_t>(n / std::max<std::size_t>(min_chunk, 1), 1, threads);
}

// Calls fn(chunk, begin, end) for `chunks` consecutive ranges covering [0, n), each on its own
// thread (the first on the caller's), and returns when all are done.
template <typename Fn>
void for_each_chunk(std::size_t n, std::size_t chunks, Fn&& fn) {
  chunks = std::clamp<std::size_t>(chunks, 1, std::max<std::size_t>(n, 1));
  const auto bounds = [&](std::size_t k) { return n * k / chunks; };
  if (chunks == 1) {
    fn(std::size_t{0}, std::size_t{0}, n);
    return;
  }
  std::vector<std::jthread> threads;
  threads.reserve(chunks - 1);
  for (std::size_t k = 1; k < chunks; ++k)
    threads.emplace_back([&fn, k, b = bounds(k), e = bounds(k + 1)] { fn(k, b, e); });
  fn(std::size_t{0}, std::size_t{0}, bounds(1));
}

// std::sort of [first, last) in chunks on several threads, then merged pairwise. `less` must be a
// strict total order (no two elements equal), so the result is the one std::sort gives.
template <typename It, typename Less>
void parallel_sort(It first, It last, Less less) {
  using T = typename std::iterator_traits<It>::value_type;
  const auto n = static_cast<std::size_t>(last - first);
  const std::size_t chunks = chunk_count(n, 65'536);
  if (chunks == 1) {
    std::sort(first, last, less);
    return;
  }
  std::vector<std::size_t> cut(chunks + 1);
  for (std::size_t k = 0; k <= chunks; ++k) cut[k] = n * k / chunks;
  for_each_chunk(n, chunks, [&](std::size_t k, std::size_t, std::size_t) {
    std::sort(first + static_cast<std::ptrdiff_t>(cut[k]),
              first + static_cast<std::ptrdiff_t>(cut[k + 1]), less);
  });
  std::vector<T> buffer(n);
  T* src = &*first;
  T* dst = buffer.data();
  while (cut.size() > 2) {
    const std::size_t runs = cut.size() - 1;
    const std::size_t pairs = (runs + 1) / 2;
    for_each_chunk(pairs, pairs, [&](std::size_t p, std::size_t, std::size_t) {
      const std::size_t a = cut[2 * p], m = cut[std::min(2 * p + 1, runs)],
                        e = cut[std::min(2 * p + 2, runs)];
      std::merge(src + a, src + m, src + m, src + e, dst + a, less);
    });
    std::vector<std::size_t> next;
    for (std::size_t k = 0; k < cut.size(); k += 2) next.push_back(cut[k]);
    if (next.back() != n) next.push_back(n);
    cut = std::move(next);
    std::swap(src, dst);
  }
  if (src != &*first) std::copy(src, src + n, first);
}

}  // namespace tavoln::ui
