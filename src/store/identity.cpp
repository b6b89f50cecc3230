// Descriptions and short names of stored targets.
#include "store/identity.h"

#include <filesystem>

#include <fmt/format.h>

#include "db/base/overloaded.h"

namespace tavoln {

namespace {

// Turns a target into text by visiting the alternative it holds. The description of a server adds
// its tunnel, if there is one, while the short name leaves out user and tunnel. A null tunnel
// gives an empty string, so callers can append the result without testing it.
std::string ssh_description(const SshConfig* ssh) {
  if (!ssh) return {};
  return fmt::format(" \u00B7 via SSH {}@{}:{}", ssh->user, ssh->host, ssh->port);
}

}  // namespace

std::string describe_target(const DbTarget& target) {
  auto server = [&](const db::ServerConfig& c) {
    return fmt::format("{}@{}:{}/{}{}", c.user, c.host, c.port, c.database,
                       ssh_description(target_ssh(target)));
  };
  return std::visit(
      db::Overloaded{[](const SqliteTarget& t) { return utf8_lossy(t.path); },
                     [&](const PgConfig& c) { return server(c); },
                     [&](const MysqlConfig& c) { return server(c); },
                     [&](const RedisConfig& c) {
                       // An empty user takes its `@` with it: host `h`, port 6379 and database 0
                       // give `h:6379/0`.
                       std::string user = c.user.empty() ? std::string() : c.user + "@";
                       return fmt::format("{}{}:{}/{}{}", user, c.host, c.port, c.database,
                                          ssh_description(target_ssh(target)));
                     }},
      target);
}

std::string target_short_name(const DbTarget& target) {
  return std::visit(
      db::Overloaded{[](const SqliteTarget& t) {
                       std::string name = std::filesystem::path(t.path).filename().string();
                       // A path ending in a separator, such as `/data/`, has no file name, so the
                       // whole path stands in for it.
                       return utf8_lossy(name.empty() ? t.path : name);
                     },
                     [](const PgConfig& c) { return c.database; },
                     [](const MysqlConfig& c) { return c.database; },
                     [](const RedisConfig& c) { return fmt::format("{}:{}", c.host, c.port); }},
      target);
}

}  // namespace tavoln
