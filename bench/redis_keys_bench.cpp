// The key browser's listing against redis-cli, in one run over 1 000 000 keys from DEBUG
// POPULATE in a database of the bench's own: the complete listing (SCAN steps, the TYPE
// pipelines, the byte order and the folder tree after every step) vs `redis-cli --scan`, and
// the filter key:1* vs `redis-cli --scan --pattern` (its default COUNT of 10). Three runs
// each, the order of the two sides swapping; prints min and median of both and the ratio of
// the medians.
// Needs the test servers' environment (tests/servers/start); skips without it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench_support.h"
#include "db/open.h"
#include "db/redis/client.h"
#include "screens/redis/key_list.h"
#include "screens/redis/key_scan.h"
#include "support/redis_connect.h"

namespace {

using namespace tavoln;
using tavoln::bench::Clock;
using tavoln::bench::env;
using tavoln::bench::seconds_since;
using tavoln::bench::time_command;
constexpr int kRuns = 3;
constexpr std::uint32_t kDatabase = 50;  // no test uses it
constexpr int kKeys = 1000000;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double minimum(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

std::shared_ptr<db::RedisClient> open_client() {
  db::RedisConfig c;
  c.host = env("TAVOLN_TEST_REDIS_HOST");
  c.port = static_cast<std::uint16_t>(std::atoi(env("TAVOLN_TEST_REDIS_PORT").c_str()));
  c.database = kDatabase;
  auto opened =
      db::open_connection(c, false, db::ConnectionSecrets{env("TAVOLN_TEST_REDIS_PASSWORD"), ""});
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return nullptr;
  }
  return opened->redis();
}

// The whole listing as the key browser does it: steps until the cursor is 0, each merged
// into the list and followed by the rows of the tree. Returns the number of keys.
std::size_t list_everything(db::RedisClient& client, const std::string& filter,
                            std::size_t* steps) {
  ui::KeyList list;
  ui::KeyScanRequest request{filter, std::nullopt, 0, true};
  *steps = 0;
  for (;;) {
    auto page = ui::scan_keys(client, request);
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

// Arg: 0 the complete listing, 1 the filter key:1*.
void RedisKeyListing(benchmark::State& state) {
  const bool filtered = state.range(0) != 0;
  if (env("TAVOLN_TEST_REDIS_HOST").empty()) {
    state.SkipWithError("TAVOLN_TEST_REDIS_HOST unset: start tests/servers/start");
    for (auto _ : state) {
    }
    return;
  }
  auto client = open_client();
  if (!client) {
    state.SkipWithError("no Redis connection");
    for (auto _ : state) {
    }
    return;
  }
  // DEBUG POPULATE names its keys key:0 ... key:999999.
  (void)client->exchange({{"DEBUG", "POPULATE", std::to_string(kKeys)}});
  auto size = client->exchange({{"DBSIZE"}});
  const std::size_t in_db =
      size ? static_cast<std::size_t>(db::reply_as_i64((*size)[0]).value_or(0)) : 0;
  const std::string pattern = "key:1*";
  const std::size_t expected = filtered ? 111111 : in_db;
  const std::string cli =
      fmt::format("redis-cli --no-auth-warning -h {} -p {} -a '{}' -n {} --scan{}",
                  env("TAVOLN_TEST_REDIS_HOST"), env("TAVOLN_TEST_REDIS_PORT"),
                  env("TAVOLN_TEST_REDIS_PASSWORD"), kDatabase,
                  filtered ? " --pattern '" + pattern + "'" : std::string());
  std::vector<double> ours, ref;
  std::size_t steps = 0, listed = 0;
  for (auto _ : state) {
    const bool peer_first = ours.size() % 2 == 1;
    if (peer_first) ref.push_back(time_command(cli + " > /dev/null"));
    const auto t = Clock::now();
    listed = list_everything(*client, filtered ? pattern : "", &steps);
    ours.push_back(seconds_since(t));
    if (!peer_first) ref.push_back(time_command(cli + " > /dev/null"));
    if (listed != expected) state.SkipWithError("wrong key count");
  }
  test::drop_redis_keys(*client, "key:*");
  const double o = median(ours), p = median(ref);
  state.counters["ours_s"] = o;
  state.counters["redis_cli_s"] = p;
  state.counters["ratio"] = p > 0 ? o / p : 0;
  std::printf(
      "\nRedis %s, %zu keys listed in %zu steps (%d runs): ours min %.3f s median %.3f s; "
      "redis-cli --scan%s min %.3f s median %.3f s; time ratio ours/redis-cli %.2fx\n",
      filtered ? "filter key:1*" : "complete listing (pages, types, tree)", listed, steps,
      static_cast<int>(ours.size()), minimum(ours), o, filtered ? " --pattern" : "", minimum(ref),
      p, p > 0 ? o / p : 0.0);
}
BENCHMARK(RedisKeyListing)->Arg(0)->Arg(1)->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace
