// Running the Docker command-line tool with POSIX process calls.
#include "platform/docker_runner.h"
#include "platform/os_errors.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <system_error>
#include <thread>
#include <utility>

#include <QString>
#include <QStringDecoder>

#include <fmt/format.h>

namespace tavoln::platform {

namespace {

bool valid_utf8(const std::string& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
  // A sequence cut off at the end is an error too, not a wait for more bytes.
  return !decoder.hasError() && text.toUtf8().size() == qsizetype(bytes.size());
}

// Unicode white space cut from both ends.
std::string trimmed(std::string_view line) {
  return QString::fromUtf8(line.data(), qsizetype(line.size())).trimmed().toStdString();
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// Closes both ends of each pipe still open when the run leaves early.
struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  int take(int i) { return std::exchange(fd[i], -1); }
};

// A reader thread that is never joined: after a time-out it ends when the pipe closes.
std::future<std::string> start_reader(int fd) {
  std::promise<std::string> promise;
  std::future<std::string> result = promise.get_future();
  std::thread reader;
  try {
    reader = std::thread([fd, promise = std::move(promise)]() mutable {
      std::string text;
      try {
        text = pipe_reader_thread(fd);
      } catch (...) {
        text.clear();
      }
      promise.set_value(std::move(text));
    });
  } catch (...) {
    ::close(fd);
    throw;
  }
  reader.detach();
  return result;
}

}  // namespace

std::string pipe_reader_thread(int fd) {
  if (fd < 0) return {};
  std::string bytes;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, std::size_t(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(fd);
  if (!valid_utf8(bytes)) return {};
  return bytes;
}

std::string docker_failure_message(std::string_view error_text) {
  std::string lower(error_text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (contains(lower, "cannot connect") || contains(lower, "error during connect") ||
      contains(lower, "pipe") || contains(lower, "is the docker daemon running")) {
    return "O Docker não está rodando (inicie o serviço docker ou o Docker Desktop)";
  }
  if (contains(lower, "permission denied")) {
    return "Sem permissão para falar com o Docker (no Linux, o usuário precisa estar no grupo docker)";
  }
  std::string_view rest = error_text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string line = trimmed(rest.substr(0, end));
    if (!line.empty()) return line;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return "o comando docker falhou";
}

std::expected<std::string, DockerError> run_docker(const std::vector<std::string>& args,
                                                   const DockerRunOptions& options) {
  Pipe out, err;
  if (::pipe2(out.fd, O_CLOEXEC) != 0 || ::pipe2(err.fd, O_CLOEXEC) != 0) {
    return std::unexpected(DockerError::failed(os_error_text(errno)));
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(options.program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
  pid_t pid = 0;
  const int spawned =
      ::posix_spawnp(&pid, options.program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned == ENOENT) return std::unexpected(DockerError::not_installed());
  if (spawned != 0) return std::unexpected(DockerError::failed(os_error_text(spawned)));
  ::close(out.take(1));
  ::close(err.take(1));

  std::future<std::string> out_text, err_text;
  try {
    out_text = start_reader(out.take(0));
    err_text = start_reader(err.take(0));
  } catch (const std::system_error& e) {
    // No thread to drain a pipe: the tool could block on it forever, so it is ended here.
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(DockerError::failed(os_error_text(e.code().value())));
  }

  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(DockerError::failed(os_error_text(errno)));
    }
    if (std::chrono::steady_clock::now() - start > options.limit) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      // The readers end by themselves once the killed tool's pipes close.
      return std::unexpected(DockerError::failed(std::string(kDockerTimeoutMessage)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  std::string output = out_text.get();
  std::string errors = err_text.get();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return output;
  return std::unexpected(DockerError::failed(docker_failure_message(errors)));
}

}  // namespace tavoln::platform
