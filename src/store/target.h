// How connection targets (db/base/target.h) and their TLS and SSH records are written to and
// read from the stored files. Pure; safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/base/target.h"
#include "store/json.h"

namespace tavoln {

// The stores, in namespace tavoln, use the records by their short names.
using db::DbTarget;
using db::kSslModeNames;
using db::MysqlConfig;
using db::PgConfig;
using db::RedisConfig;
using db::ServerConfig;
using db::SqliteTarget;
using db::SshAgent;
using db::SshAuth;
using db::SshBastion;
using db::SshConfig;
using db::SshKeyFile;
using db::SshPassword;
using db::SslFiles;
using db::SslMode;
using db::target_ssh;

// The "method" tag of SshAuth, in variant order: "password", "key-file" (with "path"),
// "agent".
inline constexpr std::array<std::string_view, 3> kSshMethodNames = {"password", "key-file",
                                                                    "agent"};

// The "kind" tag of DbTarget, in variant order.
inline constexpr std::array<std::string_view, 4> kTargetKindNames = {"sqlite", "postgres", "mysql",
                                                                     "redis"};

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
