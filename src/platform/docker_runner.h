// The one place that runs the Docker command-line tool: `run_docker` starts "docker" through
// platform/child_process with an argument list (never through a shell), stdin from /dev/null,
// both outputs kept, killed when it outlives the time limit, and every failure turned into a
// `DockerError` whose text the screens show unchanged. Blocking: background threads only.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tavoln::platform {

struct DockerError {
  enum class Kind : std::uint8_t { NotInstalled, Failed };
  Kind kind = Kind::Failed;
  std::string message;  // Failed only; each caller words NotInstalled itself
  // Failed: the tool could not reach its engine, and the socket it names does not exist (a
  // command-line tool with no engine on this computer, rather than an engine stopped).
  bool no_engine_socket = false;

  static DockerError not_installed() { return {Kind::NotInstalled, {}}; }
  static DockerError failed(std::string message) { return {Kind::Failed, std::move(message)}; }
  static DockerError no_engine(std::string message) {
    return {Kind::Failed, std::move(message), true};
  }
  bool operator==(const DockerError&) const = default;
};

inline constexpr std::string_view kDockerTimeoutMessage =
    "o Docker não respondeu a tempo (ele está iniciando?)";

struct DockerRunOptions {
  std::string program = "docker";  // looked up on PATH when it has no "/"
  std::chrono::milliseconds limit = std::chrono::seconds(10);
};

// The tool's standard output, or why the run failed. Output that is not UTF-8 reads as "".
std::expected<std::string, DockerError> run_docker(const std::vector<std::string>& args,
                                                   const DockerRunOptions& options = {});

// The message for a run that exited with a non-zero code, from its standard error.
std::string docker_failure_message(std::string_view error_text);

// The failure of a run that exited with a non-zero code: its message, and whether the engine's
// socket named in a "cannot connect" text is missing. Looks at the file system.
DockerError docker_failure(std::string_view error_text);

}  // namespace tavoln::platform
