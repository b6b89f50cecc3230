// Process wait through a pidfd (Linux 5.3+), else by polling /proc.
#include "platform/process_wait.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

namespace tavoln::platform {

bool wait_for_process_exit(std::uint32_t pid, std::chrono::milliseconds limit) {
  // Zero names no single process, and the upper bound keeps the cast to the signed pid_t below
  // positive.
  if (pid == 0 || pid > 0x3fffffffU) return false;
#ifdef SYS_pidfd_open
  int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (fd >= 0) {
    // A pidfd turns readable when its process ends, so poll gives 1 for an exit and 0 when the
    // limit runs out.
    pollfd p{fd, POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + limit;
    int r;
    do {
      // The time left is worked out again after each EINTR: a 5000 ms limit interrupted at 1200 ms
      // polls for 3800 more. The clamp to 0 matters because poll takes a negative timeout as no
      // limit.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      r = poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
    } while (r < 0 && errno == EINTR);
    ::close(fd);
    return r > 0;
  }
  // ESRCH means the process does not exist; other errors, such as a kernel without the call, go on
  // to /proc.
  if (errno == ESRCH) return false;
#endif
  std::filesystem::path proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  if (!std::filesystem::exists(proc, ec)) return false;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!std::filesystem::exists(proc, ec)) return true;
  }
  return false;
}

}  // namespace tavoln::platform
