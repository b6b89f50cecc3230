// Settings and first-run timing (not a test), offscreen: the settings dialog's first paint
// beside a new main window's (the dialog opened once its window was idle, as a user opens it;
// the idle time the window spent building it printed apart and counted in a second ratio), one
// filter keystroke in the key-binding tab until the list is painted again, and the welcome page
// left open once its entrance is over (the process's CPU over 10 s, paints while hidden). Min and
// median of 3 runs each; each idle run is a child process of its own ("--idle-child") so that
// nothing else runs in the process measured.
// "--runs N" takes N runs of each (to profile one part), "--no-idle" leaves out the welcome page.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QScrollArea>
#include <QTimer>
#include <QWindow>

#include "app/shell/first_run.h"
#include "app/shell/globals.h"
#include "app/startup.h"
#include "app/window/main_window.h"
#include "app/window/root_view.h"
#include "components/text_field/text_field.h"
#include "components/text_input/text_input_view.h"
#include "components/ui/modal.h"
#include "platform/background.h"
#include "screens/onboarding/onboarding_motion.h"
#include "screens/settings/settings_dialog.h"
#include "store/connections.h"
#include "store/history.h"

namespace fs = std::filesystem;
using namespace tavoln;
using namespace tavoln::ui;

namespace {

int kRuns = 3;

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Paint events anywhere in the application: the time of the last one delivered to a widget
// `wanted` accepts, and how many there were in all.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(std::function<bool(QWidget*)> wanted) : wanted_(std::move(wanted)) {
    clock_.start();
    qApp->installEventFilter(this);
  }
  ~PaintWatch() override { qApp->removeEventFilter(this); }

  // Runs the event loop until a wanted paint after `since_ns` (clock of this watch), at most
  // 10 s; the time of that paint, or -1.
  qint64 wait_paint_after(qint64 since_ns) {
    while (last_ns_ <= since_ns && clock_.nsecsElapsed() - since_ns < 10'000'000'000LL)
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    return last_ns_ > since_ns ? last_ns_ : -1;
  }
  qint64 now() const { return clock_.nsecsElapsed(); }
  int count = 0;

  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && o->isWidgetType()) {
      ++count;
      if (wanted_(static_cast<QWidget*>(o))) last_ns_ = clock_.nsecsElapsed();
    }
    return false;
  }

 private:
  std::function<bool(QWidget*)> wanted_;
  QElapsedTimer clock_;
  qint64 last_ns_ = -1;
};

// The event loop run for `ms`.
void wait_ms(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool wait_exposed(QWidget* w) {
  QElapsedTimer t;
  t.start();
  while (!(w->windowHandle() && w->windowHandle()->isExposed()) && t.elapsed() < 10000)
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  return w->windowHandle() && w->windowHandle()->isExposed();
}

// A key pressed and released on `w`, as a keyboard delivers it.
void key_click(QWidget* w, Qt::Key key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &release);
}

void settle(int ms = 0) {
  if (ms) wait_ms(ms);
  for (int i = 0; i < 4; ++i) {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Runs the event loop until `done`, at most 10 s.
bool wait_until(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 1);
  return done();
}

// Runs the event loop until `done`, at most 10 s: the milliseconds it spent working (a turn
// that found nothing to do costs a few microseconds and is not counted), or -1.
double busy_ms_until(const std::function<bool()>& done) {
  QElapsedTimer all;
  all.start();
  qint64 busy = 0;
  while (!done() && all.elapsed() < 10000) {
    QElapsedTimer turn;
    turn.start();
    QApplication::processEvents(QEventLoop::AllEvents, 1);
    if (const qint64 ns = turn.nsecsElapsed(); ns > 50'000) busy += ns;
  }
  return done() ? double(busy) / 1e6 : -1;
}

struct Stats {
  double min = 0, median = 0;
};
Stats stats(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2]};
}

MainWindow* first_window() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* m = qobject_cast<MainWindow*>(w); m && m->isVisible()) return m;
  }
  return nullptr;
}

// One welcome page left open: prints "<cpu percent of one core> <paints while hidden>".
int idle_child(int argc, char** argv) {
  QApplication app(argc, argv);
  auto globals = std::make_unique<AppGlobals>();
  globals->actions.install_on_application();
  startup({std::nullopt, nullptr});
  MainWindow* window = first_window();
  if (!window || !wait_exposed(window) ||
      window->root_view()->screen_kind() != UiScreen::Onboarding) {
    std::fprintf(stderr, "the first window did not open on the welcome page\n");
    return 1;
  }
  // Measured once the entrance and the rings' pulses are over: only the sparkles twinkle.
  settle(int(motion::kStageSettleSeconds * 1000) + 500);
  QElapsedTimer wall;
  const double cpu0 = cpu_seconds();
  wall.start();
  wait_ms(10000);
  const double cpu = cpu_seconds() - cpu0;
  const double secs = double(wall.nsecsElapsed()) / 1e9;

  window->hide();
  settle();
  int paints = 0;
  {
    PaintWatch watch([](QWidget*) { return false; });
    wait_ms(2000);
    paints = watch.count;
  }
  std::printf("%f %d\n", 100.0 * cpu / secs, paints);
  std::fflush(stdout);
  delete window;
  settle();
  platform::wait_for_background();
  wait_for_history_jobs();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const fs::path root =
      fs::temp_directory_path() / ("tavoln-settings-bench-" + std::to_string(getpid()));
  fs::remove_all(root);
  const fs::path empty = root / "vazio", returning = root / "dados";
  fs::create_directories(empty);
  fs::create_directories(returning);
  fs::create_directories(root / "xdg");
  // The portable copy's menu entry the settings dialog looks for stays in a folder of ours.
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString((root / "xdg").string()));

  if (argc > 1 && std::string(argv[1]) == "--idle-child") {
    qputenv("TAVOLN_DATA_DIR", QByteArray::fromStdString(std::string(argv[2])));
    const int rc = idle_child(1, argv);
    fs::remove_all(root);
    return rc;
  }

  {
    // Someone who has used the program before: home, not the welcome page.
    ConnectionStore store;
    store.collapsed.push_back(kOnboardingDoneFlag);
    std::ofstream(returning / "connections.json", std::ios::binary) << *write_store_json(store);
  }
  qputenv("TAVOLN_DATA_DIR", QByteArray::fromStdString(returning.string()));

  bool idle = true;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--runs" && i + 1 < argc) kRuns = std::max(1, std::atoi(argv[++i]));
    else if (std::string(argv[i]) == "--no-idle") idle = false;
  }
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  auto globals = std::make_unique<AppGlobals>();
  globals->actions.install_on_application();
  startup({std::nullopt, nullptr});
  MainWindow* window = first_window();
  if (!window || !wait_exposed(window)) {
    std::fprintf(stderr, "no main window\n");
    return 1;
  }
  settle(300);

  // 1. A new main window, from the open call to its first paint, and then the idle time it
  // takes to build its settings dialog; then the settings dialog in the first window, from
  // the open call to the dialog's first paint, each time opened after the window was idle.
  std::vector<double> window_ms, build_ms, dialog_ms, key_ms;
  for (int i = 0; i < kRuns; ++i) {
    MainWindow* opened = nullptr;
    PaintWatch watch([&](QWidget* w) {
      return qobject_cast<MainWindow*>(w) && w != window && (!opened || w == opened);
    });
    const qint64 t0 = watch.now();
    opened = open_main_window(std::nullopt);
    const qint64 t1 = watch.wait_paint_after(t0);
    if (t1 >= 0) window_ms.push_back(double(t1 - t0) / 1e6);
    // Once the window's own opening is over, the time the event loop works until the kept
    // dialog is ready: the idle work it costs, with whatever else ran meanwhile.
    if (t1 >= 0) {
      wait_ms(50);
      const double busy =
          busy_ms_until([&] { return opened->root_view()->settings_dialog_ready(); });
      if (busy >= 0) build_ms.push_back(busy);
    }
    delete opened;
    settle(100);
  }
  window->activateWindow();
  settle(100);
  for (int i = 0; i < kRuns; ++i) {
    // As a user opens it: the window has been idle, its dialog is ready.
    if (!wait_until([&] { return window->root_view()->settings_dialog_ready(); })) {
      std::fprintf(stderr, "the settings dialog was not made ready\n");
      return 1;
    }
    settle(100);
    PaintWatch watch([](QWidget* w) {
      for (QWidget* p = w; p; p = p->parentWidget())
        if (qobject_cast<SettingsDialog*>(p)) return true;
      return false;
    });
    const qint64 t0 = watch.now();
    window->open_settings();
    const qint64 t1 = watch.wait_paint_after(t0);
    if (t1 >= 0) dialog_ms.push_back(double(t1 - t0) / 1e6);
    settle(100);
    if (i + 1 < kRuns) {
      window->root_view()->close_settings_dialog();
      settle(100);
    }
  }

  // 2. One letter typed into the key-binding tab's search, until the list is painted again.
  // "c" (as in "consulta") leaves 27 of the 41 commands. (Every command holds an "e": a list
  // that stays the same needs no paint.)
  SettingsDialog* dialog =
      window->root_view()->settings_dialog()
          ? qobject_cast<SettingsDialog*>(window->root_view()->settings_dialog()->content())
          : nullptr;
  if (dialog) {
    dialog->model().set_tab(SettingsTab::Shortcuts);
    settle(100);
    QWidget* field = dialog->search_field()->view();
    for (int i = 0; i < kRuns; ++i) {
      PaintWatch watch([&](QWidget* w) {
        QWidget* body = dialog->body();
        return w == body || body->isAncestorOf(w);
      });
      const qint64 t0 = watch.now();
      key_click(field, Qt::Key_C, QStringLiteral("c"));
      const qint64 t1 = watch.wait_paint_after(t0);
      if (t1 >= 0) key_ms.push_back(double(t1 - t0) / 1e6);
      settle(100);
      key_click(field, Qt::Key_Backspace, QString());
      settle(100);
    }
  }
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<MainWindow*>(w)) delete w;
  }
  settle();
  platform::wait_for_background();
  wait_for_history_jobs();

  // 3. The welcome page left open, each run in a fresh process over an empty data folder.
  std::vector<double> cpu_pct, hidden_paints;
  for (int i = 0; idle && i < kRuns; ++i) {
    fs::remove_all(empty);
    fs::create_directories(empty);
    QProcess child;
    child.start(QString::fromLocal8Bit(argv[0]),
                {QStringLiteral("--idle-child"), QString::fromStdString(empty.string())});
    if (!child.waitForFinished(60000) || child.exitCode() != 0) {
      std::fprintf(stderr, "an idle run failed: %s\n", child.readAllStandardError().constData());
      continue;
    }
    const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
    if (parts.size() != 2) continue;
    cpu_pct.push_back(parts[0].toDouble());
    hidden_paints.push_back(parts[1].toDouble());
  }
  fs::remove_all(root);

  if (window_ms.empty() || build_ms.empty() || dialog_ms.empty() || key_ms.empty() ||
      (idle && cpu_pct.empty())) {
    std::fprintf(stderr, "a measured run failed\n");
    return 1;
  }
  const Stats w = stats(window_ms), b = stats(build_ms), d = stats(dialog_ms), k = stats(key_ms),
              c = stats(cpu_pct), h = stats(hidden_paints);
  std::printf("new main window, open call to first paint:         min %7.2f ms  median %7.2f ms\n",
              w.min, w.median);
  std::printf(
      "  then its settings dialog built in idle time:       min %7.2f ms  median %7.2f ms\n", b.min,
      b.median);
  std::printf("settings dialog, open call to first paint:         min %7.2f ms  median %7.2f ms\n",
              d.min, d.median);
  std::printf("ratio settings dialog / main window:               min %7.2f     median %7.2f\n",
              d.min / w.min, d.median / w.median);
  std::printf("  with its pre-build counted (goal <= 0.2):          min %7.2f     median %7.2f\n",
              (d.min + b.min) / w.min, (d.median + b.median) / w.median);
  std::printf(
      "key-binding filter, one letter to painted list:    min %7.2f ms  median %7.2f ms"
      "  (goal <= 16 ms)\n",
      k.min, k.median);
  if (!idle) return 0;
  std::printf(
      "welcome page open 10 s, process CPU of one core:   min %7.2f %%   median %7.2f %%"
      "   (goal <= 2 %%)\n",
      c.min, c.median);
  std::printf(
      "welcome page hidden 2 s, paint events:             min %7.0f     median %7.0f"
      "     (goal 0)\n",
      h.min, h.median);
  return 0;
}
