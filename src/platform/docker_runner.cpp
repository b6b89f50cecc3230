// Running the Docker command-line tool through the one child-process launcher.
#include "platform/docker_runner.h"

#include <cerrno>
#include <limits>
#include <utility>

#include <QString>
#include <QStringDecoder>

#include "platform/child_process.h"

namespace tavoln::platform {

namespace {

// The tool's output as it is, or "" when it is not UTF-8.
std::string utf8_or_empty(std::string bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
  // A sequence cut off at the end is an error too, not a wait for more bytes.
  if (decoder.hasError() || text.toUtf8().size() != qsizetype(bytes.size())) return {};
  return bytes;
}

// Unicode white space cut from both ends.
std::string trimmed(std::string_view line) {
  return QString::fromUtf8(line.data(), qsizetype(line.size())).trimmed().toStdString();
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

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
  ChildProcessRequest request;
  request.program = options.program;
  request.args = args;
  request.keep_stdout = true;
  request.stdout_limit = std::numeric_limits<std::size_t>::max();
  request.stderr_use = ChildStderr::Text;
  request.limit = options.limit;
  auto run = run_child_process(request);
  if (!run) {
    if (run.error().error_number == ENOENT) return std::unexpected(DockerError::not_installed());
    return std::unexpected(DockerError::failed(run.error().cause));
  }
  if (run->timed_out)
    return std::unexpected(DockerError::failed(std::string(kDockerTimeoutMessage)));
  if (!run->signalled && run->code == 0) return utf8_or_empty(std::move(run->stdout_text));
  return std::unexpected(
      DockerError::failed(docker_failure_message(utf8_or_empty(std::move(run->stderr_text)))));
}

}  // namespace tavoln::platform
