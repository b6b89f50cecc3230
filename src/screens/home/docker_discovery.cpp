// Database containers through the Docker command line.
#include "screens/home/docker_discovery.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "db/base/ascii.h"
#include "db/base/json_scan.h"
#include "db/base/parse_int.h"

namespace tavoln::ui {

namespace {

// One row of the image table. `name` is compared with the last path component of an image
// reference after lower-casing, so it must be written in ASCII lower case, without registry, path
// or tag.
struct ImageName {
  std::string_view name;
  DockerEngine engine;
};

// Matched as whole names, not prefixes: "postgres-backup" finds nothing. The size must equal the
// number of rows. A larger size compiles but leaves rows with an empty name and the first engine,
// Postgres, which an empty image name would then match.
constexpr std::array<ImageName, 19> kImages = {{
    {"postgres", DockerEngine::Postgres},
    {"postgresql", DockerEngine::Postgres},
    {"postgis", DockerEngine::Postgres},
    {"pgvector", DockerEngine::Postgres},
    {"timescaledb", DockerEngine::Postgres},
    {"timescaledb-ha", DockerEngine::Postgres},
    {"postgresql-repmgr", DockerEngine::Postgres},
    {"mysql", DockerEngine::Mysql},
    {"mysql-server", DockerEngine::Mysql},
    {"percona", DockerEngine::Mysql},
    {"percona-server", DockerEngine::Mysql},
    {"mariadb", DockerEngine::Mariadb},
    {"mariadb-galera", DockerEngine::Mariadb},
    {"redis", DockerEngine::Redis},
    {"redis-stack", DockerEngine::Redis},
    {"redis-stack-server", DockerEngine::Redis},
    {"valkey", DockerEngine::Redis},
    {"keydb", DockerEngine::Redis},
    {"dragonfly", DockerEngine::Redis},
}};

// Null-tolerant, so lookups can be nested: in `member(member(&e, "State"), "Running")` a missing
// or non-object "State" yields null at the end instead of a crash. The pointer refers into the
// parsed tree and lives as long as it does. Of duplicate keys the first counts.
const JsonValue* member(const JsonValue* object, std::string_view key) {
  if (!object || !object->is_object()) return nullptr;
  for (const JsonMember& m : object->members)
    if (m.key == key) return &m.value;
  return nullptr;
}

// A value of another kind, such as a number or null, counts as absent, so callers need one null
// check for both cases.
const std::string* string_member(const JsonValue* object, std::string_view key) {
  const JsonValue* v = member(object, key);
  return v && v->kind == JsonValue::Kind::String ? &v->text : nullptr;
}

// "KEY=value" pairs in order; the first of a key wins at lookup.
using Env = std::vector<std::pair<std::string_view, std::string_view>>;

// The pairs are views into the JSON texts under `config`, so the result must not outlive that
// tree. The split is at the first '=': "KEY=a=b" gives the value "a=b", and "KEY=" gives a present
// but empty value. Entries without '=' are skipped.
Env read_env(const JsonValue* config) {
  Env env;
  const JsonValue* list = member(config, "Env");
  if (!list || !list->is_array()) return env;
  for (const JsonValue& item : list->items) {
    if (item.kind != JsonValue::Kind::String) continue;
    const std::size_t eq = item.text.find('=');
    if (eq == std::string::npos) continue;
    env.emplace_back(std::string_view(item.text).substr(0, eq),
                     std::string_view(item.text).substr(eq + 1));
  }
  return env;
}

// Returns a copy, which may outlive the views in `env`. A variable set to nothing is found as an
// empty string, distinct from an absent one.
std::optional<std::string> lookup(const Env& env, std::string_view key) {
  for (const auto& [k, v] : env)
    if (k == key) return std::string(v);
  return std::nullopt;
}

// The order of `keys` decides, not the order in the environment. The fold keeps the first hit, and
// a key set to an empty value is a hit too: with "POSTGRES_PASSWORD=" present, POSTGRESQL_PASSWORD
// is not consulted.
template <typename... Keys>
std::optional<std::string> first_of(const Env& env, Keys... keys) {
  std::optional<std::string> found;
  ((found = found ? found : lookup(env, keys)), ...);
  return found;
}

// Looks for the flag as an argument of its own and takes the argument after it: ["redis-server",
// "--requirepass", "abc"] gives "abc". The first flag decides; when nothing follows it the result
// is none.
std::optional<std::string> requirepass(const JsonValue* config) {
  const JsonValue* cmd = member(config, "Cmd");
  if (!cmd || !cmd->is_array()) return std::nullopt;
  std::vector<const std::string*> args;
  for (const JsonValue& item : cmd->items)
    if (item.kind == JsonValue::Kind::String) args.push_back(&item.text);
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (*args[i] != "--requirepass") continue;
    if (i + 1 < args.size()) return *args[i + 1];
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::uint16_t> read_host_port(std::string_view text) {
  return db::parse_int<std::uint16_t>(text, db::PlusSign::Accepted);
}

// Docker writes null instead of a list for a port that is exposed but not published; the array
// check turns that into none, like a missing key.
std::optional<DockerBinding> binding_at(const JsonValue* object, std::string_view key) {
  const JsonValue* list = member(object, key);
  if (!list || !list->is_array()) return std::nullopt;
  return docker_port_binding(list->items);
}

// The kind of a value without any of its text: inspect output holds the containers'
// passwords, so no message may quote it.
std::string_view kind_name(const JsonValue& v) {
  switch (v.kind) {
    case JsonValue::Kind::Null: return "null";
    case JsonValue::Kind::Bool: return "um booleano";
    case JsonValue::Kind::Int:
    case JsonValue::Kind::UInt: return "um número inteiro";
    case JsonValue::Kind::Float: return "um número";
    case JsonValue::Kind::String: return "um texto";
    case JsonValue::Kind::Array: return "uma lista";
    case JsonValue::Kind::Object: return "um objeto";
  }
  return "um valor";
}

// Starts with a space because callers append it straight to the description.
std::string place(std::size_t line, std::size_t column) {
  return fmt::format(" na linha {}, coluna {}", line, column);
}

// A missing tool is its own kind and carries no text. Other errors keep the runner's message and
// its `no_engine_socket` flag.
DockerScanResult from_error(const platform::DockerError& e) {
  if (e.kind == platform::DockerError::Kind::NotInstalled)
    return {DockerScanResult::Kind::NotInstalled, {}, {}};
  return {DockerScanResult::Kind::Failed, e.message, {}, e.no_engine_socket};
}

DockerScanResult inspect_failure(std::string_view description) {
  return {
      DockerScanResult::Kind::Failed, fmt::format("{}{}", kInspectErrorPrefix, description), {}};
}

}  // namespace

std::uint16_t docker_engine_port(DockerEngine engine) {
  switch (engine) {
    case DockerEngine::Postgres: return db::kPostgresDefaultPort;
    case DockerEngine::Mysql:
    case DockerEngine::Mariadb: return db::kMysqlDefaultPort;
    case DockerEngine::Redis: return db::kRedisDefaultPort;
  }
  return 0;
}

// The path is cut before the tag, because a registry's port also has a colon:
// "localhost:5000/team/Postgres:16" becomes "Postgres:16", then "Postgres", then "postgres", which
// is in the table. Cutting at the colon first would leave "localhost". With neither ':' nor '@'
// the whole name is kept.
std::optional<DockerEngine> docker_image_engine(std::string_view image) {
  if (const std::size_t slash = image.rfind('/'); slash != std::string_view::npos)
    image.remove_prefix(slash + 1);
  image = image.substr(0, image.find_first_of(":@"));
  const std::string name = db::ascii_lower(image);
  for (const ImageName& known : kImages)
    if (known.name == name) return known.engine;
  return std::nullopt;
}

// Elements that are not objects, or whose "HostPort" is missing, not a string or unreadable as a
// port, are passed over rather than ending the search.
std::optional<DockerBinding> docker_port_binding(std::span<const JsonValue> bindings) {
  for (const JsonValue& b : bindings) {
    if (!b.is_object()) continue;
    const std::string* host_port = string_member(&b, "HostPort");
    if (!host_port) continue;
    const std::optional<std::uint16_t> port = read_host_port(*host_port);
    if (!port) continue;
    const std::string* ip = string_member(&b, "HostIp");
    // A wildcard names the interfaces listened on, not a destination to connect to, hence
    // "localhost". A specific address is kept, since the port may be published on that interface
    // alone.
    const bool wildcard = !ip || ip->empty() || *ip == "::" || *ip == "[::]" || *ip == "0.0.0.0";
    return DockerBinding{wildcard ? std::string("localhost") : *ip, *port};
  }
  return std::nullopt;
}

// The image reference under "Config" decides whether the element is a database container at all;
// past that check missing pieces get defaults and the container is still returned, possibly
// without a binding.
std::optional<DockerContainer> parse_docker_inspect(const JsonValue& element) {
  const JsonValue* config = member(&element, "Config");
  const std::string* image = string_member(config, "Image");
  if (!image) return std::nullopt;
  const std::optional<DockerEngine> engine = docker_image_engine(*image);
  if (!engine) return std::nullopt;

  DockerContainer c;
  c.engine = *engine;
  c.image = *image;
  const Env env = read_env(config);
  switch (*engine) {
    case DockerEngine::Postgres:
      c.user = first_of(env, "POSTGRES_USER", "POSTGRESQL_USERNAME").value_or("postgres");
      c.password = first_of(env, "POSTGRES_PASSWORD", "POSTGRESQL_PASSWORD").value_or("");
      // The database defaults to the user, so `c.user` must be set first: POSTGRES_USER=app
      // without a database variable gives database "app"; with neither set, both are "postgres".
      c.database = first_of(env, "POSTGRES_DB", "POSTGRESQL_DATABASE").value_or(c.user);
      break;
    case DockerEngine::Mysql:
    case DockerEngine::Mariadb: {
      std::optional<std::string> user = first_of(env, "MYSQL_USER", "MARIADB_USER");
      std::optional<std::string> password = first_of(env, "MYSQL_PASSWORD", "MARIADB_PASSWORD");
      // User and password are taken as a pair. MYSQL_USER=app without its password falls back to
      // root and the root password, so one account's name is never joined with another's password.
      if (user && password) {
        c.user = std::move(*user);
        c.password = std::move(*password);
      } else {
        c.user = "root";
        c.password = first_of(env, "MYSQL_ROOT_PASSWORD", "MARIADB_ROOT_PASSWORD").value_or("");
      }
      c.database = first_of(env, "MYSQL_DATABASE", "MARIADB_DATABASE").value_or("");
      break;
    }
    case DockerEngine::Redis: {
      std::optional<std::string> password = lookup(env, "REDIS_PASSWORD");
      // The environment variable wins over the command line, even when it is set to an empty
      // value. The user and database stay empty for this engine.
      c.password = password ? std::move(*password) : requirepass(config).value_or("");
      break;
    }
  }
  const std::string* id = string_member(&element, "Id");
  c.id = id ? id->substr(0, 12) : std::string();
  const std::string* name = string_member(&element, "Name");
  c.name = name ? *name : c.id;
  // Docker reports names with a leading slash: "/db" becomes "db". For an empty name or one of
  // slashes alone the search gives npos, and the erase leaves an empty string.
  c.name.erase(0, c.name.find_first_not_of('/'));
  const JsonValue* running = member(member(&element, "State"), "Running");
  c.running = running && running->kind == JsonValue::Kind::Bool && running->boolean;

  // The binding is looked up under the engine's default port over TCP, for example "5432/tcp" for
  // PostgreSQL. Other published ports of the container are not considered.
  const std::string key = fmt::format("{}/tcp", docker_engine_port(*engine));
  c.binding = binding_at(member(member(&element, "NetworkSettings"), "Ports"), key);
  // The network settings hold the ports in effect while the container runs. The host configuration
  // keeps the requested bindings, so a stopped container can still show its port.
  if (!c.binding)
    c.binding = binding_at(member(member(&element, "HostConfig"), "PortBindings"), key);
  return c;
}

DockerScanResult list_docker_containers(const platform::DockerRunOptions& options) {
  auto ps = platform::run_docker({"ps", "-a", "--no-trunc", "--format", "{{.ID}}"}, options);
  if (!ps) return from_error(ps.error());
  std::vector<std::string> args = {"inspect"};
  std::string_view rest = *ps;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = trim_unicode_whitespace(rest.substr(0, end));
    if (!line.empty()) args.emplace_back(line);
    // Ends the loop on a last line without a newline. Going on would compute npos + 1, which wraps
    // to 0, remove nothing and loop forever.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  // Nothing but "inspect" itself means no containers. The tool is not run without ids, and the
  // default result is an empty Found.
  if (args.size() == 1) return {};
  // All ids in one run: one inspect per container would start the tool once per row.
  auto inspect = platform::run_docker(args, options);
  if (!inspect) return from_error(inspect.error());
  // The scanner's faults name their kind and position, never the text there.
  if (auto fault = db::check_json(*inspect)) {
    return inspect_failure(std::string(db::json_error_text_pt(fault->kind)) +
                           place(fault->at.line, fault->at.column));
  }
  auto root = parse_json(*inspect);
  if (!root) return inspect_failure(root.error());
  if (!root->is_array()) {
    return inspect_failure(fmt::format("esperava-se uma lista e veio {}", kind_name(*root)) +
                           place(root->end.line, root->end.column));
  }
  DockerScanResult result;
  for (const JsonValue& element : root->items)
    if (auto c = parse_docker_inspect(element)) result.containers.push_back(std::move(*c));
  // Running "z", stopped "a" and running "b" come out as b, z, a. Being stable, the sort keeps the
  // tool's order for equal names.
  std::stable_sort(result.containers.begin(), result.containers.end(),
                   [](const DockerContainer& a, const DockerContainer& b) {
                     if (a.running != b.running) return a.running;
                     return a.name < b.name;
                   });
  return result;
}

// Built from the host side of the binding, not the engine's own port: a PostgreSQL container
// published on 5433 gets 5433. The initialisers are positional, so they must follow the field
// order of each config type.
std::optional<DbTarget> docker_target(const DockerContainer& c) {
  if (!c.binding) return std::nullopt;
  switch (c.engine) {
    case DockerEngine::Postgres:
      return PgConfig{{c.binding->host,
                       c.binding->port,
                       c.user,
                       c.database,
                       SslMode::Disable,
                       {},
                       std::nullopt,
                       false}};
    case DockerEngine::Mysql:
    case DockerEngine::Mariadb:
      return MysqlConfig{{c.binding->host,
                          c.binding->port,
                          c.user,
                          c.database,
                          SslMode::Disable,
                          {},
                          std::nullopt,
                          false}};
    case DockerEngine::Redis:
      return RedisConfig{
          c.binding->host, c.binding->port, "", 0, SslMode::Disable, {}, std::nullopt, false};
  }
  return std::nullopt;
}

}  // namespace tavoln::ui
