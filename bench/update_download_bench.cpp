// The update download against `curl -o` in one run: 100 MB from the same loopback HTTPS
// server (same certificate, same TLS), three rounds each, the order swapping every round;
// prints the minimum and median of both and the ratio ours / curl. Then the longest gap of a
// 1 ms UI-thread timer while the update state downloads the same file with its title-bar
// progress ticks running: how long the UI thread ever stalls. Needs the curl program.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "app/shell/globals.h"
#include "app/updates/download.h"
#include "app/updates/updates.h"
#include "bench_support.h"
#include "platform/background.h"
#include "platform/sha256.h"
#include "support/https_server.h"

namespace {
namespace fs = std::filesystem;
using tavoln::bench::Clock;
using tavoln::bench::env;
using tavoln::bench::seconds_since;
using tavoln::bench::time_command;
using namespace tavoln;

constexpr std::size_t kSize = 100 * 1000 * 1000;
constexpr int kRounds = 3;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const fs::path dir =
      fs::temp_directory_path() / ("tavoln-update-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  qputenv("TAVOLN_DATA_DIR", QByteArray::fromStdString((dir / "data").string()));
  QApplication app(argc, argv);

  std::string file(kSize, '\0');
  for (std::size_t i = 0; i < file.size(); ++i)
    file[i] = static_cast<char>((i * 2654435761u) >> 13);
  platform::Sha256 sha;
  sha.update(file);
  const std::string digest = sha.hex_digest();

  test::TestCa ca(dir);
  test::HttpsServer server(
      ca, [&](const test::HttpRequest&, test::HttpConn& c) { c.reply(200, file); });
  const std::string url = server.url("/file");
  auto profile = ui::update_agent(true, ca.ca_file());

  std::vector<double> ours, curl;
  const std::string curl_cmd =
      "curl -s -f -o '" + (dir / "curl.bin").string() + "' --cacert '" + ca.ca_file() + "' " + url;
  for (int round = 0; round < kRounds; ++round) {
    auto run_curl = [&] {
      auto t = Clock::now();
      if (std::system(curl_cmd.c_str()) != 0) std::fprintf(stderr, "curl failed\n");
      curl.push_back(seconds_since(t));
    };
    if (round % 2 == 1) run_curl();
    auto t = Clock::now();
    auto got = ui::download_verified(url, digest, kSize, dir / "ours.bin", nullptr, profile);
    ours.push_back(seconds_since(t));
    if (!got) std::fprintf(stderr, "download failed: %s\n", got.error().c_str());
    if (round % 2 == 0) run_curl();
  }
  const double o_min = *std::min_element(ours.begin(), ours.end());
  const double c_min = *std::min_element(curl.begin(), curl.end());
  const double o_med = median(ours), c_med = median(curl);
  std::printf("Update download of 100 MB over loopback HTTPS (%d rounds)\n", kRounds);
  std::printf("  download_verified: min %.3f s, median %.3f s (%.0f MB/s)\n", o_min, o_med,
              kSize / 1e6 / o_med);
  std::printf("  curl -o:           min %.3f s, median %.3f s (%.0f MB/s)\n", c_min, c_med,
              kSize / 1e6 / c_med);
  std::printf("  time ratio ours/curl: min %.2fx, median %.2fx\n", o_min / c_min, o_med / c_med);

  // The same download through the update state, with the UI thread's timer watching.
  {
    ui::AppGlobals globals;
    ui::UpdateSetup setup;
    setup.base_url = "https://127.0.0.1:1";
    setup.download_profile = profile;
    setup.install_kind = [] { return platform::InstallKind::Installed; };
    setup.data_dir = dir / "data";
    ui::Updates updates(setup);
    updates.after_check(ui::Release{"99.0.0", 1, ui::Asset{url, digest, kSize}, std::nullopt});
    int ticks = 0;
    QObject::connect(&updates, &ui::Updates::changed, [&] {
      (void)updates.notice();  // what each title bar reads per tick
      ++ticks;
    });
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      worst = std::max(worst, now - last);
      last = now;
      if (updates.state().index() != 2) app.quit();
    });
    auto t = Clock::now();
    updates.start_update();
    clock.start();
    watch.start();
    app.exec();
    std::printf(
        "  through the update state: %.3f s, %d redraw ticks, longest UI-thread gap "
        "%.2f ms (1 ms timer)\n",
        seconds_since(t), ticks, worst / 1e6);
    platform::wait_for_background();
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
