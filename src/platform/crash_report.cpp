// Crash handler: report block format, the signal-safe writer and the handler chain.
// Everything reachable from the signal handler uses only async-signal-safe calls on
// state prepared by install_crash_handler (paths, time-zone offset, alternate stack).
#include "platform/crash_report.h"

#include <backtrace.h>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <string>

#include "platform/data_dir.h"

namespace tavoln::platform {
namespace {

// Turns a fatal signal, an uncaught exception or a panic into one text block appended to a log,
// plus an empty marker file beside it. install_crash_handler fills g_crash first and hooks the
// terminate handler and signals last. A signal takes the restricted path through on_signal and
// write_signal_report; on_terminate and panic_at take the allocating path through write_report.
// Both paths pass claim_report first, so a panic's own abort, which arrives again as SIGABRT, adds
// no second block. Each path ends with the process dead.
constexpr off_t kMaxLogBytes = 1048576;
constexpr int kMaxFrames = 64;
// Each signal here needs a case in signal_message and signal_name too; one without it is reported
// just as "sinal fatal" or "fatal".
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The one crash state of the process. It is static because a signal handler can reach
// nothing else; it is written once, by install_crash_handler, before any handler runs.
struct CrashState {
  // Set after the three paths below are filled in; while false, open_log gives -1 and no report is
  // written.
  bool have_dir = false;
  char dir[4096] = {};
  char log[4096] = {};
  char pending[4096] = {};
  char main_comm[16] = {};
  long gmtoff = 0;
  pid_t main_tid = 0;
  std::terminate_handler previous_terminate = nullptr;
  // Indexed by signal number, hence NSIG entries; on_signal looks up the handler to chain to here.
  struct sigaction previous[NSIG] = {};
  // Thread id of the thread writing a report (0: none). A second crashing thread waits
  // for the first one to end the process; the same thread re-entering (abort after a
  // terminate report) goes straight to the default action.
  std::atomic<pid_t> reporter{0};
};
CrashState g_crash;
// Debug-information reader for the ordinary path; made once at install.
backtrace_state* g_backtrace_state = nullptr;

pid_t current_tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// --- signal-safe text building ------------------------------------------------

struct Buffer {
  // A fixed array inside the object, so text can be built in a signal handler without the heap. It
  // is not null-terminated: readers must use size.
  char data[8192];
  size_t size = 0;
  void add(const char* s) { add(s, std::strlen(s)); }
  void add(const char* s, size_t n) {
    // Text that does not fit is cut, never written past the end; once the buffer is full, further
    // adds do nothing.
    if (n > sizeof(data) - size) n = sizeof(data) - size;
    std::memcpy(data + size, s, n);
    size += n;
  }
  // Digits are produced lowest first into a scratch array and added in reverse: 7 with width 2
  // stores '7', '0' and comes out as "07". The sign is not counted in the width, and the width
  // must not exceed the 24 scratch digits.
  void add_number(long long v, int width) {
    char digits[24];
    int n = 0;
    bool negative = v < 0;
    // Negating as unsigned keeps the smallest long long defined; a plain -v would overflow there.
    unsigned long long u = negative ? 0ULL - static_cast<unsigned long long>(v) : v;
    do {
      digits[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u);
    while (n < width) digits[n++] = '0';
    if (negative) add("-", 1);
    while (n) add(&digits[--n], 1);
  }
};

// Loops because write may take just part of the data or be interrupted by a signal. A result of 0
// counts as failure, so the loop cannot spin without progress.
bool write_all(int fd, const char* data, size_t size) {
  while (size) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Local calendar time from the offset taken at install (days-from-civil inverse).
void add_local_time_signal_safe(Buffer& out) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  long long secs = static_cast<long long>(ts.tv_sec) + g_crash.gmtoff;
  long long days = secs / 86400;
  long long rem = secs % 86400;
  // Division truncates toward zero, so times before 1970 need a borrow: -1 second gives day 0,
  // remainder -1, corrected to day -1, 23:59:59.
  if (rem < 0) {
    rem += 86400;
    days -= 1;
  }
  // Shifts the count to start at 0000-03-01, so that years begin in March and the leap day falls
  // last. Day 0 (1970-01-01) gives z 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, hence d
  // 1, m 1 and y 1969, which the January and February step below raises to 1970.
  long long z = days + 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long d = doy - (153 * mp + 2) / 5 + 1;
  long long m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) y += 1;
  out.add_number(y, 4);
  out.add("-");
  out.add_number(m, 2);
  out.add("-");
  out.add_number(d, 2);
  out.add(" ");
  out.add_number(rem / 3600, 2);
  out.add(":");
  out.add_number(rem / 60 % 60, 2);
  out.add(":");
  out.add_number(rem % 60, 2);
}

void add_thread_name(Buffer& out) {
  // The main thread is told by its id, since its name equals the process name and would otherwise
  // fall into the unnamed case below.
  if (current_tid() == g_crash.main_tid) {
    out.add("main");
    return;
  }
  char name[17] = {};
  // A thread nobody named carries the process name it inherited.
  if (prctl(PR_GET_NAME, name, 0, 0, 0) != 0 || name[0] == '\0' ||
      std::strcmp(name, g_crash.main_comm) == 0) {
    out.add("<sem nome>");
    return;
  }
  out.add(name);
}

// Creates each missing level in turn: "/a/b" makes "/a", then "/a/b". Starting at 1 skips the root
// slash. Results are ignored because an existing folder is the normal case; a real failure shows
// when the log cannot be opened.
void make_dirs(const char* path) {
  char partial[sizeof(g_crash.dir)];
  size_t n = std::strlen(path);
  if (n >= sizeof(partial)) return;
  for (size_t i = 1; i <= n; ++i) {
    if (i == n || path[i] == '/') {
      std::memcpy(partial, path, i);
      partial[i] = '\0';
      ::mkdir(partial, 0700);
    }
  }
}

// Opens "crash.log" for the new block after dropping an oversized one; -1 on failure.
int open_log() {
  if (!g_crash.have_dir) return -1;
  make_dirs(g_crash.dir);
  struct stat st {};
  // The size is checked before a block is added, so the file may end up past the limit by the last
  // block; the next report then starts a new one.
  if (::stat(g_crash.log, &st) == 0 && st.st_size > kMaxLogBytes) ::unlink(g_crash.log);
  return ::open(g_crash.log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

// The file stays empty: its existence is the message. Callers create it after their log writes
// succeeded, so it never announces a block whose write failed.
void leave_marker() {
  int fd = ::open(g_crash.pending, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

void add_header_start(Buffer& out) {
  out.add("==== ");
  add_local_time_signal_safe(out);
  out.add(" \xC2\xB7 Tavoln " TAVOLN_VERSION " ====\n");
  out.add("thread: ");
  add_thread_name(out);
  out.add("\n");
}

const char* signal_message(int sig) {
  switch (sig) {
    case SIGSEGV: return "sinal SIGSEGV (acesso inválido à memória)";
    case SIGBUS: return "sinal SIGBUS (erro de barramento)";
    case SIGFPE: return "sinal SIGFPE (erro aritmético)";
    case SIGILL: return "sinal SIGILL (instrução ilegal)";
    case SIGABRT: return "sinal SIGABRT (processo abortado)";
    default: return "sinal fatal";
  }
}

void add_hex(Buffer& out, uintptr_t value) {
  char digits[2 + sizeof(uintptr_t) * 2];
  int n = 0;
  // The do-while gives a zero value one digit, so a null pointer access reads "0x0".
  do {
    digits[n++] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value);
  out.add("0x");
  while (n) out.add(&digits[--n], 1);
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "fatal";
  }
}

// Whether another process sent the signal (kill, sigqueue, tgkill): then it says nothing of
// this process, and si_addr holds no address. abort() sends its own, which is no news.
bool sent_by_another_process(const siginfo_t* info) {
  if (!info) return false;
  // si_code is tested first because si_pid shares storage with other fields, si_addr among them,
  // and holds a process id just for some codes.
  const bool sent =
      info->si_code == SI_USER || info->si_code == SI_QUEUE || info->si_code == SI_TKILL;
  return sent && info->si_pid != ::getpid();
}

// The signal path: prepared paths, one header write, backtrace_symbols_fd.
void write_signal_report(int sig, const siginfo_t* info) {
  int fd = open_log();
  if (fd < 0) return;
  Buffer head;
  add_header_start(head);
  head.add("local: <desconhecido>\n");
  head.add("mensagem: ");
  const bool sent = sent_by_another_process(info);
  if (sent) {
    head.add("sinal ");
    head.add(signal_name(sig));
    head.add(" enviado pelo processo ");
    head.add_number(info->si_pid, 0);
  } else {
    head.add(signal_message(sig));
  }
  if (info && (sig == SIGSEGV || sig == SIGBUS) && !sent) {
    head.add(" no endereço ");
    add_hex(head, reinterpret_cast<uintptr_t>(info->si_addr));
  }
  head.add("\n\n");
  // The header goes out before the stack is walked, so a second fault during the walk still leaves
  // the signal and address in the log.
  bool ok = write_all(fd, head.data, head.size);
  if (ok) {
    void* frames[kMaxFrames];
    int n = backtrace(frames, kMaxFrames);
    backtrace_symbols_fd(frames, n, fd);
    ok = write_all(fd, "\n", 1);
  }
  if (ok) leave_marker();
  ::close(fd);
}

// --- the ordinary path (terminate, panic): may allocate -----------------------

std::string demangle(const char* name) {
  int status = 0;
  // __cxa_demangle returns malloc memory, hence free as the deleter. Names that are not mangled
  // C++, such as "main", make it fail and are returned unchanged.
  std::unique_ptr<char, decltype(&std::free)> out(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

struct FrameText {
  std::string text;
  int index = 0;
};

// Called by backtrace_full once per frame, with `data` pointing to the FrameText; a nonzero result
// ends the walk, so frames #0 to #63 are kept at most. Function and file may be null where debug
// information is lacking.
int add_frame(void* data, uintptr_t pc, const char* file, int line, const char* function) {
  auto* out = static_cast<FrameText*>(data);
  if (out->index >= kMaxFrames) return 1;
  char head[48];
  std::snprintf(head, sizeof head, "  #%d 0x%016jx ", out->index++, static_cast<uintmax_t>(pc));
  out->text += head;
  out->text += function ? demangle(function) : std::string("??");
  if (file) out->text += " em " + std::string(file) + ":" + std::to_string(line);
  out->text += "\n";
  return 0;
}

// Errors are dropped here; symbolized_backtrace notices a failed walk by its empty text and uses
// the fallback.
void ignore_backtrace_error(void*, const char*, int) {}

std::string symbolized_backtrace() {
  if (g_backtrace_state) {
    FrameText frames;
    backtrace_full(g_backtrace_state, 0, add_frame, ignore_backtrace_error, &frames);
    if (!frames.text.empty()) return frames.text;
  }
  void* frames[kMaxFrames];
  int n = backtrace(frames, kMaxFrames);
  std::string text;
  for (int i = 0; i < n; ++i) {
    // Zeroed for each frame, so the dli_fname test further down reads null when dladdr found
    // nothing.
    Dl_info info{};
    text += "  #" + std::to_string(i) + " ";
    char addr[32];
    std::snprintf(addr, sizeof addr, "%p", frames[i]);
    if (dladdr(frames[i], &info) && info.dli_sname) {
      // Distance from the start of the symbol: address 0x401156 in a function at 0x401136 is shown
      // as "+0x20".
      auto offset = static_cast<const char*>(frames[i]) - static_cast<const char*>(info.dli_saddr);
      char off[32];
      std::snprintf(off, sizeof off, "+0x%tx", offset);
      text += demangle(info.dli_sname) + off;
    } else {
      text += "??";
    }
    text += " [" + std::string(addr) + "]";
    if (info.dli_fname) text += " " + std::string(info.dli_fname);
    text += "\n";
  }
  return text;
}

// Builds the whole block in memory and then writes it, in the same layout as the signal path. It
// allocates, so it must not be called from on_signal.
void write_report(std::string_view message, std::string_view location) {
  int fd = open_log();
  if (fd < 0) return;
  std::string block;
  {
    char when[32];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    Buffer thread;
    add_thread_name(thread);
    block = "==== " + std::string(when) + " \xC2\xB7 Tavoln " TAVOLN_VERSION " ====\n";
    block += "thread: " + std::string(thread.data, thread.size) + "\n";
  }
  block += "local: " + std::string(location) + "\n";
  block += "mensagem: " + std::string(message) + "\n\n";
  block += symbolized_backtrace();
  block += "\n";
  if (write_all(fd, block.data(), block.size())) leave_marker();
  ::close(fd);
}

// Claims the report for this thread; false when it already wrote one. Another thread's
// report in progress means this one waits: that thread ends the process.
bool claim_report() {
  pid_t me = current_tid();
  pid_t expected = 0;
  // On failure the exchange stores the current holder in `expected`, which is what the next line
  // compares. The claim is never given back, as the holder goes on to end the process.
  if (g_crash.reporter.compare_exchange_strong(expected, me)) return true;
  if (expected == me) return false;
  // pause returns after any handled signal, so it has to be repeated.
  for (;;) pause();
}

// Ends the process by the signal itself, so that a parent sees the true cause of death and a core
// dump stays possible.
[[noreturn]] void die_by(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  // The signal is blocked while its own handler runs; without this, raise would leave it pending
  // and return.
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  // Reached if raise returns after all; follows the shell convention, such as 139 for SIGSEGV
  // (11).
  _exit(128 + sig);
}

// Reports if this thread has not yet done so, then calls the handler that was there before. Should
// that one return, the process still dies by the signal rather than resuming at the faulting
// instruction.
void on_signal(int sig, siginfo_t* info, void* context) {
  if (claim_report()) write_signal_report(sig, info);
  const struct sigaction& prev = g_crash.previous[sig];
  // sa_handler and sa_sigaction may share storage; SA_SIGINFO tells which one is valid.
  if ((prev.sa_flags & SA_SIGINFO) && prev.sa_sigaction) {
    prev.sa_sigaction(sig, info, context);
  } else if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler != SIG_DFL &&
             prev.sa_handler != SIG_IGN) {
    prev.sa_handler(sig);
  }
  die_by(sig);
}

std::string exception_message(std::exception_ptr error) {
  constexpr const char* kNoMessage = "(pânico sem mensagem)";
  // Null when std::terminate was called with no exception in flight.
  if (!error) return kNoMessage;
  // Rethrowing is how an exception_ptr's type is found. Each branch returns a copy of the text, as
  // the exception may be gone afterwards.
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s ? s : kNoMessage;
  } catch (...) {
    return kNoMessage;
  }
}

void on_terminate() {
  if (claim_report()) {
    write_report(exception_message(std::current_exception()), "<desconhecido>");
  }
  // Usually ends in abort, whose SIGABRT reaches on_signal on this same thread; claim_report is
  // then false and just the chaining and die_by remain. The abort below covers a handler that is
  // missing or returns.
  if (g_crash.previous_terminate) g_crash.previous_terminate();
  std::abort();
}

void copy_path(char (&out)[4096], const std::filesystem::path& p) {
  std::string s = p.string();
  // A path that does not fit, with its terminator, leaves the target as it was instead of storing
  // a cut path that names something else.
  if (s.size() >= sizeof(out)) return;
  std::memcpy(out, s.c_str(), s.size() + 1);
}

}  // namespace

std::optional<std::filesystem::path> crash_log_path() {
  auto dir = data_dir();
  if (dir.empty()) return std::nullopt;
  return dir / "crash.log";
}

std::optional<std::filesystem::path> crash_pending_path() {
  auto dir = data_dir();
  if (dir.empty()) return std::nullopt;
  return dir / "crash.pending";
}

void install_crash_handler() {
  auto dir = data_dir();
  // The 16 spare bytes cover the longest suffix, "/crash.pending" (14 characters), and the
  // terminator, so none of the three copies below can be refused.
  if (!dir.empty() && dir.string().size() + 16 < sizeof(g_crash.dir)) {
    copy_path(g_crash.dir, dir);
    copy_path(g_crash.log, dir / "crash.log");
    copy_path(g_crash.pending, dir / "crash.pending");
    g_crash.have_dir = true;
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Taken now because localtime_r may lock and read zone files, which a signal handler must not
  // do.
  g_crash.gmtoff = local.tm_gmtoff;
  // Whichever thread calls install_crash_handler is the one reported as "main".
  g_crash.main_tid = current_tid();
  prctl(PR_GET_NAME, g_crash.main_comm, 0, 0, 0);

  g_backtrace_state =
      backtrace_create_state(nullptr, /*threaded=*/1, ignore_backtrace_error, nullptr);
  // backtrace() loads the unwinder on its first call, which may allocate: do it now.
  void* warm[2];
  backtrace(warm, 2);

  // Room to report a stack overflow of the main thread.
  static constexpr size_t kAltStack = 64 * 1024;
  stack_t alt{};
  alt.ss_sp = std::malloc(kAltStack);  // lives until the process ends
  alt.ss_size = kAltStack;
  if (alt.ss_sp) sigaltstack(&alt, nullptr);

  g_crash.previous_terminate = std::set_terminate(on_terminate);
  for (int sig : kSignals) {
    struct sigaction act {};
    act.sa_sigaction = on_signal;
    // SA_ONSTACK moves the handler to the alternate stack set above; after a stack overflow there
    // is no room left on the normal one. sigaltstack applies per thread, here the installing one.
    act.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&act.sa_mask);
    sigaction(sig, &act, &g_crash.previous[sig]);
  }
}

void panic(std::string_view message, std::source_location where) {
  // The location reads "file:line:column", such as "main.cpp:12:5".
  panic_at(message, std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" +
                        std::to_string(where.column()));
}

void panic_at(std::string_view message, std::string_view location) {
  if (claim_report()) {
    write_report(message.empty() ? std::string_view("(pânico sem mensagem)") : message, location);
  }
  // Also reached when this thread had already claimed the report, for instance a panic raised
  // while one was being written.
  std::abort();
}

void set_current_thread_name(std::string_view name) {
  char buf[16] = {};
  // Linux allows 15 bytes and a terminator and refuses longer names outright, so the name is cut
  // first; the zeroed array supplies the terminator. add_thread_name later prints this name in
  // reports.
  std::memcpy(buf, name.data(), std::min(name.size(), sizeof(buf) - 1));
  pthread_setname_np(pthread_self(), buf);
}

}  // namespace tavoln::platform
