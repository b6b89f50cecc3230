// Idle wake-ups (not a test): the real program left alone with a workspace open on a SQLite
// file, beside the bare Qt window (bare_qt_window) left alone too, both offscreen. A wake-up is
// a context switch of any of the process's threads, read from /proc after the window settled.
// Three runs of each; min and median.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QProcess>

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 3;
constexpr auto kSettle = std::chrono::seconds(4);
constexpr auto kSample = std::chrono::seconds(10);

// Context switches of every thread of `pid` so far.
long long context_switches(qint64 pid) {
  long long total = 0;
  std::error_code ec;
  for (const auto& task :
       fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.find("ctxt_switches:") != std::string::npos)
        total += std::atoll(line.substr(line.find(':') + 1).c_str());
    }
  }
  return total;
}

// Wake-ups per second of `program` once it has settled; -1 when it did not stay up.
double idle_wakeups(const QString& program, const QStringList& args,
                    const QProcessEnvironment& env) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(program, args);
  if (!p.waitForStarted(10000)) return -1;
  std::this_thread::sleep_for(kSettle);
  const long long before = context_switches(p.processId());
  std::this_thread::sleep_for(kSample);
  const long long after = context_switches(p.processId());
  const bool alive = p.state() == QProcess::Running;
  p.kill();
  p.waitForFinished(10000);
  if (!alive) return -1;
  return double(after - before) / std::chrono::duration<double>(kSample).count();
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
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("TAVOLN_DATA_DIR", QString::fromStdString((root / "dados").string()));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString((root / "run").string()));
  env.insert("TAVOLN_BENCH_STAY", "1");

  std::vector<double> ours, peer;
  for (int i = 0; i < kRuns; ++i) {
    const double a = idle_wakeups(tavoln, {QString::fromStdString(database.string())}, env);
    if (a >= 0) ours.push_back(a);
    const double b = idle_wakeups(bare, {}, env);
    if (b >= 0) peer.push_back(b);
  }
  fs::remove_all(root);
  if (ours.empty() || peer.empty()) {
    std::fprintf(stderr, "a measured run failed\n");
    return 1;
  }
  const Stats o = stats(ours), b = stats(peer);
  std::printf("idle window, workspace on a SQLite file: min %6.1f  median %6.1f wake-ups/s\n",
              o.min, o.median);
  std::printf("idle bare Qt window:                     min %6.1f  median %6.1f wake-ups/s\n",
              b.min, b.median);
  std::printf("difference (goal 0):                     min %6.1f  median %6.1f wake-ups/s\n",
              o.min - b.min, o.median - b.median);
  return 0;
}
