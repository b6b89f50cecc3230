// The peer for startup_bench: a Qt-only program that shows one 1280×800 window and prints the
// time from the parent's spawn stamp (TAVOLN_BENCH_T0) to its first paint. It links nothing of
// Tavoln, so its start-up cost is Qt's alone. With TAVOLN_BENCH_STAY set it stays open after
// printing (idle_bench counts its wake-ups).
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace {

long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

class BareWindow : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    if (reported_) return;
    reported_ = true;
    QTimer::singleShot(0, [] {
      const char* t0 = std::getenv("TAVOLN_BENCH_T0");
      std::printf("%lld\n", now_ns() - (t0 ? std::atoll(t0) : 0));
      std::fflush(stdout);
      if (!std::getenv("TAVOLN_BENCH_STAY")) QApplication::quit();
    });
  }

 private:
  bool reported_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  BareWindow w;
  w.resize(1280, 800);
  w.show();
  return QApplication::exec();
}
