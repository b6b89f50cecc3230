// The key browser's listing as the screen runs it, against a bare client doing the same steps,
// in one run over 100 000, 1 000 000 and 3 000 000 keys from DEBUG POPULATE in a database of
// the bench's own. Three sides: KeyBrowserModel in a QApplication (offscreen), driven as the
// screen drives it (reload_keys, then load_keys once each page is applied, until the listing
// is complete); the data layer alone (scan_keys with every step merged into a KeyList and the
// tree rows built after it, on the bench thread); and the bare client (redis_bench.h) sending
// the same SCAN COUNT 1000 and TYPE steps and keeping the names in arrival order, nothing
// else. The complete listing at each size on the plain port, and at 1 000 000 keys the filter
// key:1* and the complete listing over TLS.
// Each side prints its wall time, its cost per key, the process CPU time per key (thread
// times hold up on a loaded machine where wall times do not), the model's UI-thread CPU and
// longest UI-thread stall (a 1 ms timer's largest gap) beside the most UI-thread CPU time one
// step took (a stall beyond it is the machine's load), the median time of the last tenth of
// the steps over the first tenth (about 1 when a step's cost does not grow with the keys
// held), and the resident growth while the listing is held beside the bare client's vector of
// names. Three runs each, the sides' order rotating; min and median, ratios of the medians.
// A summary of the cost per key at each size ends the run.
// `redis_keys_bench 100000` runs one size only.
// Needs the test servers' environment (tests/servers/start); skips without it.
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "bench_support.h"
#include "db/redis/key_scan.h"
#include "platform/background.h"
#include "redis_bench.h"
#include "screens/redis/key_browser_model.h"
#include "screens/redis/key_list.h"
#include "support/redis_connect.h"

namespace {

using namespace tavoln;
using namespace tavoln::bench::redis;
using tavoln::bench::Clock;
using tavoln::bench::seconds_since;
constexpr int kRuns = 3;
// A run that has not finished by then is reported as failed.
constexpr auto kGiveUp = std::chrono::seconds(600);

double cpu_seconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
double thread_cpu() { return cpu_seconds(CLOCK_THREAD_CPUTIME_ID); }
double process_cpu() { return cpu_seconds(CLOCK_PROCESS_CPUTIME_ID); }

long rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  return 0;
}

// The resident size with the freed heap handed back, so only what is held counts.
long held_kb() {
  malloc_trim(0);
  return rss_kb();
}

struct Run {
  bool ok = false;
  std::size_t keys = 0;
  std::vector<double> steps;  // seconds of each step
  double seconds = 0;
  double process_cpu_s = 0;
  double ui_cpu_s = 0;    // the model's UI thread
  double stall_ms = 0;    // the model's longest UI-thread gap
  double step_cpu_ms = 0;  // the model's most UI-thread CPU time between two applied steps
  double held_mb = 0;     // resident growth while the listing is held
  double open_ms = 0;     // data layer: the folder of all the keys opened the first time
};

// The tail tenth's median step over the head tenth's.
double growth(const std::vector<double>& steps) {
  const std::size_t tenth = std::max<std::size_t>(steps.size() / 10, 1);
  if (steps.size() < 2 * tenth) return 0;
  const double head = bench::median({steps.begin(), steps.begin() + tenth});
  const double tail = bench::median({steps.end() - tenth, steps.end()});
  return head > 0 ? tail / head : 0;
}

// The listing through KeyBrowserModel, as the screen runs it, with the UI-thread probe.
Run model_once(const std::shared_ptr<db::RedisClient>& client, const std::string& filter) {
  Run run;
  const long before = held_kb();
  const double cpu0 = process_cpu(), ui0 = thread_cpu();
  auto model = std::make_unique<ui::KeyBrowserModel>(client);
  model->set_filter_input(filter);
  QEventLoop loop;
  bool listed = false;
  Clock::time_point step_start;
  double step_cpu = ui0;
  QObject::connect(model.get(), &ui::KeyBrowserModel::changed, &loop, [&] {
    if (listed || model->keys_loading()) return;
    if (model->keys_error()) {
      std::fprintf(stderr, "%s\n", model->keys_error()->c_str());
      loop.quit();
      return;
    }
    if (!model->scan_started()) return;
    const auto now = Clock::now();
    run.steps.push_back(std::chrono::duration<double>(now - step_start).count());
    step_start = now;
    const double cpu = thread_cpu();
    run.step_cpu_ms = std::max(run.step_cpu_ms, (cpu - step_cpu) * 1000);
    step_cpu = cpu;
    if (model->more_keys()) {
      model->load_keys();
      return;
    }
    listed = true;
    loop.quit();
  });
  Clock::time_point last_tick;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(1);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    run.stall_ms =
        std::max(run.stall_ms, std::chrono::duration<double, std::milli>(now - last_tick).count());
    last_tick = now;
  });
  QTimer give_up;
  give_up.setSingleShot(true);
  QObject::connect(&give_up, &QTimer::timeout, &loop, &QEventLoop::quit);
  give_up.start(kGiveUp);

  const auto t = Clock::now();
  step_start = last_tick = t;
  probe.start();
  model->reload_keys();
  if (!listed) loop.exec();
  run.seconds = seconds_since(t);
  probe.stop();
  run.ui_cpu_s = thread_cpu() - ui0;
  run.process_cpu_s = process_cpu() - cpu0;
  run.keys = model->keys().size();
  run.held_mb = static_cast<double>(held_kb() - before) / 1024.0;
  run.ok = listed;
  model.reset();
  platform::wait_for_background();
  QCoreApplication::processEvents();
  return run;
}

// The data layer alone: steps until the cursor is 0, each merged into a KeyList and followed
// by the rows of the tree, as the model does, on this thread.
Run data_once(db::RedisClient& client, const std::string& filter) {
  Run run;
  const long before = held_kb();
  const double cpu0 = process_cpu();
  const auto t = Clock::now();
  auto list = std::make_unique<ui::KeyList>();
  db::RedisScanRequest request{filter, std::nullopt, 0, true, std::nullopt};
  for (;;) {
    const auto s = Clock::now();
    auto page = db::scan_keys(client, request);
    if (!page) {
      std::fprintf(stderr, "%s\n", page.error().c_str());
      return run;
    }
    // As the key browser does: room for the whole database once its count is known.
    if (page->has_counts && page->total_keys && filter.empty())
      list->reserve(static_cast<std::size_t>(*page->total_keys));
    list->add_entries(std::move(page->keys));
    list->build_rows();
    run.steps.push_back(seconds_since(s));
    if (page->next_cursor == 0 && !page->ahead) break;
    request.cursor = page->next_cursor;
    request.ahead = std::move(page->ahead);
    request.with_counts = false;
  }
  run.seconds = seconds_since(t);
  run.process_cpu_s = process_cpu() - cpu0;
  run.keys = list->keys().size();
  run.held_mb = static_cast<double>(held_kb() - before) / 1024.0;
  // The folder that holds every key, opened as a click does.
  const auto o = Clock::now();
  list->toggle_folder("key");
  list->build_rows();
  (void)list->row(list->row_count() / 2);
  run.open_ms = seconds_since(o) * 1000;
  run.ok = true;
  return run;
}

// The bare client, its names held until the resident size is read.
Run bare_once(db::RedisClient& client, const std::string& filter) {
  Run run;
  const long before = held_kb();
  const double cpu0 = process_cpu();
  const auto t = Clock::now();
  BareListing bare = list_keys_bare(client, filter);
  run.seconds = seconds_since(t);
  run.process_cpu_s = process_cpu() - cpu0;
  run.keys = bare.keys;
  run.steps = std::move(bare.steps);
  run.held_mb = static_cast<double>(held_kb() - before) / 1024.0;
  run.ok = bare.keys > 0;
  return run;
}

struct Sides {
  std::vector<Run> model, data, bare;
};

double median_of(const std::vector<Run>& runs, double Run::*field) {
  std::vector<double> v;
  for (const Run& r : runs) v.push_back(r.*field);
  return bench::median(v);
}
double min_of(const std::vector<Run>& runs, double Run::*field) {
  std::vector<double> v;
  for (const Run& r : runs) v.push_back(r.*field);
  return minimum(v);
}
double max_of(const std::vector<Run>& runs, double Run::*field) {
  std::vector<double> v;
  for (const Run& r : runs) v.push_back(r.*field);
  return maximum(v);
}
double growth_of(const std::vector<Run>& runs) {
  std::vector<double> v;
  for (const Run& r : runs) v.push_back(growth(r.steps));
  return bench::median(v);
}

struct PerKey {
  std::size_t keys = 0;
  double model_us = 0, data_us = 0, bare_us = 0;
  double model_cpu_us = 0, bare_cpu_us = 0;
  double model_mb = 0, bare_mb = 0;
};
std::vector<PerKey> summary;

void compare(std::size_t wanted, bool filtered, bool tls) {
  auto client = open_client(tls);
  if (!client) return;
  const std::size_t in_db = populate(*client, wanted);
  if (in_db < wanted) {
    std::printf("Redis keys: the database holds %zu keys, %zu wanted\n", in_db, wanted);
    return;
  }
  const std::size_t expected = filtered ? kPatternKeys : in_db;
  const std::string filter = filtered ? kPattern : "";
  Sides sides;
  for (int i = 0; i < kRuns; ++i) {
    for (int k = 0; k < 3; ++k) {
      switch ((i + k) % 3) {
        case 0: sides.model.push_back(model_once(client, filter)); break;
        case 1: sides.data.push_back(data_once(*client, filter)); break;
        default: sides.bare.push_back(bare_once(*client, filter)); break;
      }
    }
    for (const auto* side : {&sides.model, &sides.data, &sides.bare}) {
      const Run& r = side->back();
      if (!r.ok || r.keys != expected) {
        std::printf("Redis keys run failed: %zu keys listed, %zu expected\n", r.keys, expected);
        return;
      }
    }
  }
  const double m = median_of(sides.model, &Run::seconds), d = median_of(sides.data, &Run::seconds),
               b = median_of(sides.bare, &Run::seconds);
  const double n = static_cast<double>(expected);
  const double mc = median_of(sides.model, &Run::process_cpu_s),
               dc = median_of(sides.data, &Run::process_cpu_s),
               bc = median_of(sides.bare, &Run::process_cpu_s);
  const double mm = median_of(sides.model, &Run::held_mb),
               dm = median_of(sides.data, &Run::held_mb), bm = median_of(sides.bare, &Run::held_mb);
  std::printf(
      "\nRedis%s %s, %zu keys in %zu steps (%d runs each, load average %s):\n"
      "  KeyBrowserModel (the screen's path): min %.3f s median %.3f s, %.2f us per key; "
      "process CPU %.2f us per key, of it the UI thread %.2f us; longest UI-thread stall median "
      "%.1f ms max %.1f ms (its CPU time between two steps at most %.1f ms); last tenth of the steps over the first %.2fx; resident growth "
      "holding the listing %.1f MB\n"
      "  data layer (scan_keys + KeyList): min %.3f s median %.3f s, %.2f us per key; process "
      "CPU %.2f us per key; last tenth over first %.2fx; resident growth %.1f MB; the folder of "
      "all the keys opened %.1f ms\n"
      "  bare client (same SCAN and TYPE steps): min %.3f s median %.3f s, %.2f us per key; "
      "process CPU %.2f us per key; last tenth over first %.2fx; its vector of names %.1f MB\n"
      "  ratios of the medians: time model/bare %.2fx, data layer/bare %.2fx; CPU model/bare "
      "%.2fx; memory model/bare names %.2fx, data layer/bare %.2fx\n",
      tls ? " over TLS" : "", filtered ? "filter key:1*" : "complete listing", expected,
      sides.model.back().steps.size(), kRuns, load_average().c_str(),
      min_of(sides.model, &Run::seconds), m, m / n * 1e6, mc / n * 1e6,
      median_of(sides.model, &Run::ui_cpu_s) / n * 1e6, median_of(sides.model, &Run::stall_ms),
      max_of(sides.model, &Run::stall_ms), max_of(sides.model, &Run::step_cpu_ms),
      growth_of(sides.model), mm, min_of(sides.data, &Run::seconds), d, d / n * 1e6, dc / n * 1e6,
      growth_of(sides.data), dm, median_of(sides.data, &Run::open_ms),
      min_of(sides.bare, &Run::seconds), b, b / n * 1e6, bc / n * 1e6, growth_of(sides.bare), bm,
      b > 0 ? m / b : 0.0, b > 0 ? d / b : 0.0, bc > 0 ? mc / bc : 0.0, bm > 0 ? mm / bm : 0.0,
      bm > 0 ? dm / bm : 0.0);
  std::fflush(stdout);
  if (!filtered && !tls)
    summary.push_back(
        {expected, m / n * 1e6, d / n * 1e6, b / n * 1e6, mc / n * 1e6, bc / n * 1e6, mm, bm});
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (!have_servers()) {
    std::printf("Redis keys: TAVOLN_TEST_REDIS_HOST unset, start tests/servers/start\n");
    return 0;
  }
  const std::size_t only = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 0;
  const auto wanted = [&](std::size_t n) { return only == 0 || only == n; };
  if (auto client = open_client(false)) test::drop_redis_keys(*client, "key:*");
  // Sizes ascending: DEBUG POPULATE keeps the keys already there.
  if (wanted(100000)) compare(100000, false, false);
  if (wanted(1000000)) {
    compare(1000000, false, false);
    compare(1000000, true, false);
    compare(1000000, false, true);
  }
  if (wanted(3000000)) compare(3000000, false, false);
  if (!summary.empty()) {
    std::printf("\nRedis keys, cost per key of the complete listing by size (medians):\n");
    for (const PerKey& p : summary)
      std::printf(
          "  %8zu keys: KeyBrowserModel %.2f us, data layer %.2f us, bare client %.2f us "
          "(model/bare %.2fx); process CPU model %.2f us, bare %.2f us; held model %.1f MB, "
          "bare names %.1f MB (%.2fx)\n",
          p.keys, p.model_us, p.data_us, p.bare_us, p.bare_us > 0 ? p.model_us / p.bare_us : 0.0,
          p.model_cpu_us, p.bare_cpu_us, p.model_mb, p.bare_mb,
          p.bare_mb > 0 ? p.model_mb / p.bare_mb : 0.0);
  }
  if (auto client = open_client(false)) test::drop_redis_keys(*client, "key:*");
  return 0;
}
