// Child programs started with posix_spawn (and fork for a detached start), read through poll
// with the child's pidfd (Linux 5.3+; else a short poll interval) telling its end.
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "platform/os_errors.h"

namespace tavoln::platform {

namespace fs = std::filesystem;

namespace {

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

// Standard error kept as its last non-blank lines; a partial line waits for its end.
class LineRing {
 public:
  LineRing(std::size_t lines, std::size_t line_limit)
      : max_lines_(lines), line_limit_(line_limit) {}

  void feed(std::string_view bytes) {
    for (char c : bytes) {
      if (c == '\n') {
        flush();
        continue;
      }
      if (partial_.size() < line_limit_) partial_.push_back(c);
    }
  }

  std::vector<std::string> finish() {
    flush();
    return {lines_.begin(), lines_.end()};
  }

 private:
  void flush() {
    if (!is_blank(partial_)) {
      lines_.push_back(std::move(partial_));
      if (lines_.size() > max_lines_) lines_.pop_front();
    }
    partial_.clear();
  }

  std::size_t max_lines_;
  std::size_t line_limit_;
  std::deque<std::string> lines_;
  std::string partial_;
};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

std::unexpected<ChildStartError> start_error(int err, bool stdin_failed = false) {
  return std::unexpected(ChildStartError{stdin_failed, os_error_text(err), err});
}

// Why the program cannot run, in the system's words; 0 when it looks runnable.
int start_problem(const fs::path& program) {
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (::access(program.c_str(), X_OK) != 0) return errno;
  return 0;
}

// The file execvp would run for a bare name: the first runnable one on PATH (never in the
// current folder); else EACCES when one was found that cannot run, ENOENT when none was.
std::expected<fs::path, int> find_program(const fs::path& program) {
  if (program.native().find('/') != std::string::npos) {
    if (int err = start_problem(program)) return std::unexpected(err);
    return program;
  }
  if (program.empty()) return std::unexpected(ENOENT);
  bool refused = false;
  for (const fs::path& dir : search_path_folders(program_search_path())) {
    const fs::path candidate = dir / program;
    const int err = start_problem(candidate);
    if (err == 0) return candidate;
    if (err == EACCES || err == EISDIR) refused = true;
  }
  return std::unexpected(refused ? EACCES : ENOENT);
}

// This process's environment with the request's edits, as "NAME=value" strings.
std::vector<std::string> child_environment(const ChildProcessRequest& request) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    bool drop = std::ranges::any_of(request.unset_prefixes, [&](const std::string& prefix) {
      return name.starts_with(prefix);
    });
    drop = drop ||
           std::ranges::any_of(request.set_env, [&](const auto& set) { return name == set.first; });
    if (!drop) env.emplace_back(entry);
  }
  for (const auto& [name, value] : request.set_env) env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

std::vector<std::string> argv_strings(const fs::path& program,
                                      const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(program.native());
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

// A pipe whose read end (ours) does not block; the write end is the child's.
bool make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return ::fcntl(fds[0], F_SETFL, O_NONBLOCK) == 0;
}

// Reads what `fd` has now into `sink`; false at its end (or a read error).
template <typename Sink>
bool read_available(int fd, Sink&& sink) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      sink(std::string_view(buffer, std::size_t(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// The thread that fills a child's standard input from a request's stdin_feed. Writes do not
// block past a stop, so the thread ends with the child even when something the child started
// still holds the pipe open.
class StdinFeeder {
 public:
  StdinFeeder() = default;
  StdinFeeder(const StdinFeeder&) = delete;
  StdinFeeder& operator=(const StdinFeeder&) = delete;
  ~StdinFeeder() { finish(); }

  void start(const std::function<bool(const std::function<bool(std::string_view)>&)>& feed,
             Fd& write_end, pid_t pid) {
    const int fd = write_end.release();
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    thread_ = std::thread([this, feed, fd, pid] {
      // A write to a child that stopped reading fails with EPIPE here, whatever this process
      // does with SIGPIPE; a signal left pending on this thread goes with it.
      sigset_t pipe_signal;
      ::sigemptyset(&pipe_signal);
      ::sigaddset(&pipe_signal, SIGPIPE);
      ::pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
      auto write = [this, fd](std::string_view bytes) {
        while (!bytes.empty()) {
          if (stop_.load()) return false;
          const ssize_t n = ::write(fd, bytes.data(), bytes.size());
          if (n > 0) {
            bytes.remove_prefix(std::size_t(n));
            continue;
          }
          if (n < 0 && errno == EINTR) continue;
          if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
          }
          return false;
        }
        return true;
      };
      // A broken input must not reach the child as a complete one: it dies before the end
      // of its input could be seen.
      if (!feed(write)) ::kill(pid, SIGKILL);
      ::close(fd);
    });
  }

  // Stops the writes and waits for the thread.
  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// What the detached start's go-between reports through its pipe.
struct DetachedReport {
  // 0: the program's pid in `value`; 1: exec failed with errno `value`; 2: the program ended
  // within the watch, its wait status in `value`
  int kind;
  std::int64_t value;
};

void report(int fd, int kind, std::int64_t value) {
  const DetachedReport r{kind, value};
  while (::write(fd, &r, sizeof r) < 0 && errno == EINTR) {
  }
}

// Forks a go-between that starts its own session, forks the program and exits at once, so
// the program is adopted by init. Only async-signal-safe calls after fork: this process has
// threads.
std::expected<ChildExit, ChildStartError> start_detached(const fs::path& program,
                                                         const ChildProcessRequest& request) {
  std::vector<std::string> argv_s = argv_strings(program, request.args);
  std::vector<std::string> env_s = child_environment(request);
  std::vector<char*> argv = pointers(argv_s);
  std::vector<char*> envp = pointers(env_s);
  const long watch_ms =
      request.detached_watch ? static_cast<long>(request.detached_watch->count()) : 0;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return start_error(errno);
  Fd read_end(fds[0]);
  Fd write_end(fds[1]);

  const pid_t middle = ::fork();
  if (middle < 0) return start_error(errno);
  if (middle == 0) {
    ::setsid();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      ::execve(program.c_str(), argv.data(), envp.data());
      report(fds[1], 1, errno);
      ::_exit(127);
    }
    if (child < 0) {
      report(fds[1], 1, errno);
      ::_exit(0);
    }
    report(fds[1], 0, child);
    // The watch: polled, as only async-signal-safe calls may follow the fork.
    const struct timespec step {
      0, 20'000'000
    };
    for (long waited = 0; waited < watch_ms; waited += 20) {
      int status = 0;
      if (::waitpid(child, &status, WNOHANG) == child) {
        report(fds[1], 2, status);
        break;
      }
      ::nanosleep(&step, nullptr);
    }
    ::_exit(0);
  }
  write_end.reset();
  while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  ChildExit started;
  int failure = 0;
  DetachedReport r{};
  for (;;) {
    const ssize_t n = ::read(read_end.get(), &r, sizeof r);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof r)) break;  // the end: the program runs
    if (r.kind == 0) {
      started.pid = r.value;
    } else if (r.kind == 2) {
      const int status = static_cast<int>(r.value);
      started.ended_in_watch = true;
      started.signalled = WIFSIGNALED(status);
      started.code = started.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
    } else {
      failure = static_cast<int>(r.value);
    }
  }
  if (failure != 0) return start_error(failure);
  if (started.pid == 0) return start_error(ECHILD);
  return started;
}

}  // namespace

std::string signal_text(int signal_number) {
  const char* abbrev = ::sigabbrev_np(signal_number);
  if (abbrev == nullptr) return fmt::format("sinal {}", signal_number);
  return fmt::format("sinal {} (SIG{})", signal_number, abbrev);
}

std::expected<ChildExit, ChildStartError> run_child_process(const ChildProcessRequest& request) {
  auto program = find_program(request.program);
  if (!program) return start_error(program.error());
  if (request.detached) return start_detached(*program, request);

  Fd input, feed_write;
  if (request.stdin_feed) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return start_error(errno);
    input.reset(fds[0]);
    feed_write.reset(fds[1]);
  } else {
    input.reset(::open(request.stdin_file ? request.stdin_file->c_str() : "/dev/null",
                       O_RDONLY | O_CLOEXEC));
    if (input.get() < 0) return start_error(errno, true);
    struct stat st {};
    if (::fstat(input.get(), &st) == 0 && S_ISDIR(st.st_mode)) return start_error(EISDIR, true);
  }

  Fd out_read, out_write, err_read, err_write;
  if (request.keep_stdout && !make_pipe(out_read, out_write)) return start_error(errno);
  if (request.stderr_use != ChildStderr::Discard && !make_pipe(err_read, err_write))
    return start_error(errno);

  std::vector<std::string> argv_s = argv_strings(*program, request.args);
  std::vector<std::string> env_s = child_environment(request);
  std::vector<char*> argv = pointers(argv_s);
  std::vector<char*> envp = pointers(env_s);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input.get(), 0);
  if (out_write.get() >= 0) posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (err_write.get() >= 0) posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);
  else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // This process ignores SIGPIPE; a child gets the default back, as a shell would give it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t pipe_signal, none;
  ::sigemptyset(&pipe_signal);
  ::sigaddset(&pipe_signal, SIGPIPE);
  ::sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &pipe_signal);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int spawned =
      ::posix_spawn(&pid, program->c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) return start_error(spawned);
  input.reset();
  out_write.reset();
  err_write.reset();
  StdinFeeder feeder;
  if (request.stdin_feed) feeder.start(request.stdin_feed, feed_write, pid);

  LineRing ring(request.stderr_lines, request.stderr_line_limit);
  ChildExit exit;
  exit.pid = pid;
  auto take_out = [&](std::string_view bytes) {
    const std::size_t room =
        request.stdout_limit - std::min(request.stdout_limit, exit.stdout_text.size());
    exit.stdout_text.append(bytes.substr(0, std::min(room, bytes.size())));
  };
  auto take_err = [&](std::string_view bytes) {
    if (request.stderr_use == ChildStderr::Text) exit.stderr_text.append(bytes);
    else ring.feed(bytes);
  };
  // Reads as it comes, so a program that writes much never waits on a full pipe; the run
  // ends with the child, even when something it started still holds its pipes open.
  Fd pidfd(open_pidfd(pid));
  const auto deadline =
      std::chrono::steady_clock::now() + request.limit.value_or(std::chrono::milliseconds(0));
  bool ended = false;
  while (!ended) {
    int timeout = -1;
    if (request.limit) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ::kill(pid, SIGKILL);
        exit.timed_out = true;
        break;
      }
      timeout = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
    }
    if (request.keep_going && (timeout < 0 || timeout > 100)) timeout = 100;
    // Without a pidfd the child's end is looked for every 20 ms.
    if (pidfd.get() < 0 && (timeout < 0 || timeout > 20)) timeout = 20;
    pollfd fds[3];
    nfds_t count = 0;
    for (int fd : {out_read.get(), err_read.get(), pidfd.get()})
      if (fd >= 0) fds[count++] = pollfd{fd, POLLIN, 0};
    const int ready = ::poll(fds, count, timeout);
    if (ready < 0 && errno != EINTR) {
      // The pipes cannot be watched: the child's end is still looked for, so its limit holds.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      siginfo_t info{};
      ended = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
              info.si_pid == pid;
      continue;
    }
    if (out_read.get() >= 0 && !read_available(out_read.get(), take_out)) out_read.reset();
    if (err_read.get() >= 0 && !read_available(err_read.get(), take_err)) err_read.reset();
    if (pidfd.get() >= 0) {
      for (nfds_t i = 0; i < count; ++i)
        if (fds[i].fd == pidfd.get() && fds[i].revents != 0) ended = true;
    } else {
      siginfo_t info{};
      ended = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
              info.si_pid == pid;
    }
    if (!ended && request.keep_going && !request.keep_going()) {
      ::kill(pid, SIGKILL);
      exit.stopped = true;
      break;
    }
  }
  // The child has ended (or was killed) but is not reaped yet, so the feeder's kill cannot
  // reach another process that took its id.
  feeder.finish();
  // What the ended child wrote is all in the pipes by now.
  if (!exit.timed_out && !exit.stopped) {
    if (out_read.get() >= 0) read_available(out_read.get(), take_out);
    if (err_read.get() >= 0) read_available(err_read.get(), take_err);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  exit.signalled = WIFSIGNALED(status);
  exit.code = exit.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
  if (request.stderr_use == ChildStderr::Tail) exit.stderr_tail = ring.finish();
  return exit;
}

std::string program_search_path() {
  const char* env = std::getenv("PATH");
  return env ? std::string(env) : std::string("/bin:/usr/bin");
}

std::vector<fs::path> search_path_folders(std::string_view path) {
  std::vector<fs::path> out;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    const std::size_t end = std::min(path.find(':', begin), path.size());
    if (end > begin) out.emplace_back(path.substr(begin, end - begin));
    begin = end + 1;
  }
  return out;
}

void spawn_own_thread(std::function<void()> work) { std::thread(std::move(work)).detach(); }

bool wait_for_process_exit(std::uint32_t pid, std::chrono::milliseconds limit) {
  if (pid == 0 || pid > 0x3fffffffU) return false;
  Fd fd(open_pidfd(static_cast<pid_t>(pid)));
  if (fd.get() >= 0) {
    pollfd p{fd.get(), POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + limit;
    int r;
    do {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      r = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
    } while (r < 0 && errno == EINTR);
    return r > 0;
  }
  if (errno == ESRCH) return false;
  fs::path proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  if (!fs::exists(proc, ec)) return false;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!fs::exists(proc, ec)) return true;
  }
  return false;
}

}  // namespace tavoln::platform
