// The file chooser before an import on a folder of 28 000 files, offscreen and, when DISPLAY is
// set, on that X display (with its window manager, which the caller starts): the time from the
// call that opens it to its first paint, the longest stall of the UI thread (the largest gap
// between the ticks of a 1 ms heartbeat timer) while the chooser opens and reads the folder, and
// while a path into that folder is typed in its name field one key every 20 ms: the program's own
// chooser beside a bare QFileDialog with the same options (Qt's widget dialog, one file to open,
// the same folder and filters) in the same run, the side that goes first alternating. Prints min
// and median of each side, the ratio of the medians and the load average. Run by hand or by
// scripts/bench.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>

#include <fmt/format.h>

#include "bench_support.h"
#include "components/ui/file_dialog.h"

namespace tavoln::ui {
namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 5;
constexpr int kFiles = 28'000;

// The largest gap between heartbeat ticks while it runs, in ms.
class Heartbeat {
 public:
  Heartbeat() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      longest_ = std::max(longest_, static_cast<double>(beat_.nsecsElapsed()) / 1e6);
      beat_.restart();
    });
  }
  void start() {
    longest_ = 0;
    beat_.start();
    timer_.start();
  }
  double stop() {
    longest_ = std::max(longest_, static_cast<double>(beat_.nsecsElapsed()) / 1e6);
    timer_.stop();
    return longest_;
  }

 private:
  QTimer timer_;
  QElapsedTimer beat_;
  double longest_ = 0;
};

void pump_for(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Pumps until `done` holds, checking every ms; false after 60 s.
bool pump_until(const std::function<bool()>& done) {
  QElapsedTimer waited;
  waited.start();
  while (!done()) {
    if (waited.elapsed() > 60000) return false;
    pump_for(1);
  }
  return true;
}

struct Stalls {
  double painted_ms = 0;  // open() to the end of the dialog's first paint
  double open_ms = 0;
  double typed_ms = 0;
};

// Stamps the end of the first paint the dialog (or a child of it) gets.
class FirstPaint : public QObject {
 public:
  explicit FirstPaint(QWidget* dialog) : dialog_(dialog) { qApp->installEventFilter(this); }
  ~FirstPaint() override { qApp->removeEventFilter(this); }
  void start() { clock_.start(); }
  std::optional<double> ms() const { return ms_; }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (ms_ || pending_ || event->type() != QEvent::Paint) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || (w != dialog_ && !dialog_->isAncestorOf(w))) return false;
    pending_ = true;
    // After this turn of the event loop the backing store has been flushed to the window.
    QTimer::singleShot(0, this, [this] { ms_ = static_cast<double>(clock_.nsecsElapsed()) / 1e6; });
    return false;
  }

 private:
  QWidget* dialog_;
  QElapsedTimer clock_;
  bool pending_ = false;
  std::optional<double> ms_;
};

// How the bench sees one dialog: whether its folder is read and shown, how many entries it
// shows, and its name field.
struct Probe {
  std::function<bool()> loaded;
  std::function<int()> shown;
  QLineEdit* name = nullptr;
};

// Opens the dialog, waits for the folder to be read and shown (and a settle time for the
// model's late sorts), then types `typed` one key every 20 ms; the dialog goes afterwards.
Stalls measure(QDialog* dialog, const Probe& probe, const QString& typed) {
  Stalls out;
  Heartbeat beat;
  FirstPaint painted(dialog);
  beat.start();
  painted.start();
  dialog->open();
  if (!pump_until([&] { return painted.ms().has_value(); })) {
    std::fprintf(stderr, "the chooser was not painted in 60 s\n");
    std::exit(1);
  }
  out.painted_ms = *painted.ms();
  if (!pump_until(probe.loaded)) {
    std::fprintf(stderr, "the folder was not read in 60 s\n");
    std::exit(1);
  }
  pump_for(500);
  out.open_ms = beat.stop();
  if (!tavoln::bench::env("TAVOLN_CHOOSER_TRACE").empty()) std::fprintf(stderr, "   typing\n");
  if (probe.shown() < kFiles) {
    std::fprintf(stderr, "the chooser shows %d entries\n", probe.shown());
    std::exit(1);
  }
  QLineEdit* name = probe.name;
  if (!name) {
    std::fprintf(stderr, "no name field\n");
    std::exit(1);
  }
  name->setFocus();
  pump_for(50);
  beat.start();
  for (const QChar c : typed) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(name, &press);
    QApplication::sendEvent(name, &release);
    pump_for(20);
  }
  pump_for(300);
  out.typed_ms = beat.stop();
  if (name->text() != typed) {
    std::fprintf(stderr, "the name field shows %s\n", name->text().toUtf8().constData());
    std::exit(1);
  }
  dialog->close();
  delete dialog;
  QApplication::processEvents();
  return out;
}

Stalls measure_ours(QWidget* parent, const fs::path& folder, const QString& typed) {
  FileChooser* dialog =
      new_file_dialog(parent, FileChooser::Mode::Open, folder, {all_files_filter()});
  // measure() deletes the dialog itself once closed, as it does the bare one.
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  Probe probe;
  probe.shown = [dialog] { return dialog->list_view()->model()->rowCount(); };
  probe.loaded = [dialog, probe] { return !dialog->busy() && probe.shown() >= kFiles; };
  probe.name = dialog->name_field();
  return measure(dialog, probe, typed);
}

Stalls measure_bare(QFileDialog* dialog, const QString& folder, const QString& typed) {
  auto* files = dialog->findChild<QFileSystemModel*>();
  auto loaded = std::make_shared<bool>(false);
  if (files) {
    QObject::connect(files, &QFileSystemModel::directoryLoaded, dialog,
                     [loaded, folder](const QString& dir) {
                       if (dir == folder) *loaded = true;
                     });
  }
  Probe probe;
  probe.loaded = [loaded] { return *loaded; };
  probe.shown = [files, folder] { return files ? files->rowCount(files->index(folder)) : 0; };
  probe.name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  return measure(dialog, probe, typed);
}

QFileDialog* bare_dialog(QWidget* parent, const QString& folder) {
  auto* dialog = new QFileDialog(parent);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setDirectory(folder);
  dialog->setNameFilters({all_files_filter()});
  return dialog;
}

void line(const char* what, const std::vector<double>& ours, const std::vector<double>& bare) {
  const double o = bench::median(ours), b = bench::median(bare);
  std::printf(
      "  %-34s ours min %7.1f median %7.1f ms   bare QFileDialog min %7.1f median %7.1f ms   "
      "ratio %.2f\n",
      what, *std::min_element(ours.begin(), ours.end()), o,
      *std::min_element(bare.begin(), bare.end()), b, b > 0 ? o / b : 0.0);
}

}  // namespace
}  // namespace tavoln::ui

// With TAVOLN_CHOOSER_TRACE set, prints every event delivery over 20 ms (receiver, event type).
class TracingApp : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    if (!trace_) return QApplication::notify(receiver, event);
    QElapsedTimer t;
    t.start();
    const int type = event->type();
    const QByteArray name = receiver->metaObject()->className();
    const QByteArray object = receiver->objectName().toUtf8();
    ++depth_;
    const bool done = QApplication::notify(receiver, event);
    --depth_;
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    if (ms > 20)
      std::fprintf(stderr, "%*s%.1f ms: %s '%s' event %d\n", depth_ * 2, "", ms, name.constData(),
                   object.constData(), type);
    return done;
  }

 private:
  bool trace_ = !tavoln::bench::env("TAVOLN_CHOOSER_TRACE").empty();
  int depth_ = 0;
};

int main(int argc, char** argv) {
  using namespace tavoln::ui;
  // The X run is this program again, started once the offscreen one is done.
  const bool on_x = tavoln::bench::env("TAVOLN_CHOOSER_ON_X") == "1";
  if (!on_x) qputenv("QT_QPA_PLATFORM", "offscreen");
  else qputenv("QT_QPA_PLATFORM", "xcb");
  TracingApp app(argc, argv);
  QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
  const fs::path root =
      fs::temp_directory_path() / fmt::format("tavoln-chooser-bench-{}", getpid());
  const fs::path folder = root / "pasta";
  fs::create_directories(folder);
  for (int i = 0; i < kFiles; ++i) {
    std::ofstream(folder / fmt::format("arquivo_{:05}.csv", i)) << "a,b\n";
  }
  const QString dir = QString::fromStdString(folder.string());
  const QString typed = dir + QStringLiteral("/arquivo_1234");
  QWidget window;
  window.resize(1200, 800);
  window.show();
  std::vector<double> ours_painted, ours_open, ours_typed, bare_painted, bare_open, bare_typed;
  const bool tracing = !tavoln::bench::env("TAVOLN_CHOOSER_TRACE").empty();
  for (int i = 0; i < kRuns; ++i) {
    if (tracing) std::fprintf(stderr, "-- run %d, %s first\n", i, i % 2 == 0 ? "ours" : "bare");
    auto ours = [&] {
      const Stalls s = measure_ours(&window, folder, typed);
      ours_painted.push_back(s.painted_ms);
      ours_open.push_back(s.open_ms);
      ours_typed.push_back(s.typed_ms);
    };
    auto bare = [&] {
      const Stalls s = measure_bare(bare_dialog(&window, dir), dir, typed);
      bare_painted.push_back(s.painted_ms);
      bare_open.push_back(s.open_ms);
      bare_typed.push_back(s.typed_ms);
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
  std::printf("file chooser on a folder of %d files, %s (%d runs, load %.1f)\n", kFiles,
              on_x ? "X display" : "offscreen", kRuns, load[0]);
  line("open() to its first paint", ours_painted, bare_painted);
  line("longest stall: open, read the folder", ours_open, bare_open);
  line("longest stall: type a path into it", ours_typed, bare_typed);
  std::fflush(stdout);
  std::error_code gone;
  fs::remove_all(root, gone);
  if (!on_x && !tavoln::bench::env("DISPLAY").empty()) {
    const std::string self = fs::canonical("/proc/self/exe").string();
    return std::system(("TAVOLN_CHOOSER_ON_X=1 '" + self + "'").c_str()) == 0 ? 0 : 1;
  }
  return 0;
}
