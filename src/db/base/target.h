// Connection targets (`DbTarget`: a SQLite file or a PostgreSQL, MySQL/MariaDB or Redis
// server with its TLS and SSH settings) and the key that names one. The stores read and
// write these records (store/target.h); the opening code turns them into sessions.
// Values only; safe to copy between threads. No secret is ever part of these records.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tavoln::db {

enum class SslMode : std::uint8_t { Disable, Prefer, Require, VerifyCa, VerifyFull };
// In enumeration order; the stored files and libpq's sslmode use the same words.
inline constexpr std::array<std::string_view, 5> kSslModeNames = {"disable", "prefer", "require",
                                                                  "verify-ca", "verify-full"};

// The servers' well-known ports: what a connection uses unless told otherwise.
inline constexpr std::uint16_t kPostgresDefaultPort = 5432;
inline constexpr std::uint16_t kMysqlDefaultPort = 3306;
inline constexpr std::uint16_t kRedisDefaultPort = 6379;
inline constexpr std::uint16_t kSshDefaultPort = 22;

struct SslFiles {
  std::optional<std::string> ca;
  std::optional<std::string> cert;
  std::optional<std::string> key;
  bool empty() const { return !ca && !cert && !key; }
  bool operator==(const SslFiles&) const = default;
};

struct SshPassword {
  bool operator==(const SshPassword&) const = default;
};
struct SshKeyFile {
  std::string path;
  bool operator==(const SshKeyFile&) const = default;
};
struct SshAgent {
  bool operator==(const SshAgent&) const = default;
};
using SshAuth = std::variant<SshPassword, SshKeyFile, SshAgent>;

struct SshBastion {
  std::string host;
  std::uint16_t port = 0;
  std::string user;
  bool operator==(const SshBastion&) const = default;
};

struct SshConfig {
  std::string host;
  std::uint16_t port = 0;
  std::string user;
  SshAuth auth;
  std::optional<SshBastion> bastion;
  std::uint32_t keepalive_secs = 60;
  bool operator==(const SshConfig&) const = default;
};

struct SqliteTarget {
  std::string path;
  bool read_only = false;
  bool operator==(const SqliteTarget&) const = default;
};

// A PostgreSQL or MySQL/MariaDB server: both keep the same settings. Each engine has its
// own type built on this one, so that DbTarget tells them apart.
struct ServerConfig {
  std::string host;
  std::uint16_t port = 0;
  std::string user;
  std::string database;  // MySQL: empty for no default database
  SslMode ssl = SslMode::Prefer;
  SslFiles ssl_files;
  std::optional<SshConfig> ssh;
  bool read_only = false;
  bool operator==(const ServerConfig&) const = default;
};

struct PgConfig : ServerConfig {
  bool operator==(const PgConfig&) const = default;
};

struct MysqlConfig : ServerConfig {
  bool operator==(const MysqlConfig&) const = default;
};

// Redis numbers its databases and speaks plain TCP unless asked.
struct RedisConfig {
  std::string host;
  std::uint16_t port = 0;
  std::string user;
  std::uint32_t database = 0;
  SslMode ssl = SslMode::Disable;
  SslFiles ssl_files;
  std::optional<SshConfig> ssh;
  bool read_only = false;
  bool operator==(const RedisConfig&) const = default;
};

// The variant index is the stored kind: 0 "sqlite", 1 "postgres", 2 "mysql", 3 "redis".
using DbTarget = std::variant<SqliteTarget, PgConfig, MysqlConfig, RedisConfig>;

// The SSH settings of a server target, or nullptr for SQLite and direct connections.
const SshConfig* target_ssh(const DbTarget& target);

// Whether the connection was saved read-only (every kind of target has the flag).
inline bool target_read_only(const DbTarget& target) {
  return std::visit([](const auto& t) { return t.read_only; }, target);
}

// The key that ties stored preferences, history and the keyring passwords to one server
// account and database: "postgres://user@host:port/db", "mysql://...",
// "redis://[user@]host:port/n", the SQLite path; a tunnel adds "?ssh=user@host:port". A "?"
// in any part, a "%" that starts a percent escape, "/" in a user and "@" or "/" in a host
// are percent-escaped so that no target can spell another one's key; ordinary targets'
// keys are unchanged by this.
std::string connection_key(const DbTarget& target);

// True when both targets have the same key.
bool same_connection(const DbTarget& a, const DbTarget& b);

}  // namespace tavoln::db
