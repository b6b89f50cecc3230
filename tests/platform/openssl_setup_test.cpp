// OpenSSL set up as the program sets it up keeps its shared state through the process's end,
// so a pool thread that used it and is still ending when the process exits does not crash.
// Each case forks a child that uses OpenSSL on a pool thread and then exits normally.
#include "platform/openssl_setup.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <QThreadPool>

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

namespace tavoln::platform {
namespace {

// What a pool thread does when it reads from a TLS connection, as far as OpenSSL's
// per-thread state goes: random bytes, a TLS context, the error queue.
void use_openssl() {
  unsigned char bytes[16];
  (void)RAND_bytes(bytes, sizeof bytes);
  SSL_CTX_free(SSL_CTX_new(TLS_client_method()));
  ERR_clear_error();
}

int g_cleanup_fd = -1;
std::atomic<bool> g_exiting{false};
std::chrono::microseconds g_late_by{0};

// Holds the end of its thread until the process has begun to exit, then lets it end `late_by`
// after: OpenSSL frees the thread's state after this, while the main thread exits.
struct EndsAfterExitBegins {
  ~EndsAfterExitBegins() {
    while (!g_exiting.load()) std::this_thread::yield();
    std::this_thread::sleep_for(g_late_by);
  }
};

// The child's whole life: OpenSSL used on a Qt pool thread, then exit(0) as main's return
// does. Never returns.
[[noreturn]] void child(bool hold_thread) {
  init_openssl();
  use_openssl();
  // Registered after OpenSSL's first use, so it runs before any cleanup OpenSSL registered.
  std::atexit([] { g_exiting.store(true); });
  {
    QThreadPool pool;
    pool.start([hold_thread] {
      if (hold_thread) {
        thread_local EndsAfterExitBegins hold;
      }
      use_openssl();
    });
    pool.waitForDone();
  }
  std::exit(0);
}

// The child's exit status (its code, or 128 + the signal that ended it).
int run_child(bool hold_thread) {
  const pid_t pid = ::fork();
  if (pid == 0) child(hold_thread);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void note_cleanup() {
  const char c = 'x';
  (void)!::write(g_cleanup_fd, &c, 1);
}

TEST(OpensslSetup, TheProcessEndsWithoutOpensslsCleanup) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    g_cleanup_fd = fds[1];
    init_openssl();
    // OPENSSL_cleanup runs its handlers: one here tells whether it ran at exit.
    OPENSSL_atexit(note_cleanup);
    QThreadPool pool;
    pool.start(use_openssl);
    pool.waitForDone();
    std::exit(0);
  }
  ASSERT_GT(pid, 0);
  ::close(fds[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  char c = 0;
  const ssize_t got = ::read(fds[0], &c, 1);
  ::close(fds[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(got, 0) << "OpenSSL cleaned up at exit";
}

// The crash a loaded machine showed once in a while: a pool thread still ending, freeing its
// OpenSSL state, while the process exits. Its end is held until exit begins and then let go
// at moments spread over the next 200 µs, where OpenSSL's cleanup would run.
TEST(OpensslSetup, APoolThreadEndingDuringExitDoesNotCrashIt) {
  for (int late = 0; late < 200; late += 5) {
    g_late_by = std::chrono::microseconds(late);
    EXPECT_EQ(run_child(true), 0) << "thread let go " << late << " µs into the exit";
  }
  EXPECT_EQ(run_child(false), 0);
}

}  // namespace
}  // namespace tavoln::platform
