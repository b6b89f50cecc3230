// Start-up timing (not a test): from process start to the first painted main window (opening
// a database: to the sidebar painted with its tables) and the longest stall of the UI thread
// in the second after it, beside a bare Qt window's (the Qt-only
// program bare_qt_window built beside this one); then the second start's hand-off round trip.
// Cases: 200 saved connections and a 100 000-line history, the same opening the demo database
// (made from demo/demo.sql), an empty data folder. Offscreen always; on the X display in
// DISPLAY too when it is set, which the caller starts, e.g.
//   Xvfb :91 -screen 0 1600x1000x24 -nolisten tcp &  sleep 1
//   DISPLAY=:91 openbox --sm-disable &  sleep 1
//   DISPLAY=:91 build-bench/bench/startup_bench
// Min and median of 20 runs of each side, which side goes first alternating, with the load
// average. Runs itself as the measured child process ("--child").
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include "app/entry.h"
#include "app/instance.h"
#include "app/window/main_window.h"
#include "screens/workspace/sidebar/schema_sidebar.h"
#include "screens/workspace/sidebar/sidebar_model.h"
#include "screens/workspace/sidebar/sidebar_rows.h"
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

// After the first paint: a zero-time timer runs at every turn of the event loop for 1 s, so
// the longest gap between two of its runs is the longest piece of work in that second. Prints
// "<ns since the parent's spawn stamp> <longest gap in ns>" and quits.
void report_and_quit(long long painted_at) {
  const char* t0 = std::getenv("TAVOLN_BENCH_T0");
  const long long start = t0 ? std::atoll(t0) : 0;
  const long long painted = painted_at - start;
  auto* probe = new QTimer(qApp);
  auto last = std::make_shared<long long>(now_ns());
  auto longest = std::make_shared<long long>(0);
  const long long end = now_ns() + 1'000'000'000LL;
  QObject::connect(probe, &QTimer::timeout, qApp, [=] {
    const long long t = now_ns();
    *longest = std::max(*longest, t - *last);
    *last = t;
    if (t < end) return;
    probe->stop();
    std::printf("%lld %lld\n", painted, *longest);
    std::fflush(stdout);
    QApplication::quit();
  });
  probe->start(0);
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

bool shows_tables(const ui::SidebarList* list) {
  const auto* sidebar = qobject_cast<const ui::SchemaSidebar*>(list->parentWidget());
  if (!sidebar) return false;
  for (const ui::SidebarRow& row : sidebar->model().rows().rows())
    if (row.kind == ui::RowKind::Object) return true;
  return false;
}

// Hears every paint of the program: the first paint of a sidebar list that holds a table row
// stamps the time once the event loop turns after it (the paint is on the screen by then).
class SidebarPaintWatch : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (done_ || event->type() != QEvent::Paint) return false;
    auto* viewport = qobject_cast<QWidget*>(watched);
    auto* list = viewport ? qobject_cast<ui::SidebarList*>(viewport->parentWidget()) : nullptr;
    if (!list || list->viewport() != viewport || !shows_tables(list)) return false;
    done_ = true;
    QTimer::singleShot(0, qApp, [] { report_and_quit(now_ns()); });
    return false;
  }

 private:
  bool done_ = false;
};

struct Stats {
  double min = 0, median = 0;
};

Stats stats_ms(std::vector<long long> ns) {
  if (ns.empty()) return {};
  std::sort(ns.begin(), ns.end());
  return {double(ns.front()) / 1e6, (ns[ns.size() / 2] + ns[(ns.size() - 1) / 2]) / 2.0 / 1e6};
}

double load_average() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load;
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

// One measured side: first paints and the longest stalls after them.
struct Side {
  std::vector<long long> paint, stall;
  bool run(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    const std::string out = run_child(program, args, env);
    long long p = 0, s = 0;
    if (std::sscanf(out.c_str(), "%lld %lld", &p, &s) != 2) return false;
    paint.push_back(p);
    stall.push_back(s);
    return true;
  }
};

void print_side(const char* name, const Side& side) {
  const Stats p = stats_ms(side.paint), s = stats_ms(side.stall);
  std::printf(
      "  %-44s first paint min %6.1f median %6.1f ms; longest stall after min %5.1f median %5.1f ms\n",
      name, p.min, p.median, s.min, s.median);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--child") {
    // With a file to open, the start ends at the sidebar painted with its tables.
    const bool opens_file = argc > 2;
    ui::EntryOptions options;
    options.after_first_paint = [opens_file](ui::MainWindow& window) {
      if (!opens_file) return report_and_quit(now_ns());
      for (ui::SidebarList* list : window.findChildren<ui::SidebarList*>())
        if (list->isVisible() && shows_tables(list)) return report_and_quit(now_ns());
      qApp->installEventFilter(new SidebarPaintWatch(qApp));
    };
    return ui::run_entry(argc - 1, argv + 1, options);
  }

  fs::path root = fs::temp_directory_path() / ("tavoln-startup-bench-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "run");
  fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
  write_fixture(root / "dados");
  const fs::path demo = root / "demo.db";
  fs::copy_file(TAVOLN_DEMO_DB, demo);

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

  std::vector<std::string> platforms = {"offscreen"};
  if (!qEnvironmentVariable("DISPLAY").isEmpty()) platforms.push_back("xcb");
  bool failed = false;
  for (const std::string& platform : platforms) {
    auto penv = env;
    penv.insert("QT_QPA_PLATFORM", QString::fromStdString(platform));
    auto empty_env = penv;
    empty_env.insert("TAVOLN_DATA_DIR", QString::fromStdString((root / "vazio").string()));
    const QStringList demo_args = {"--child", QString::fromStdString(demo.string())};
    Side full, with_demo, empty, bare;
    const double load_before = load_average();
    for (int i = 0; i < kRuns; ++i) {
      // The side that goes first alternates.
      if (i % 2) failed |= !bare.run(bare_binary, {}, penv);
      failed |= !full.run(self, {"--child"}, penv);
      failed |= !with_demo.run(self, demo_args, penv);
      failed |= !empty.run(self, {"--child"}, empty_env);
      if (i % 2 == 0) failed |= !bare.run(bare_binary, {}, penv);
    }
    if (failed) break;
    std::printf("%s (%d runs each, load average %.1f before, %.1f after):\n",
                platform == "xcb" ? "X display" : "offscreen", kRuns, load_before, load_average());
    print_side("200 connections, 100000 history lines", full);
    print_side("the same, opening the demo database (sidebar)", with_demo);
    print_side("empty data folder", empty);
    print_side("bare Qt window (Qt-only program)", bare);
    const Stats f = stats_ms(full.paint), d = stats_ms(with_demo.paint), b = stats_ms(bare.paint);
    std::printf(
        "  ratio to the bare window: connections and history min %.2f median %.2f; "
        "with the demo database min %.2f median %.2f\n",
        f.min / b.min, f.median / b.median, d.min / b.min, d.median / b.median);
  }

  // A first instance that stays up, then later starts against it.
  std::vector<long long> handoff, round_trip;
  QProcess server;
  server.setProcessEnvironment(env);
  server.start(app_binary, {});
  server.waitForStarted();
  std::string socket = (root / "run" / ui::instance_pipe_name()).string();
  for (int tries = 0; tries < 200 && !ui::instance_notify_existing(socket, std::nullopt); ++tries)
    usleep(20000);
  for (int i = 0; !failed && i < kRuns; ++i) {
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

  if (failed || handoff.empty() || round_trip.empty()) {
    std::fprintf(stderr, "a measured run failed\n");
    return 1;
  }
  std::printf("second start hand-off, process start to exit:  median %.1f ms\n",
              stats_ms(handoff).median);
  std::printf("hand-off exchange alone (connect, line, \"ok\"): median %.2f ms\n",
              stats_ms(round_trip).median);
  return 0;
}
