// Waiting for another process: returns when it ends, at the limit, or at once when there
// is no such process.
#include "platform/process_wait.h"

#include <sys/wait.h>
#include <unistd.h>

#include <future>

#include <gtest/gtest.h>

namespace tavoln::platform {
namespace {
using namespace std::chrono;

// A child that lives until `*release` is closed; no timing in it.
pid_t start_blocked(int* release) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[1]);
    char c;
    while (read(fds[0], &c, 1) > 0) {
    }
    _exit(0);
  }
  close(fds[0]);
  *release = fds[1];
  return pid;
}

bool still_running(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

TEST(ProcessWait, ReturnsWhenTheProcessEnds) {
  int release = -1;
  pid_t pid = start_blocked(&release);
  ASSERT_GT(pid, 0);
  auto waited = std::async(std::launch::async, [pid] {
    return wait_for_process_exit(static_cast<std::uint32_t>(pid), hours(1));
  });
  // Nothing to report while the child lives...
  EXPECT_EQ(waited.wait_for(milliseconds(100)), std::future_status::timeout);
  EXPECT_TRUE(still_running(pid));
  // ...and its end is reported long before the limit.
  close(release);
  EXPECT_TRUE(waited.get());
  waitpid(pid, nullptr, 0);
}

TEST(ProcessWait, StopsAtTheLimit) {
  int release = -1;
  pid_t pid = start_blocked(&release);
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(wait_for_process_exit(static_cast<std::uint32_t>(pid), milliseconds(200)));
  EXPECT_TRUE(still_running(pid));
  close(release);
  waitpid(pid, nullptr, 0);
}

// A limit no test run outlasts: returning at all shows there was no wait.
TEST(ProcessWait, NoSuchProcessMeansNoWait) {
  int release = -1;
  pid_t pid = start_blocked(&release);
  ASSERT_GT(pid, 0);
  close(release);
  waitpid(pid, nullptr, 0);  // gone and reaped
  EXPECT_FALSE(wait_for_process_exit(static_cast<std::uint32_t>(pid), hours(1)));
  EXPECT_FALSE(wait_for_process_exit(0, hours(1)));
  EXPECT_FALSE(wait_for_process_exit(4294967295u, hours(1)));
}

}  // namespace
}  // namespace tavoln::platform
