// The SSH settings of a target and its connection key.
#include "db/base/target.h"

#include <fmt/format.h>

#include "db/base/overloaded.h"
#include "db/base/text_encoding.h"
#include "db/base/utf8.h"

namespace tavoln::db {

namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Escapes "?" (the tunnel separator) and a "%" that could be read as an escape, plus
// `extra` characters; a "%" not followed by two hex digits stays as it is, so keys such
// as "fe80::1%eth0" keep their old text.
std::string escape_part(std::string_view s, std::string_view extra) {
  // Percent-escapes one part of a key byte by byte. The result is for comparing keys: a "%" is
  // escaped only where it could be confused with an escape written here.
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '?' || extra.find(c) != std::string_view::npos) {
      append_percent_escape(out, static_cast<unsigned char>(c));
    } else if (c == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      out += "%25";
    } else {
      out += c;
    }
  }
  return out;
}

// A user may keep its "@" because host_part leaves none in the host: in "a@b@srv:5432" the last
// "@" before the first "/" is the separator.
std::string user_part(std::string_view user) { return escape_part(user, "/"); }
std::string host_part(std::string_view host) { return escape_part(host, "@/"); }

std::string ssh_suffix(const SshConfig* ssh) {
  if (!ssh) return {};
  // User, host and port are the tunnel settings in the key; authentication, bastion and keepalive
  // can change without changing it.
  return fmt::format("?ssh={}@{}:{}", escape_part(ssh->user, ""), escape_part(ssh->host, "@"),
                     ssh->port);
}

std::string server_key(std::string_view scheme, const ServerConfig& c) {
  return fmt::format("{}://{}@{}:{}/{}{}", scheme, user_part(c.user), host_part(c.host), c.port,
                     escape_part(c.database, ""), ssh_suffix(c.ssh ? &*c.ssh : nullptr));
}

}  // namespace

const SshConfig* target_ssh(const DbTarget& target) {
  return std::visit(
      [](const auto& t) -> const SshConfig* {
        // SqliteTarget has no ssh member, so the test must be made at compile time. For the other
        // kinds the pointer leads into `target` itself and is valid only while that object lives
        // unchanged.
        if constexpr (std::is_same_v<std::decay_t<decltype(t)>, SqliteTarget>) {
          return nullptr;
        } else {
          return t.ssh ? &*t.ssh : nullptr;
        }
      },
      target);
}

std::string connection_key(const DbTarget& target) {
  return std::visit(
      Overloaded{[](const SqliteTarget& t) { return utf8_lossy(t.path); },
                 [](const PgConfig& c) { return server_key("postgres", c); },
                 [](const MysqlConfig& c) { return server_key("mysql", c); },
                 [](const RedisConfig& c) {
                   std::string user = c.user.empty() ? std::string() : user_part(c.user) + "@";
                   return fmt::format("redis://{}{}:{}/{}{}", user, host_part(c.host), c.port,
                                      c.database, ssh_suffix(c.ssh ? &*c.ssh : nullptr));
                 }},
      target);
}

bool same_connection(const DbTarget& a, const DbTarget& b) {
  return connection_key(a) == connection_key(b);
}

}  // namespace tavoln::db
