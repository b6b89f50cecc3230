// The key browser's listing against a bare client doing the same steps, in one run over
// 250 000, 500 000 and 1 000 000 keys from DEBUG POPULATE in a database of the bench's own:
// ours is scan_keys (SCAN COUNT 1000 until 500 keys, their TYPE pipeline with the next step's
// SCAN in the same write) with every step merged into the KeyList and the tree rows built
// after it; the peer sends the same SCAN and
// TYPE commands on the same client and keeps the names in arrival order, nothing else. The
// complete listing at each size on the plain port, and at 1 000 000 keys the filter key:1*
// and both over TLS. Besides the totals it prints the median time of the last tenth of the
// steps over the first tenth (about 1 when a step's cost does not grow with the keys held),
// and the time to open the folder that holds them all (its first open merges its keys).
// Three runs each, the order of the two sides swapping; min and median of both and the ratio
// of the medians. The same through KeyBrowserModel is redis_browser_bench.
// Needs the test servers' environment (tests/servers/start); skips without it.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "db/redis/key_scan.h"
#include "redis_bench.h"
#include "screens/redis/key_list.h"
#include "support/redis_connect.h"

namespace {

using namespace tavoln;
using namespace tavoln::bench::redis;
using tavoln::bench::Clock;
using tavoln::bench::seconds_since;
constexpr int kRuns = 3;

struct Listing {
  std::size_t keys = 0;
  std::vector<double> steps;  // seconds of each step
  double open_ms = 0, reopen_ms = 0;  // the folder "key" opened the first time, then again
};

double total(const std::vector<double>& steps) {
  double s = 0;
  for (double x : steps) s += x;
  return s;
}

// The tail tenth's median step over the head tenth's.
double growth(const std::vector<double>& steps) {
  const std::size_t tenth = std::max<std::size_t>(steps.size() / 10, 1);
  if (steps.size() < 2 * tenth) return 0;
  const double head = bench::median({steps.begin(), steps.begin() + tenth});
  const double tail = bench::median({steps.end() - tenth, steps.end()});
  return head > 0 ? tail / head : 0;
}

// The whole listing as the key browser does it: steps until the cursor is 0, each merged
// into the list and followed by the rows of the tree.
Listing list_ours(db::RedisClient& client, const std::string& filter) {
  Listing out;
  ui::KeyList list;
  db::RedisScanRequest request{filter, std::nullopt, 0, true, std::nullopt};
  for (;;) {
    const auto t = Clock::now();
    auto page = db::scan_keys(client, request);
    if (!page) {
      std::fprintf(stderr, "%s\n", page.error().c_str());
      return {};
    }
    // As the key browser does: room for the whole database once its count is known.
    if (page->has_counts && page->total_keys && filter.empty())
      list.reserve(static_cast<std::size_t>(*page->total_keys));
    list.add_entries(std::move(page->keys));
    list.build_rows();
    out.steps.push_back(seconds_since(t));
    if (page->next_cursor == 0 && !page->ahead) break;
    request.cursor = page->next_cursor;
    request.ahead = std::move(page->ahead);
    request.with_counts = false;
  }
  benchmark::DoNotOptimize(list.row_count());
  out.keys = list.keys().size();
  // The folder that holds every key, opened as a click does, closed, and opened again.
  for (double* ms : {&out.open_ms, &out.reopen_ms}) {
    const auto t = Clock::now();
    list.toggle_folder("key");
    list.build_rows();
    benchmark::DoNotOptimize(list.row(list.row_count() / 2));
    *ms = seconds_since(t) * 1000;
    list.toggle_folder("key");
    list.build_rows();
  }
  return out;
}

// The bare client (redis_bench.h), with each step's time.
Listing list_bare(db::RedisClient& client, const std::string& filter) {
  Listing out;
  const BareListing bare = list_keys_bare(client, filter);
  out.keys = bare.keys;
  out.steps = bare.steps;
  return out;
}

// Args: the keys in the database, 0 the complete listing or 1 the filter key:1*, 0 the plain
// port or 1 TLS.
void RedisKeyListing(benchmark::State& state) {
  const auto in_db_wanted = static_cast<std::size_t>(state.range(0));
  const bool filtered = state.range(1) != 0;
  const bool tls = state.range(2) != 0;
  if (!have_servers()) {
    state.SkipWithError("TAVOLN_TEST_REDIS_HOST unset: start tests/servers/start");
    for (auto _ : state) {
    }
    return;
  }
  auto client = open_client(tls);
  if (!client) {
    state.SkipWithError("no Redis connection");
    for (auto _ : state) {
    }
    return;
  }
  const std::size_t in_db = populate(*client, in_db_wanted);
  const std::size_t expected = filtered ? kPatternKeys : in_db;
  const std::string filter = filtered ? kPattern : "";
  std::vector<double> ours, ref, ours_growth, ref_growth, open, reopen;
  std::size_t steps = 0;
  for (auto _ : state) {
    const bool peer_first = ours.size() % 2 == 1;
    Listing bare, mine;
    if (peer_first) bare = list_bare(*client, filter);
    mine = list_ours(*client, filter);
    if (!peer_first) bare = list_bare(*client, filter);
    ours.push_back(total(mine.steps));
    ref.push_back(total(bare.steps));
    ours_growth.push_back(growth(mine.steps));
    open.push_back(mine.open_ms);
    reopen.push_back(mine.reopen_ms);
    ref_growth.push_back(growth(bare.steps));
    steps = mine.steps.size();
    if (mine.keys != expected || bare.keys != expected) state.SkipWithError("wrong key count");
  }
  // The last one leaves the database empty.
  if (filtered && tls) test::drop_redis_keys(*client, "key:*");
  const double o = bench::median(ours), p = bench::median(ref);
  state.counters["ours_s"] = o;
  state.counters["bare_s"] = p;
  state.counters["ratio"] = p > 0 ? o / p : 0;
  std::printf(
      "\nRedis%s %s, %zu keys listed in %zu steps (%d runs): ours min %.3f s median %.3f s; "
      "bare client (same SCAN and TYPE steps) min %.3f s median %.3f s; time ratio ours/bare "
      "%.2fx; last tenth of the steps over the first: ours %.2fx, bare %.2fx; the folder of all "
      "the keys opened median %.1f ms, again %.1f ms; load average %s\n",
      tls ? " over TLS" : "", filtered ? "filter key:1*" : "complete listing (steps, types, tree)",
      expected, steps, static_cast<int>(ours.size()), minimum(ours), o, minimum(ref), p,
      p > 0 ? o / p : 0.0, bench::median(ours_growth), bench::median(ref_growth),
      bench::median(open), bench::median(reopen), load_average().c_str());
}
BENCHMARK(RedisKeyListing)
    ->Args({250000, 0, 0})
    ->Args({500000, 0, 0})
    ->Args({1000000, 0, 0})
    ->Args({1000000, 1, 0})
    ->Args({1000000, 0, 1})
    ->Args({1000000, 1, 1})
    ->Iterations(kRuns)
    ->Unit(benchmark::kMillisecond);

}  // namespace
