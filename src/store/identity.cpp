// Connection keys, descriptions and short names of stored targets.
#include "store/identity.h"

#include <filesystem>

#include <fmt/format.h>

namespace tavoln {

namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Escapes "?" (the tunnel separator) and a "%" that could be read as an escape, plus
// `extra` characters; a "%" not followed by two hex digits stays as it is, so keys such
// as "fe80::1%eth0" keep their old text.
std::string escape_part(std::string_view s, std::string_view extra) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '?' || extra.find(c) != std::string_view::npos) {
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    } else if (c == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      out += "%25";
    } else {
      out += c;
    }
  }
  return out;
}

std::string user_part(std::string_view user) { return escape_part(user, "/"); }
std::string host_part(std::string_view host) { return escape_part(host, "@/"); }

std::string ssh_suffix(const SshConfig* ssh) {
  if (!ssh) return {};
  return fmt::format("?ssh={}@{}:{}", escape_part(ssh->user, ""), escape_part(ssh->host, "@"), ssh->port);
}

std::string ssh_description(const SshConfig* ssh) {
  if (!ssh) return {};
  return fmt::format(" \u00B7 via SSH {}@{}:{}", ssh->user, ssh->host, ssh->port);
}

}  // namespace

std::string connection_key(const DbTarget& target) {
  switch (target.index()) {
    case 0: return utf8_lossy(std::get<SqliteTarget>(target).path);
    case 1: {
      const auto& c = std::get<PgConfig>(target);
      return fmt::format("postgres://{}@{}:{}/{}{}", user_part(c.user), host_part(c.host), c.port,
                         escape_part(c.database, ""), ssh_suffix(target_ssh(target)));
    }
    case 2: {
      const auto& c = std::get<MysqlConfig>(target);
      return fmt::format("mysql://{}@{}:{}/{}{}", user_part(c.user), host_part(c.host), c.port,
                         escape_part(c.database, ""), ssh_suffix(target_ssh(target)));
    }
    default: {
      const auto& c = std::get<RedisConfig>(target);
      std::string user = c.user.empty() ? std::string() : user_part(c.user) + "@";
      return fmt::format("redis://{}{}:{}/{}{}", user, host_part(c.host), c.port, c.database,
                         ssh_suffix(target_ssh(target)));
    }
  }
}

bool same_connection(const DbTarget& a, const DbTarget& b) {
  return connection_key(a) == connection_key(b);
}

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
