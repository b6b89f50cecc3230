// Waiting for another process: returns when it ends, at the limit, or at once when there
// is no such process.
#include "platform/process_wait.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tavoln::platform {
namespace {
using namespace std::chrono;

pid_t start_sleep(const char* seconds) {
  pid_t pid = fork();
  if (pid == 0) {
    execlp("sleep", "sleep", seconds, static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

TEST(ProcessWait, ReturnsWhenTheProcessEnds) {
  pid_t pid = start_sleep("0.3");
  auto start = steady_clock::now();
  EXPECT_TRUE(wait_for_process_exit(static_cast<std::uint32_t>(pid), milliseconds(20000)));
  auto took = steady_clock::now() - start;
  EXPECT_GE(took, milliseconds(200));
  EXPECT_LT(took, milliseconds(5000));
  waitpid(pid, nullptr, 0);
}

TEST(ProcessWait, StopsAtTheLimit) {
  pid_t pid = start_sleep("10");
  auto start = steady_clock::now();
  EXPECT_FALSE(wait_for_process_exit(static_cast<std::uint32_t>(pid), milliseconds(200)));
  auto took = steady_clock::now() - start;
  EXPECT_GE(took, milliseconds(150));
  EXPECT_LT(took, milliseconds(3000));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST(ProcessWait, NoSuchProcessMeansNoWait) {
  pid_t pid = start_sleep("0");
  waitpid(pid, nullptr, 0);  // gone and reaped
  auto start = steady_clock::now();
  EXPECT_FALSE(wait_for_process_exit(static_cast<std::uint32_t>(pid), milliseconds(20000)));
  EXPECT_FALSE(wait_for_process_exit(0, milliseconds(20000)));
  EXPECT_FALSE(wait_for_process_exit(4294967295u, milliseconds(20000)));
  EXPECT_LT(steady_clock::now() - start, milliseconds(1000));
}

}  // namespace
}  // namespace tavoln::platform
