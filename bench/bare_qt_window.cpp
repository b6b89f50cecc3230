// The peer for startup_bench: a Qt-only program that shows one 1280×800 window and prints the
// time from the parent's spawn stamp (TAVOLN_BENCH_T0) to its first paint and the longest gap
// between turns of its event loop in the second after, as startup_bench's child does. It links
// nothing of Tavoln, so its start-up cost is Qt's alone. With TAVOLN_BENCH_STAY set it stays
// open after printing (idle_bench counts its wake-ups).
#include <time.h>

#include <algorithm>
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
    QTimer::singleShot(0, this, [this] {
      const char* t0 = std::getenv("TAVOLN_BENCH_T0");
      painted_ = now_ns() - (t0 ? std::atoll(t0) : 0);
      last_ = now_ns();
      end_ = last_ + 1'000'000'000LL;
      connect(&probe_, &QTimer::timeout, this, [this] { probe(); });
      probe_.start(0);
    });
  }

 private:
  void probe() {
    const long long t = now_ns();
    longest_ = std::max(longest_, t - last_);
    last_ = t;
    if (t < end_) return;
    probe_.stop();
    std::printf("%lld %lld\n", painted_, longest_);
    std::fflush(stdout);
    if (!std::getenv("TAVOLN_BENCH_STAY")) QApplication::quit();
  }

  bool reported_ = false;
  QTimer probe_;
  long long painted_ = 0, last_ = 0, end_ = 0, longest_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  BareWindow w;
  w.resize(1280, 800);
  w.show();
  return QApplication::exec();
}
