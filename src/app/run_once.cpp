// The measuring mode: one connection, one read, no window.
#include "app/run_once.h"

#include <cstdio>
#include <cstdlib>

#include "db/base/parse_int.h"
#include "db/open.h"
#include "db/script.h"

namespace tavoln::ui {

// Returns none at the first argument that fails, so a returned RunOnce is filled in whole. The
// size test comes first because args[0] to args[7] are read without further checks; arguments
// after the eighth are ignored.
std::optional<RunOnce> parse_run_once(std::span<const std::string> args) {
  if (args.size() < 8 || args[0] != "--run-once") return std::nullopt;
  RunOnce run;
  run.host = args[1];
  const auto port = db::parse_int<std::uint16_t>(args[2]);
  // Port 0 can parse as a number but is no port to connect to, so it is refused like text that
  // does not parse.
  if (!port || *port == 0) return std::nullopt;
  run.port = *port;
  run.user = args[3];
  run.database = args[4];
  if (args[5] != "require" && args[5] != "disable") return std::nullopt;
  run.tls = args[5] == "require";
  const auto limit = db::parse_int<std::uint64_t>(args[6]);
  if (!limit) return std::nullopt;
  run.limit = *limit;
  run.sql = args[7];
  return run;
}

int run_once(const RunOnce& run) {
  db::PgConfig config;
  config.host = run.host;
  config.port = run.port;
  config.user = run.user;
  config.database = run.database;
  config.ssl = run.tls ? db::SslMode::Require : db::SslMode::Disable;
  // An unset variable gives a null pointer, which must not become a std::string, hence the test
  // below.
  const char* password = std::getenv("PGPASSWORD");
  db::ConnectionSecrets secrets{password ? password : "", ""};
  auto opened = db::open_connection(config, false, secrets);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return 1;
  }
  // The rows themselves are dropped; only success or failure reaches the exit code.
  auto rows = db::run_script(opened->sql(), run.sql, 0, run.limit);
  if (!rows) {
    std::fprintf(stderr, "%s\n", rows.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace tavoln::ui
