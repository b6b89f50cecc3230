// Database containers found through the Docker command line: one "ps" and one "inspect" of
// every id, the containers whose image is a PostgreSQL, MySQL, MariaDB or Redis image, with
// the port published on this computer and the credentials their environment sets, and the
// connection target of one. list_docker_containers blocks (background executor); the rest
// is pure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/docker_runner.h"
#include "store/json.h"
#include "store/target.h"

namespace tavoln::ui {

enum class DockerEngine : std::uint8_t { Postgres, Mysql, Mariadb, Redis };

struct DockerBinding {
  std::string host;
  std::uint16_t port = 0;
  bool operator==(const DockerBinding&) const = default;
};

// Owns all its texts: rows and click handlers keep whole copies.
struct DockerContainer {
  std::string id;  // the first 12 characters of the full id
  std::string name;
  std::string image;  // as the container was created with it
  std::string user;
  std::string password;
  std::string database;
  std::optional<DockerBinding> binding;
  bool running = false;
  DockerEngine engine = DockerEngine::Postgres;
  bool operator==(const DockerContainer&) const = default;
};

struct DockerScanResult {
  enum class Kind : std::uint8_t { NotInstalled, Failed, Found };
  Kind kind = Kind::Found;
  std::string message;                     // Failed
  std::vector<DockerContainer> containers;  // Found: running first, then by name
  // Failed: the tool is there but no engine socket is (DockerError::no_engine_socket).
  bool no_engine_socket = false;
  bool operator==(const DockerScanResult&) const = default;
};

inline constexpr std::string_view kInspectErrorPrefix = "Resposta inesperada do docker inspect: ";

// The port the engine listens on inside its container.
std::uint16_t docker_engine_port(DockerEngine engine);

// The engine of an image reference, by its name alone (registry, path, tag and digest
// dropped, ASCII case ignored); none for any other image.
std::optional<DockerEngine> docker_image_engine(std::string_view image);

// Every container, running or stopped, whose image is a database image. Two runs of the
// tool whatever the number of containers. `options` is for tests.
DockerScanResult list_docker_containers(const platform::DockerRunOptions& options = {});

// One element of the inspect output; none when it is not a database container.
std::optional<DockerContainer> parse_docker_inspect(const JsonValue& element);

// The first element with a usable "HostPort"; wildcard or empty "HostIp" means "localhost".
std::optional<DockerBinding> docker_port_binding(std::span<const JsonValue> bindings);

// The target that reaches the container's published port; none when it publishes none.
// The password is not part of it: callers carry the container's next to it.
std::optional<DbTarget> docker_target(const DockerContainer& container);

}  // namespace tavoln::ui
