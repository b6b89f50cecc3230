#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <thread>

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <fmt/format.h>

#include "platform/os_errors.h"

namespace tavoln::platform {

namespace {

QString from_utf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

// Standard error kept as its last non-blank lines; a partial line waits for its end.
class LineRing {
 public:
  LineRing(std::size_t lines, std::size_t line_limit)
      : max_lines_(lines), line_limit_(line_limit) {}

  void feed(const QByteArray& bytes) {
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

QProcessEnvironment child_environment(const ChildProcessRequest& request) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const QString& name : env.keys()) {
    const std::string key = name.toStdString();
    for (const std::string& prefix : request.unset_prefixes) {
      if (key.starts_with(prefix)) {
        env.remove(name);
        break;
      }
    }
  }
  for (const auto& [name, value] : request.set_env) env.insert(from_utf8(name), from_utf8(value));
  return env;
}

// Why the program cannot run, in the system's words, before QProcess hides the reason.
std::optional<std::string> start_problem(const std::filesystem::path& program) {
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0) return os_error_text(errno);
  if (S_ISDIR(st.st_mode)) return os_error_text(EISDIR);
  if (::access(program.c_str(), X_OK) != 0) return os_error_text(errno);
  return std::nullopt;
}

}  // namespace

std::string signal_text(int signal_number) {
  const char* abbrev = ::sigabbrev_np(signal_number);
  if (abbrev == nullptr) return fmt::format("sinal {}", signal_number);
  return fmt::format("sinal {} (SIG{})", signal_number, abbrev);
}

std::expected<ChildExit, ChildStartError> run_child_process(const ChildProcessRequest& request) {
  if (auto problem = start_problem(request.program))
    return std::unexpected(ChildStartError{false, *problem});
  if (request.stdin_file) {
    // Opened here once to word the failure; QProcess opens it again for the child.
    const int fd = ::open(request.stdin_file->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(ChildStartError{true, os_error_text(errno)});
    struct stat st {};
    const bool dir = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    if (dir) return std::unexpected(ChildStartError{true, os_error_text(EISDIR)});
  }

  QProcess process;
  process.setProgram(QString::fromStdString(request.program.string()));
  QStringList args;
  args.reserve(static_cast<qsizetype>(request.args.size()));
  for (const std::string& arg : request.args) args.push_back(from_utf8(arg));
  process.setArguments(args);
  process.setProcessEnvironment(child_environment(request));
  if (request.stdin_file)
    process.setStandardInputFile(QString::fromStdString(request.stdin_file->string()));
  else process.setStandardInputFile(QProcess::nullDevice());
  if (!request.keep_stdout) process.setStandardOutputFile(QProcess::nullDevice());
  process.setReadChannel(QProcess::StandardError);

  process.start(QIODevice::ReadOnly);
  if (!process.waitForStarted(-1)) {
    auto problem = start_problem(request.program);
    return std::unexpected(ChildStartError{false, problem.value_or(os_error_text(ENOEXEC))});
  }

  LineRing ring(request.stderr_lines, request.stderr_line_limit);
  std::string out;
  auto drain = [&] {
    ring.feed(process.readAllStandardError());
    if (request.keep_stdout) {
      QByteArray chunk = process.readAllStandardOutput();
      const std::size_t room =
          request.stdout_limit > out.size() ? request.stdout_limit - out.size() : 0;
      out.append(chunk.constData(), std::min(room, static_cast<std::size_t>(chunk.size())));
    }
  };
  // No time limit: a backup runs as long as it needs. Reading as it comes keeps QProcess's
  // buffer small however much the program writes to standard error.
  while (process.state() != QProcess::NotRunning) {
    // False once the program ended or closed its standard error: then only its end is
    // waited for, without spinning.
    const bool more = process.waitForReadyRead(-1);
    drain();
    if (!more) break;
    if (request.keep_stdout) {
      process.setReadChannel(QProcess::StandardOutput);
      process.waitForReadyRead(0);
      process.setReadChannel(QProcess::StandardError);
      drain();
    }
  }
  process.waitForFinished(-1);
  drain();

  ChildExit exit;
  exit.signalled = process.exitStatus() == QProcess::CrashExit;
  exit.code = process.exitCode();
  exit.stderr_tail = ring.finish();
  exit.stdout_text = std::move(out);
  return exit;
}

void spawn_own_thread(std::function<void()> work) { std::thread(std::move(work)).detach(); }

}  // namespace tavoln::platform
