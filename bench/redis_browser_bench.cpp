// The path a user runs: KeyBrowserModel in a QApplication (offscreen) driven as the screen
// drives it (reload_keys, then load_keys after each applied page until the listing is
// complete) over 1 000 000 keys from DEBUG POPULATE, against a bare client sending the same
// SCAN COUNT 1000 and TYPE steps and keeping only the names (redis_bench.h), for the
// complete listing and the filter key:1*, on the plain port and over TLS. A 1 ms timer on the
// UI thread records the longest gap between its ticks while pages arrive (the longest
// stall a user would feel); the time until the key table rows in view have their metadata is
// printed beside it. Three runs each, the sides' order swapping; min and median of both sides
// and the ratio of the medians.
// Needs the test servers' environment (tests/servers/start); skips without it.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "bench_support.h"
#include "platform/background.h"
#include "redis_bench.h"
#include "screens/redis/key_browser_model.h"
#include "support/redis_connect.h"

namespace {

using namespace tavoln;
using namespace tavoln::bench::redis;
using tavoln::bench::Clock;
using tavoln::bench::seconds_since;
constexpr int kRuns = 3;
// A run that has not finished by then is reported as failed.
constexpr auto kGiveUp = std::chrono::seconds(600);

struct BrowseRun {
  bool ok = false;
  double listed_s = 0;      // reload_keys to the last page applied
  double meta_s = 0;        // reload_keys to the metadata of every row in view
  double stall_ms = 0;      // longest gap between probe ticks until the listing is complete
  double meta_stall_ms = 0;  // the same while the remaining metadata arrives
  std::size_t keys = 0;
  std::size_t pages = 0;
};

// One listing through the model, as the screen runs it, with the UI-thread probe.
BrowseRun browse(const std::shared_ptr<db::RedisClient>& client, const std::string& filter) {
  BrowseRun run;
  ui::KeyBrowserModel model(client);
  model.set_filter_input(filter);
  QEventLoop loop;
  bool listed = false;
  QObject::connect(&model, &ui::KeyBrowserModel::changed, &loop, [&] {
    if (listed || model.keys_loading()) return;
    if (model.keys_error()) {
      std::fprintf(stderr, "%s\n", model.keys_error()->c_str());
      loop.quit();
      return;
    }
    if (!model.scan_started()) return;
    ++run.pages;
    if (model.more_keys()) {
      model.load_keys();
      return;
    }
    listed = true;
    loop.quit();
  });

  double* worst = &run.stall_ms;
  Clock::time_point last_tick;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(1);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    *worst = std::max(*worst, std::chrono::duration<double, std::milli>(now - last_tick).count());
    last_tick = now;
  });
  QTimer give_up;
  give_up.setSingleShot(true);
  QObject::connect(&give_up, &QTimer::timeout, &loop, &QEventLoop::quit);
  give_up.start(kGiveUp);

  const auto t = Clock::now();
  last_tick = t;
  probe.start();
  model.reload_keys();
  if (!listed) loop.exec();
  run.listed_s = seconds_since(t);
  run.keys = model.keys().size();
  if (!listed) return run;

  // The metadata of the rows in view may still be on its way.
  worst = &run.meta_stall_ms;
  const auto listed_at = Clock::now();
  const auto all_shown = [&] {
    const std::size_t rows = std::min(model.key_table_row_count(), ui::kKeyTableRowsShown);
    for (std::size_t r = 0; r < rows; ++r)
      if (!model.key_table_row(r).has_meta) return false;
    return true;
  };
  while (!all_shown() && Clock::now() - listed_at < kGiveUp)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  run.meta_s = seconds_since(t);
  run.ok = all_shown();
  probe.stop();
  platform::wait_for_background();
  QCoreApplication::processEvents();
  return run;
}

void compare(bool filtered, bool tls) {
  auto client = open_client(tls);
  if (!client) return;
  const std::size_t in_db = populate(*client);
  const std::size_t expected = filtered ? kPatternKeys : in_db;
  // The peer asks the same commands on a client of its own, over the same transport.
  auto peer_client = open_client(tls);
  if (!peer_client) return;
  const std::string filter = filtered ? kPattern : "";
  bool peer_failed = false;
  const auto peer = [&] {
    const auto t = Clock::now();
    const BareListing bare = list_keys_bare(*peer_client, filter);
    peer_failed = peer_failed || bare.keys != expected;
    return seconds_since(t);
  };
  std::vector<double> listed, meta, stall, meta_stall, ref;
  BrowseRun last;
  for (int i = 0; i < kRuns; ++i) {
    const bool peer_first = i % 2 == 1;
    if (peer_first) ref.push_back(peer());
    last = browse(client, filtered ? kPattern : "");
    if (!last.ok || last.keys != expected) {
      std::printf("Redis browser run failed: %zu keys listed, %zu expected\n", last.keys, expected);
      return;
    }
    listed.push_back(last.listed_s);
    meta.push_back(last.meta_s);
    stall.push_back(last.stall_ms);
    meta_stall.push_back(last.meta_stall_ms);
    if (!peer_first) ref.push_back(peer());
  }
  if (peer_failed) {
    std::printf("Redis browser peer failed: it did not list %zu keys\n", expected);
    return;
  }
  const double o = bench::median(listed), p = bench::median(ref);
  std::printf(
      "Redis key browser%s, %s, %zu keys in %zu pages (%d runs): KeyBrowserModel listing min "
      "%.3f s median %.3f s; a bare client with the same SCAN COUNT 1000 and TYPE steps min "
      "%.3f s median %.3f s; time ratio ours/bare %.2fx; longest UI-thread stall while pages arrive min %.1f ms median "
      "%.1f ms max %.1f ms; metadata of the table rows in view by median %.3f s (longest "
      "stall meanwhile %.1f ms)\n",
      tls ? " over TLS" : "", filtered ? "filter key:1*" : "complete listing", last.keys,
      last.pages, kRuns, minimum(listed), o, minimum(ref), p, p > 0 ? o / p : 0.0, minimum(stall),
      bench::median(stall), maximum(stall), bench::median(meta), bench::median(meta_stall));
  std::fflush(stdout);
}

}  // namespace

// `redis_browser_bench plain|tls` runs one transport only.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (!have_servers()) {
    std::printf("Redis key browser: TAVOLN_TEST_REDIS_HOST unset, start tests/servers/start\n");
    return 0;
  }
  const std::string only = argc > 1 ? argv[1] : "";
  for (const bool tls : {false, true}) {
    if ((tls && only == "plain") || (!tls && only == "tls")) continue;
    compare(false, tls);
    compare(true, tls);
  }
  if (auto client = open_client(false)) test::drop_redis_keys(*client, "key:*");
  return 0;
}
