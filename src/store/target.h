// Stored connection targets (`DbTarget`: a SQLite file or a PostgreSQL, MySQL/MariaDB or
// Redis server with its TLS and SSH settings), their JSON members and their readers.
// Values only; safe to copy between threads. No secret is ever part of these records.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "store/json.h"

namespace tavoln {

enum class SslMode : std::uint8_t { Disable, Prefer, Require, VerifyCa, VerifyFull };
inline constexpr std::array<std::string_view, 5> kSslModeNames = {"disable", "prefer", "require",
                                                                  "verify-ca", "verify-full"};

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
// Tagged by "method": "password", "key-file" (with "path") or "agent".
using SshAuth = std::variant<SshPassword, SshKeyFile, SshAgent>;
inline constexpr std::array<std::string_view, 3> kSshMethodNames = {"password", "key-file", "agent"};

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

// The three server records share their fields; they differ in defaults and "database".
struct PgConfig {
  std::string host;
  std::uint16_t port = 0;
  std::string user;
  std::string database;
  SslMode ssl = SslMode::Prefer;
  SslFiles ssl_files;
  std::optional<SshConfig> ssh;
  bool read_only = false;
  bool operator==(const PgConfig&) const = default;
};

struct MysqlConfig {
  std::string host;
  std::uint16_t port = 0;
  std::string user;
  std::string database;
  SslMode ssl = SslMode::Prefer;
  SslFiles ssl_files;
  std::optional<SshConfig> ssh;
  bool read_only = false;
  bool operator==(const MysqlConfig&) const = default;
};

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

// Variant index = stored kind: 0 "sqlite", 1 "postgres", 2 "mysql", 3 "redis".
using DbTarget = std::variant<SqliteTarget, PgConfig, MysqlConfig, RedisConfig>;
inline constexpr std::array<std::string_view, 4> kTargetKindNames = {"sqlite", "postgres", "mysql",
                                                                     "redis"};

// The SSH settings of a server target, or nullptr for SQLite and direct connections.
const SshConfig* target_ssh(const DbTarget& target);

// Records own all their texts, so a copy is already deep.
inline DbTarget clone_db_target(const DbTarget& t) { return t; }
inline SslFiles clone_ssl_files(const SslFiles& f) { return f; }
inline SshConfig clone_ssh_config(const SshConfig& c) { return c; }

// Writes the target's members into the object being written ("kind" first, "read_only" last;
// "ssl_files" only when a file is set, "ssh" only with a tunnel). A path that is not UTF-8
// leaves the writer's error set.
void write_target_json(JsonWriter& w, const DbTarget& target);

// One member each, into the open object.
void write_ssl_mode_json(JsonWriter& w, SslMode mode);
void write_ssl_files_json(JsonWriter& w, const SslFiles& files);
void write_ssh_json(JsonWriter& w, const SshConfig& ssh);
void write_port_json(JsonWriter& w, std::uint16_t port);
void write_path_json(JsonWriter& w, std::string_view path);

// The target members of a stored entry, in file order (the entry's own members removed).
using JsonMembers = std::vector<const JsonMember*>;

// The current, tagged form alone ("kind" plus the variant's members); its errors are the
// reader's own (connections export file).
std::expected<DbTarget, std::string> read_tagged_target(const JsonMembers& members, JsonPos end);

// `TargetFile`: the tagged form, else the older bare "path" (a SQLite file, not read-only),
// else "data did not match any variant of untagged enum TargetFile".
std::expected<DbTarget, std::string> read_target_file(const JsonMembers& members, JsonPos end);

std::expected<SslMode, std::string> read_ssl_mode(const JsonValue& v);
std::expected<SslFiles, std::string> read_ssl_files(const JsonValue& v);
std::expected<SshConfig, std::string> read_ssh_config(const JsonValue& v);
std::expected<SshBastion, std::string> read_ssh_bastion(const JsonValue& v);
std::expected<SshAuth, std::string> read_ssh_auth(const JsonValue& v);

}  // namespace tavoln
