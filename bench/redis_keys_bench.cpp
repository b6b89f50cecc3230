// The key browser's listing against redis-cli, in one run over 1 000 000 keys from DEBUG
// POPULATE in a database of the bench's own: the complete listing (SCAN steps, the TYPE
// pipelines, the byte order and the folder tree after every step) vs `redis-cli --scan`, and
// the filter key:1* vs `redis-cli --scan --pattern` (its default COUNT of 10), each on the
// plain port and over TLS (redis-cli with --tls --cacert on the same port). Three runs each,
// the order of the two sides swapping; prints min and median of both and the ratio of the
// medians. The same through KeyBrowserModel is redis_browser_bench.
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
using tavoln::bench::time_command;
constexpr int kRuns = 3;

// The whole listing as the key browser does it: steps until the cursor is 0, each merged
// into the list and followed by the rows of the tree. Returns the number of keys.
std::size_t list_everything(db::RedisClient& client, const std::string& filter,
                            std::size_t* steps) {
  ui::KeyList list;
  db::RedisScanRequest request{filter, std::nullopt, 0, true};
  *steps = 0;
  for (;;) {
    auto page = db::scan_keys(client, request);
    if (!page) {
      std::fprintf(stderr, "%s\n", page.error().c_str());
      return 0;
    }
    ++*steps;
    list.add_entries(std::move(page->keys));
    list.build_rows();
    if (page->next_cursor == 0) break;
    request.cursor = page->next_cursor;
    request.with_counts = false;
  }
  benchmark::DoNotOptimize(list.row_count());
  return list.keys().size();
}

// Args: 0 the complete listing, 1 the filter key:1*; 0 the plain port, 1 TLS.
void RedisKeyListing(benchmark::State& state) {
  const bool filtered = state.range(0) != 0;
  const bool tls = state.range(1) != 0;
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
  const std::size_t in_db = populate(*client);
  const std::size_t expected = filtered ? kPatternKeys : in_db;
  const std::string cli = redis_cli_scan(filtered, tls);
  std::vector<double> ours, ref;
  std::size_t steps = 0, listed = 0;
  for (auto _ : state) {
    const bool peer_first = ours.size() % 2 == 1;
    if (peer_first) ref.push_back(time_command(cli));
    const auto t = Clock::now();
    listed = list_everything(*client, filtered ? kPattern : "", &steps);
    ours.push_back(seconds_since(t));
    if (!peer_first) ref.push_back(time_command(cli));
    if (listed != expected) state.SkipWithError("wrong key count");
  }
  // The last of the four leaves the database empty.
  if (filtered && tls) test::drop_redis_keys(*client, "key:*");
  const double o = bench::median(ours), p = bench::median(ref);
  state.counters["ours_s"] = o;
  state.counters["redis_cli_s"] = p;
  state.counters["ratio"] = p > 0 ? o / p : 0;
  std::printf(
      "\nRedis%s %s, %zu keys listed in %zu steps (%d runs): ours min %.3f s median %.3f s; "
      "redis-cli --scan%s%s min %.3f s median %.3f s; time ratio ours/redis-cli %.2fx\n",
      tls ? " over TLS" : "", filtered ? "filter key:1*" : "complete listing (pages, types, tree)",
      listed, steps, static_cast<int>(ours.size()), minimum(ours), o, filtered ? " --pattern" : "",
      tls ? " --tls" : "", minimum(ref), p, p > 0 ? o / p : 0.0);
}
BENCHMARK(RedisKeyListing)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(kRuns)
    ->Unit(benchmark::kMillisecond);

}  // namespace
