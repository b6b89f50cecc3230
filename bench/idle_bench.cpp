// Idle wake-ups (not a test): the real program left alone, beside the bare Qt window
// (bare_qt_window) left alone too: with a workspace open on a SQLite file, and on the welcome
// page of a first run once its entrance and the rings' pulses are over (its sparkles twinkle
// for as long as it shows). A wake-up is a context switch of any of the process's threads, read
// from /proc after the window settled. Three runs of each; min and median, with the load
// average. Offscreen always; on the X display in DISPLAY too when it is set, which the caller
// starts, e.g.
//   Xvfb :91 -screen 0 1600x1000x24 -nolisten tcp &  sleep 1
//   DISPLAY=:91 openbox --sm-disable &  sleep 1
//   DISPLAY=:91 build-bench/bench/idle_bench
// On X the welcome page is measured again while its window is minimised and while another
// window covers it (with xdotool, when installed).
// "--threads" prints each run's wake-ups by thread name as well.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QProcess>

#include "screens/onboarding/onboarding_motion.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 3;
constexpr auto kSettle = std::chrono::seconds(4);
// The welcome page's entrance and the rings' pulses, and a second more.
constexpr auto kWelcomeSettle =
    std::chrono::milliseconds(int(tavoln::ui::motion::kStageSettleSeconds * 1000) + 1000);
constexpr auto kSample = std::chrono::seconds(10);
bool g_threads = false;
// xdotool is there to minimise and cover the window on X.
const bool g_xdotool = std::system("command -v xdotool > /dev/null") == 0;

// Context switches of every thread of `pid` so far, by thread name.
std::map<std::string, long long> context_switches(qint64 pid) {
  std::map<std::string, long long> total;
  std::error_code ec;
  for (const auto& task :
       fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
    std::ifstream status(task.path() / "status");
    std::string line, name;
    while (std::getline(status, line)) {
      if (line.starts_with("Name:")) name = line.substr(line.find_first_not_of(" \t", 5));
      if (line.find("ctxt_switches:") != std::string::npos)
        total[name] += std::atoll(line.substr(line.find(':') + 1).c_str());
    }
  }
  return total;
}

long long sum(const std::map<std::string, long long>& m) {
  long long s = 0;
  for (const auto& [name, n] : m) s += n;
  return s;
}

// Wake-ups per second of `program` once it has settled for `settle`; -1 when it did not stay up.
double idle_wakeups(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                    std::chrono::milliseconds settle,
                    const std::function<void(qint64 pid)>& before_sample = {}) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(program, args);
  if (!p.waitForStarted(10000)) return -1;
  std::this_thread::sleep_for(settle);
  if (before_sample) {
    before_sample(p.processId());
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  const auto before = context_switches(p.processId());
  std::this_thread::sleep_for(kSample);
  const auto after = context_switches(p.processId());
  const bool alive = p.state() == QProcess::Running;
  p.kill();
  p.waitForFinished(10000);
  if (!alive) return -1;
  const double secs = std::chrono::duration<double>(kSample).count();
  if (g_threads) {
    for (const auto& [name, n] : after) {
      const auto it = before.find(name);
      const long long d = n - (it == before.end() ? 0 : it->second);
      if (d) std::printf("    %-24s %7.1f/s\n", name.c_str(), double(d) / secs);
    }
  }
  return double(sum(after) - sum(before)) / secs;
}

double load_average() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

struct Stats {
  double min = 0, median = 0;
};

Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  for (int i = 1; i < argc; ++i) g_threads |= std::string(argv[i]) == "--threads";
  const fs::path here = fs::canonical("/proc/self/exe").parent_path();
  const QString tavoln = QString::fromStdString((here.parent_path() / "tavoln").string());
  const QString bare = QString::fromStdString((here / "bare_qt_window").string());

  const fs::path root =
      fs::temp_directory_path() / ("tavoln-idle-bench-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "run");
  fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directories(root / "dados");
  std::ofstream(root / "dados" / "connections.json") << "{}";
  const fs::path database = root / "demo.sqlite";
  if (std::system(("sqlite3 '" + database.string() +
                   "' 'CREATE TABLE clientes(id INTEGER PRIMARY KEY, nome TEXT);"
                   " INSERT INTO clientes(nome) VALUES (\"Ana\"), (\"Bruno\");'")
                      .c_str()) != 0) {
    std::fprintf(stderr, "sqlite3 could not make the database\n");
    return 1;
  }

  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("TAVOLN_DATA_DIR", QString::fromStdString((root / "dados").string()));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString((root / "run").string()));
  env.insert("TAVOLN_BENCH_STAY", "1");

  std::vector<std::string> platforms = {"offscreen"};
  if (!qEnvironmentVariable("DISPLAY").isEmpty()) platforms.push_back("xcb");
  for (const std::string& platform : platforms) {
    env.insert("QT_QPA_PLATFORM", QString::fromStdString(platform));
    const double load_before = load_average();
    std::vector<double> ours, welcome, minimised, covered, peer;
    for (int i = 0; i < kRuns; ++i) {
      // The side that goes first alternates.
      const auto measure_bare = [&] {
        if (const double b = idle_wakeups(bare, {}, env, kSettle); b >= 0) peer.push_back(b);
      };
      if (i % 2) measure_bare();
      const double a =
          idle_wakeups(tavoln, {QString::fromStdString(database.string())}, env, kSettle);
      if (a >= 0) ours.push_back(a);
      // A first run: an empty data folder of its own each time.
      const fs::path fresh = root / ("vazio-" + std::to_string(i));
      fs::create_directories(fresh);
      auto first_run = env;
      first_run.insert("TAVOLN_DATA_DIR", QString::fromStdString(fresh.string()));
      if (const double w = idle_wakeups(tavoln, {}, first_run, kWelcomeSettle); w >= 0)
        welcome.push_back(w);
      // On X, the same page while its window is minimised, then while another window covers it
      // (xdotool moves the windows, as a user would).
      if (platform == "xcb" && g_xdotool) {
        for (const bool cover : {false, true}) {
          const fs::path again =
              root / (std::string(cover ? "coberto-" : "minimizado-") + std::to_string(i));
          fs::create_directories(again);
          first_run.insert("TAVOLN_DATA_DIR", QString::fromStdString(again.string()));
          QProcess cover_window;
          const auto hide = [&](qint64 pid) {
            const std::string ours_ids = "$(xdotool search --pid " + std::to_string(pid) + ")";
            if (!cover) {
              std::system(
                  ("for w in " + ours_ids + "; do xdotool windowminimize $w; done").c_str());
              return;
            }
            cover_window.setProcessEnvironment(env);
            cover_window.start(bare, {});
            cover_window.waitForStarted(10000);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            std::system(("for w in $(xdotool search --pid " +
                         std::to_string(cover_window.processId()) +
                         "); do xdotool windowmove $w 0 0 windowsize $w 4000 4000 windowraise $w; "
                         "done")
                            .c_str());
          };
          if (const double h = idle_wakeups(tavoln, {}, first_run, kWelcomeSettle, hide); h >= 0)
            (cover ? covered : minimised).push_back(h);
          cover_window.kill();
          cover_window.waitForFinished(10000);
        }
      }
      if (i % 2 == 0) measure_bare();
    }
    if (ours.empty() || welcome.empty() || peer.empty()) {
      fs::remove_all(root);
      std::fprintf(stderr, "a measured run failed\n");
      return 1;
    }
    const Stats o = stats(ours), w = stats(welcome), b = stats(peer);
    std::printf("%s (load average %.1f before, %.1f after):\n",
                platform == "xcb" ? "X display" : "offscreen", load_before, load_average());
    std::printf("  idle window, workspace on a SQLite file: min %6.1f  median %6.1f wake-ups/s\n",
                o.min, o.median);
    std::printf("  welcome page after its pulses:           min %6.1f  median %6.1f wake-ups/s\n",
                w.min, w.median);
    if (!minimised.empty() && !covered.empty()) {
      const Stats m = stats(minimised), c = stats(covered);
      std::printf("  welcome page, window minimised (goal 0): min %6.1f  median %6.1f wake-ups/s\n",
                  m.min, m.median);
      std::printf("  welcome page, window covered (goal 0):   min %6.1f  median %6.1f wake-ups/s\n",
                  c.min, c.median);
    }
    std::printf("  idle bare Qt window:                     min %6.1f  median %6.1f wake-ups/s\n",
                b.min, b.median);
    std::printf("  workspace minus bare (goal 0):           min %6.1f  median %6.1f wake-ups/s\n",
                o.min - b.min, o.median - b.median);
  }
  fs::remove_all(root);
  return 0;
}
