// Background jobs hand their result to the UI thread only while the view lives.
#include "components/ui/jobs.h"
#include "support/labels.h"
#include "support/wait.h"

#include <atomic>
#include <thread>

#include <QApplication>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

namespace tavoln::ui {
namespace {

TAVOLN_TEST_LABELS(RunJob, threads);

TEST(RunJob, WorkRunsInTheBackgroundAndResultOnTheUiThread) {
  QWidget view;
  QThread* ui_thread = QThread::currentThread();
  // Atomic because the background thread writes it while the test's thread reads it; apply_thread
  // and got are plain, being written on the thread that reads them.
  std::atomic<QThread*> work_thread{nullptr};
  QThread* apply_thread = nullptr;
  std::string got;
  run_job(
      &view,
      [&] {
        work_thread = QThread::currentThread();
        return std::string("pronto");
      },
      [&](std::string r) {
        apply_thread = QThread::currentThread();
        got = std::move(r);
      });
  // Waiting this way keeps events running, which the result needs to reach this thread; a blocking
  // wait would hold it up.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !got.empty(); }, 5000));
  EXPECT_EQ(got, "pronto");
  EXPECT_NE(work_thread.load(), ui_thread);
  EXPECT_EQ(apply_thread, ui_thread);
}

TEST(RunJob, ResultOfAClosedViewIsDropped) {
  auto* view = new QWidget;
  // The work spins until release is set, which happens after the view is deleted, so its result is
  // certain to come too late.
  std::atomic<bool> release{false}, finished{false};
  bool applied = false;
  run_job(
      view,
      [&] {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        finished = true;
        return 1;
      },
      [&](int) { applied = true; });
  delete view;
  release = true;
  TAVOLN_WAIT_UNTIL_MS(finished.load(), 5000);
  // finished is set before the work returns, so a result delivered by mistake gets a little time
  // to show.
  QTest::qWait(50);
  QApplication::processEvents();
  EXPECT_FALSE(applied);
}

TEST(RunJob, MoveOnlyResultsArrive) {
  QWidget view;
  // unique_ptr cannot be copied, so this compiles only if the result is moved all the way.
  std::unique_ptr<int> got;
  run_job(
      &view, [] { return std::make_unique<int>(42); },
      [&](std::unique_ptr<int> r) { got = std::move(r); });
  TAVOLN_WAIT_UNTIL_MS(got != nullptr, 5000);
  EXPECT_EQ(*got, 42);
}

}  // namespace
}  // namespace tavoln::ui
