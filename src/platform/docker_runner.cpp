// Running the Docker command-line tool through the one child-process launcher.
#include "platform/docker_runner.h"

#include <cerrno>
#include <filesystem>
#include <limits>
#include <optional>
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

namespace {

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return lower;
}

bool cannot_connect(std::string_view lower) {
  // Newer tools say "failed to connect to the docker API at …".
  return contains(lower, "cannot connect") || contains(lower, "error during connect") ||
         contains(lower, "pipe") || contains(lower, "is the docker daemon running") ||
         contains(lower, "failed to connect to the docker api");
}

// The socket path of the first "unix://" address in the text, without the sentence's
// punctuation after it; none when the text names no such address.
std::optional<std::string> named_socket(std::string_view text) {
  const std::size_t at = text.find("unix://");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + 7);
  std::size_t end = 0;
  while (end < rest.size() && rest[end] != ' ' && rest[end] != '\n' && rest[end] != '\r' &&
         rest[end] != '\t' && rest[end] != '"' && rest[end] != ';')
    ++end;
  std::string_view path = rest.substr(0, end);
  while (!path.empty() && (path.back() == '.' || path.back() == ',' || path.back() == ':'))
    path.remove_suffix(1);
  if (path.empty() || path.front() != '/') return std::nullopt;
  return std::string(path);
}

}  // namespace

std::string docker_failure_message(std::string_view error_text) {
  const std::string lower = ascii_lower(error_text);
  if (cannot_connect(lower)) {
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

DockerError docker_failure(std::string_view error_text) {
  std::string message = docker_failure_message(error_text);
  if (!cannot_connect(ascii_lower(error_text))) return DockerError::failed(std::move(message));
  const std::optional<std::string> socket = named_socket(error_text);
  std::error_code ec;
  if (socket &&
      std::filesystem::symlink_status(*socket, ec).type() == std::filesystem::file_type::not_found)
    return DockerError::no_engine(std::move(message));
  return DockerError::failed(std::move(message));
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
  return std::unexpected(docker_failure(utf8_or_empty(std::move(run->stderr_text))));
}

}  // namespace tavoln::platform
