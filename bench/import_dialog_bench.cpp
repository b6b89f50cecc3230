// The import dialog opening on a real CSV file, as after the file was picked: the dialog built
// in the workspace's modal frame over a SQLite database, its analysis and table listing run, the
// preview drawn; the longest gap between the ticks of a 5 ms heartbeat timer on the UI thread
// from the dialog's construction until it shows the preview and settled (in wall time, and in
// the UI thread's CPU time between two ticks, which the machine's load does not lengthen), and the
// time to that painted preview. Beside it, in the same run, a bare Qt window showing the same
// sample rows in a QTableWidget in a plain frame over the same window, with the same heartbeat.
// Offscreen, then on the X display in DISPLAY when it is set (with its window manager, which the
// caller starts). Five runs of each side (TAVOLN_IMPORT_DIALOG_RUNS), the side that goes first
// alternating; min and median, the ratio of the medians and the load average.
// TAVOLN_IMPORT_DIALOG_TRACE=1 prints every event delivery over 4 ms of the UI thread's CPU time
// (receiver, event type).
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "app/shell/globals.h"
#include "bench_support.h"
#include "components/ui/modal.h"
#include "db/sqlite/connection.h"
#include "platform/background.h"
#include "screens/import_dialog/import_dialog.h"

namespace tavoln::ui {
namespace {

namespace fs = std::filesystem;

// TAVOLN_IMPORT_DIALOG_RUNS=n changes it (1 under a profiler).
int runs() {
  const std::string n = bench::env("TAVOLN_IMPORT_DIALOG_RUNS");
  return n.empty() ? 5 : std::max(1, std::atoi(n.c_str()));
}
constexpr int kColumns = 14;
constexpr int kRows = 2000;
constexpr int kSettleMs = 400;

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The largest gap between the ticks of a 5 ms heartbeat while it runs, past the 5 ms, in wall
// time and in the UI thread's own CPU time (which the other loads of a shared machine leave
// alone), in ms.
class Heartbeat {
 public:
  Heartbeat() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
  }
  void start() {
    longest_ = longest_cpu_ = 0;
    beat_.start();
    cpu_ = thread_cpu_ms();
    timer_.start();
  }
  void stop() {
    tick();
    timer_.stop();
  }
  double longest() const { return longest_; }
  double longest_cpu() const { return longest_cpu_; }

 private:
  void tick() {
    const double cpu = thread_cpu_ms();
    longest_ = std::max(longest_, static_cast<double>(beat_.nsecsElapsed()) / 1e6 - 5);
    longest_cpu_ = std::max(longest_cpu_, cpu - cpu_);
    beat_.restart();
    cpu_ = cpu;
  }
  QTimer timer_;
  QElapsedTimer beat_;
  double cpu_ = 0;
  double longest_ = 0, longest_cpu_ = 0;
};

void pump_for(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool pump_until(const std::function<bool()>& done) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    if (waited.elapsed() > 60000) return false;
    pump_for(1);
  }
  return true;
}

// The end of the first paint a widget named `name` (or a child of it) gets once armed.
class PaintOf : public QObject {
 public:
  explicit PaintOf(QString name) : name_(std::move(name)) { qApp->installEventFilter(this); }
  ~PaintOf() override { qApp->removeEventFilter(this); }
  void start() { clock_.start(); }
  std::optional<double> ms() const { return ms_; }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (ms_ || pending_ || event->type() != QEvent::Paint) return false;
    for (QObject* o = watched; o; o = o->parent()) {
      if (o->objectName() != name_) continue;
      pending_ = true;
      QTimer::singleShot(0, this,
                         [this] { ms_ = static_cast<double>(clock_.nsecsElapsed()) / 1e6; });
      break;
    }
    return false;
  }

 private:
  QString name_;
  QElapsedTimer clock_;
  bool pending_ = false;
  std::optional<double> ms_;
};

struct Run {
  double gap_ms = 0;
  double cpu_gap_ms = 0;
  double shown_ms = 0;
};

std::string write_csv(const fs::path& path) {
  std::ofstream out(path, std::ios::binary);
  for (int c = 0; c < kColumns; ++c) out << (c ? "," : "") << "coluna_" << c;
  out << "\n";
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      out << (c ? "," : "");
      if (c % 3 == 0) out << r * (c + 1);
      else if (c % 3 == 1) out << "\"Silva, Maria " << r << "\"";
      else out << r << "." << c << "5";
    }
    out << "\n";
  }
  return path.string();
}

Run measure_ours(QWidget* window, const std::string& csv, const db::Connection& connection) {
  Run out;
  Heartbeat beat;
  PaintOf painted(QStringLiteral("import-preview"));
  beat.start();
  painted.start();
  // What the workspace does once the chooser answered.
  const double built = thread_cpu_ms();
  auto* dialog = new ImportDialog(ImportDialogOpen{csv, std::nullopt, {}, connection});
  QPointer<ImportDialog> guard(dialog);
  auto* frame = new ModalFrame(window, dialog->modal_width(), dialog, [] {});
  QObject::connect(dialog, &DataDialogPanel::modal_size_changed, frame, [frame, guard] {
    if (!guard) return;
    frame->set_panel_width(guard->modal_width());
    frame->place_now();
  });
  frame->open();
  dialog->take_focus();
  if (!bench::env("TAVOLN_IMPORT_DIALOG_TRACE").empty())
    std::fprintf(stderr, "%.1f ms: the dialog built and its frame opened\n",
                 thread_cpu_ms() - built);
  if (!pump_until([&] { return painted.ms().has_value() && !dialog->model().tables().empty(); })) {
    std::fprintf(stderr, "the preview was not shown in 60 s\n");
    std::exit(1);
  }
  out.shown_ms = *painted.ms();
  pump_for(kSettleMs);
  beat.stop();
  out.gap_ms = beat.longest();
  out.cpu_gap_ms = beat.longest_cpu();
  delete frame;
  platform::wait_for_background();
  QApplication::processEvents();
  return out;
}

// The same sample rows in a QTableWidget in a plain frame, read on the UI thread.
Run measure_bare(QWidget* window, const std::string& csv) {
  Run out;
  Heartbeat beat;
  PaintOf painted(QStringLiteral("bare-preview"));
  beat.start();
  painted.start();
  auto* frame = new QWidget(window);
  frame->setGeometry(window->rect().adjusted(200, 100, -200, -100));
  frame->setAutoFillBackground(true);
  auto* col = new QVBoxLayout(frame);
  col->addWidget(new QLabel(QStringLiteral("Importar \"%1\"")
                                .arg(QString::fromStdString(fs::path(csv).filename().string()))));
  auto* table = new QTableWidget(6, kColumns);
  table->setObjectName(QStringLiteral("bare-preview"));
  std::ifstream in(csv, std::ios::binary);
  std::string line;
  std::getline(in, line);
  QStringList header = QString::fromStdString(line).split(QLatin1Char(','));
  table->setHorizontalHeaderLabels(header);
  for (int r = 0; r < 6 && std::getline(in, line); ++r) {
    const QStringList cells = QString::fromStdString(line).split(QLatin1Char(','));
    for (int c = 0; c < std::min<int>(kColumns, static_cast<int>(cells.size())); ++c)
      table->setItem(r, c, new QTableWidgetItem(cells[c]));
  }
  col->addWidget(table);
  frame->show();
  frame->raise();
  if (!pump_until([&] { return painted.ms().has_value(); })) {
    std::fprintf(stderr, "the bare table was not shown in 60 s\n");
    std::exit(1);
  }
  out.shown_ms = *painted.ms();
  pump_for(kSettleMs);
  beat.stop();
  out.gap_ms = beat.longest();
  out.cpu_gap_ms = beat.longest_cpu();
  delete frame;
  QApplication::processEvents();
  return out;
}

void line(const char* what, const std::vector<double>& ours, const std::vector<double>& bare) {
  const double o = bench::median(ours), b = bench::median(bare);
  std::printf(
      "  %-40s ours min %7.1f median %7.1f ms   bare Qt min %7.1f median %7.1f ms   "
      "ratio %.2f\n",
      what, *std::min_element(ours.begin(), ours.end()), o,
      *std::min_element(bare.begin(), bare.end()), b, b > 0 ? o / b : 0.0);
}

}  // namespace
}  // namespace tavoln::ui

// With TAVOLN_IMPORT_DIALOG_TRACE set, prints every event delivery over 4 ms of CPU time.
class TracingApp : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (!trace_) return QApplication::notify(receiver, event);
    const double t = tavoln::ui::thread_cpu_ms();
    const int type = event->type();
    const QByteArray name = receiver->metaObject()->className();
    const QByteArray object = receiver->objectName().toUtf8();
    ++depth_;
    const bool done = QApplication::notify(receiver, event);
    --depth_;
    const double ms = tavoln::ui::thread_cpu_ms() - t;
    if (ms > 4)
      std::fprintf(stderr, "%*s%.1f ms: %s '%s' event %d\n", depth_ * 2, "", ms, name.constData(),
                   object.constData(), type);
    return done;
  }

 private:
  bool trace_ = !tavoln::bench::env("TAVOLN_IMPORT_DIALOG_TRACE").empty();
  int depth_ = 0;
};

int main(int argc, char** argv) {
  using namespace tavoln;
  namespace fs = std::filesystem;
  // The X run is this program again, started once the offscreen one is done.
  const bool on_x = bench::env("TAVOLN_IMPORT_DIALOG_ON_X") == "1";
  qputenv("QT_QPA_PLATFORM", on_x ? "xcb" : "offscreen");
  const fs::path root =
      fs::temp_directory_path() / fmt::format("tavoln-import-dialog-bench-{}", getpid());
  fs::create_directories(root / "dados");
  if (bench::env("TAVOLN_DATA_DIR").empty())
    ::setenv("TAVOLN_DATA_DIR", (root / "dados").c_str(), 1);
  TracingApp app(argc, argv);
  int status = 0;
  {
    auto globals = std::make_unique<ui::AppGlobals>();
    const std::string csv = ui::write_csv(root / "clientes_2026.csv");
    auto connection = db::open_sqlite_file(root / "loja.db", true, false);
    if (!connection) {
      std::fprintf(stderr, "%s\n", connection.error().c_str());
      return 1;
    }
    db::Connection shared = *connection;
    bench::run_or_exit(shared, "CREATE TABLE pedidos (id INTEGER PRIMARY KEY, total REAL)");
    QWidget window;
    window.resize(1400, 900);
    window.show();
    ui::pump_for(300);
    std::vector<double> ours_gap, ours_cpu, ours_shown, bare_gap, bare_cpu, bare_shown;
    for (int i = 0; i < ui::runs(); ++i) {
      const auto ours = [&] {
        const ui::Run r = ui::measure_ours(&window, csv, *connection);
        ours_gap.push_back(r.gap_ms);
        ours_cpu.push_back(r.cpu_gap_ms);
        ours_shown.push_back(r.shown_ms);
      };
      const auto bare = [&] {
        const ui::Run r = ui::measure_bare(&window, csv);
        bare_gap.push_back(r.gap_ms);
        bare_cpu.push_back(r.cpu_gap_ms);
        bare_shown.push_back(r.shown_ms);
      };
      if (i % 2 == 0) {
        ours();
        bare();
      } else {
        bare();
        ours();
      }
    }
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) < 0) load[0] = -1;
    std::printf("import dialog on a CSV file of %d rows x %d columns, %s (%d runs, load %.1f)\n",
                ui::kRows, ui::kColumns, on_x ? "X display" : "offscreen", ui::runs(), load[0]);
    ui::line("longest gap past a 5 ms tick (goal 16)", ours_gap, bare_gap);
    ui::line("UI thread CPU between two ticks", ours_cpu, bare_cpu);
    ui::line("open to the painted preview", ours_shown, bare_shown);
    std::fflush(stdout);
  }
  std::error_code gone;
  fs::remove_all(root, gone);
  if (!on_x && !bench::env("DISPLAY").empty()) {
    const std::string self = fs::canonical("/proc/self/exe").string();
    status = std::system(("TAVOLN_IMPORT_DIALOG_ON_X=1 '" + self + "'").c_str()) == 0 ? 0 : 1;
  }
  return status;
}
