// Descriptions and short names of stored targets.
#include "store/identity.h"

#include <filesystem>

#include <fmt/format.h>

namespace tavoln {

namespace {

std::string ssh_description(const SshConfig* ssh) {
  if (!ssh) return {};
  return fmt::format(" \u00B7 via SSH {}@{}:{}", ssh->user, ssh->host, ssh->port);
}

}  // namespace

std::string describe_target(const DbTarget& target) {
  switch (target.index()) {
    case 0: return utf8_lossy(std::get<SqliteTarget>(target).path);
    case 1: {
      const auto& c = std::get<PgConfig>(target);
      return fmt::format("{}@{}:{}/{}{}", c.user, c.host, c.port, c.database, ssh_description(target_ssh(target)));
    }
    case 2: {
      const auto& c = std::get<MysqlConfig>(target);
      return fmt::format("{}@{}:{}/{}{}", c.user, c.host, c.port, c.database, ssh_description(target_ssh(target)));
    }
    default: {
      const auto& c = std::get<RedisConfig>(target);
      std::string user = c.user.empty() ? std::string() : c.user + "@";
      return fmt::format("{}{}:{}/{}{}", user, c.host, c.port, c.database, ssh_description(target_ssh(target)));
    }
  }
}

std::string target_short_name(const DbTarget& target) {
  switch (target.index()) {
    case 0: {
      const std::string& path = std::get<SqliteTarget>(target).path;
      std::string name = std::filesystem::path(path).filename().string();
      return utf8_lossy(name.empty() ? path : name);
    }
    case 1: return std::get<PgConfig>(target).database;
    case 2: return std::get<MysqlConfig>(target).database;
    default: {
      const auto& c = std::get<RedisConfig>(target);
      return fmt::format("{}:{}", c.host, c.port);
    }
  }
}

}  // namespace tavoln
