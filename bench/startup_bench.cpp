// Start-up timing (not a test): from process start to the first painted main window
// (offscreen, 200 saved connections, a 100 000-line history) and the second start's
// hand-off round trip, as medians of 20 runs, beside a bare Qt window's first paint (the
// Qt-only program bare_qt_window built beside this one). Runs itself as the measured child
// process ("--child").
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

#include "app/entry.h"
#include "app/instance.h"
#include "app/window/main_window.h"
#include "store/connections.h"
#include "store/history.h"

namespace fs = std::filesystem;
using namespace tavoln;

namespace {

constexpr int kRuns = 20;

long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Prints the time since the parent's spawn stamp and quits.
void report_and_quit() {
  const char* t0 = std::getenv("TAVOLN_BENCH_T0");
  long long start = t0 ? std::atoll(t0) : 0;
  std::printf("%lld\n", now_ns() - start);
  std::fflush(stdout);
  QApplication::quit();
}

void write_fixture(const fs::path& dir) {
  fs::create_directories(dir);
  ConnectionStore store;
  for (int i = 1; i <= 200; ++i) {
    SavedConnection c;
    c.id = static_cast<std::uint64_t>(i);
    PgConfig pg;
    pg.host = "db" + std::to_string(i) + ".exemplo.com.br";
    pg.port = 5432;
    pg.user = "app";
    pg.database = "vendas" + std::to_string(i % 7);
    c.target = pg;
    c.name = "Conexão " + std::to_string(i);
    c.category = i % 3 ? "Produção" : "Testes";
    store.saved.push_back(std::move(c));
  }
  std::ofstream(dir / "connections.json") << *write_store_json(store);
  std::ofstream history(dir / "history.jsonl");
  for (int i = 0; i < 100000; ++i) {
    HistoryItem item;
    item.db = "postgres://app@db" + std::to_string(i % 200 + 1) + ".exemplo.com.br:5432/vendas";
    item.sql = "SELECT * FROM pedidos WHERE id = " + std::to_string(i % 600);
    item.at = 1760000000u + static_cast<std::uint64_t>(i);
    item.ms = 12;
    history << *history_item_to_json(item) << '\n';
  }
}

double min_ms(const std::vector<long long>& ns) {
  return static_cast<double>(*std::min_element(ns.begin(), ns.end())) / 1e6;
}

double median_ms(std::vector<long long> ns) {
  std::sort(ns.begin(), ns.end());
  return (ns[ns.size() / 2] + ns[(ns.size() - 1) / 2]) / 2.0 / 1e6;
}

// Runs `program args` until it exits; returns what it printed, empty on failure.
std::string run_child(const QString& program, const QStringList& args,
                      const QProcessEnvironment& env) {
  QProcess p;
  auto e = env;
  e.insert("TAVOLN_BENCH_T0", QString::number(now_ns()));
  p.setProcessEnvironment(e);
  p.start(program, args);
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
  return p.readAllStandardOutput().trimmed().toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--child") {
    ui::EntryOptions options;
    options.after_first_paint = [](ui::MainWindow&) { report_and_quit(); };
    return ui::run_entry(argc - 1, argv + 1, options);
  }

  fs::path root = fs::temp_directory_path() / ("tavoln-startup-bench-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "run");
  fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
  write_fixture(root / "dados");

  QString self = QString::fromStdString(fs::canonical("/proc/self/exe").string());
  // From the running binary, not argv[0]: started from its own folder argv[0] has no folder.
  const fs::path here = fs::canonical("/proc/self/exe").parent_path();
  QString bare_binary = QString::fromStdString((here / "bare_qt_window").string());
  QString app_binary = QString::fromStdString((here.parent_path() / "tavoln").string());
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("TAVOLN_DATA_DIR", QString::fromStdString((root / "dados").string()));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString((root / "run").string()));

  fs::create_directories(root / "vazio");
  auto empty_env = env;
  empty_env.insert("TAVOLN_DATA_DIR", QString::fromStdString((root / "vazio").string()));

  std::vector<long long> first, first_empty, bare, handoff, round_trip;
  for (int i = 0; i < kRuns; ++i) {
    std::string out = run_child(self, {"--child"}, env);
    if (!out.empty()) first.push_back(std::atoll(out.c_str()));
    out = run_child(self, {"--child"}, empty_env);
    if (!out.empty()) first_empty.push_back(std::atoll(out.c_str()));
    out = run_child(bare_binary, {}, env);
    if (!out.empty()) bare.push_back(std::atoll(out.c_str()));
  }

  // A first instance that stays up, then later starts against it.
  QProcess server;
  server.setProcessEnvironment(env);
  server.start(app_binary, {});
  server.waitForStarted();
  std::string socket = (root / "run" / ui::instance_pipe_name()).string();
  for (int tries = 0; tries < 200 && !ui::instance_notify_existing(socket, std::nullopt); ++tries)
    usleep(20000);
  for (int i = 0; i < kRuns; ++i) {
    long long t0 = now_ns();
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(app_binary, {QStringLiteral("exemplo.db")});
    if (second.waitForFinished(10000) && second.exitCode() == 0) handoff.push_back(now_ns() - t0);
    t0 = now_ns();
    if (ui::instance_notify_existing(socket, std::string("/tmp/exemplo.db")))
      round_trip.push_back(now_ns() - t0);
  }
  server.kill();
  server.waitForFinished();
  fs::remove_all(root);

  if (first.empty() || first_empty.empty() || bare.empty() || handoff.empty() ||
      round_trip.empty()) {
    std::fprintf(stderr, "a measured run failed\n");
    return 1;
  }
  std::printf(
      "first painted main window (200 connections, 100000 history lines): median %.1f ms, min "
      "%.1f ms (%zu runs)\n",
      median_ms(first), min_ms(first), first.size());
  std::printf("first painted main window, empty data folder:                   median %.1f ms\n",
              median_ms(first_empty));
  std::printf(
      "bare Qt window first paint (Qt-only program, same machine):     median %.1f ms, min %.1f ms\n",
      median_ms(bare), min_ms(bare));
  std::printf("ratio first painted main window / bare Qt window:               %.2f\n",
              median_ms(first) / median_ms(bare));
  std::printf("second start hand-off, process start to exit:                   median %.1f ms\n",
              median_ms(handoff));
  std::printf("hand-off exchange alone (connect, line, \"ok\"):                  median %.2f ms\n",
              median_ms(round_trip));
  return 0;
}
