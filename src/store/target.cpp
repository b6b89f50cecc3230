// JSON members of connection targets and their TLS/SSH records, and the two-form reader.
#include "store/target.h"

#include <fmt/format.h>

#include "db/base/overloaded.h"
#include "platform/try.h"

namespace tavoln {

namespace {

// Writes connection targets as JSON members and reads them back. Writing visits the variant and
// sends the three server kinds through one template; reading takes the "kind" tag out of the
// members, then passes the rest to the reader for that kind. read_target_file tries this tagged
// form first and falls back to a bare "path". Names and enum or variant positions are converted by
// index in both directions, so the name arrays, the variants and the switch statements must keep
// the same order.
constexpr std::string_view kUntagged = "data did not match any variant of untagged enum TargetFile";

// Shared by the Postgres, MySQL and Redis configs, which must therefore have the same member
// names. Members go into the object the caller has already opened.
template <typename Server>
void write_server(JsonWriter& w, std::string_view kind, const Server& c) {
  w.member("kind", kind);
  w.member("host", c.host);
  write_port_json(w, c.port);
  w.member("user", c.user);
  // The Redis database is a number and the others' is text. The branch is chosen at compile time
  // because each config has to compile only with the call that fits its type.
  if constexpr (std::is_same_v<Server, RedisConfig>) {
    w.member_uint("database", c.database);
  } else {
    w.member("database", c.database);
  }
  write_ssl_mode_json(w, c.ssl);
  if (!c.ssl_files.empty()) write_ssl_files_json(w, c.ssl_files);
  if (c.ssh) write_ssh_json(w, *c.ssh);
  w.member_bool("read_only", c.read_only);
}

// read_server addresses these by position: r[0] is "host" and r[7] is "read_only". Inserting a
// name in the middle shifts each later index.
constexpr std::array<std::string_view, 8> kServerFields = {
    "host", "port", "user", "database", "ssl", "ssl_files", "ssh", "read_only"};

// The two flags carry the differences between servers: Postgres requires user and database, MySQL
// only the user, Redis neither. Host and port are required for all three. An optional member that
// is absent leaves the default of the Server struct in place.
template <typename Server>
std::expected<Server, std::string> read_server(const JsonMembers& members, JsonPos end,
                                               bool user_required, bool database_required) {
  TAVOLN_TRY(auto r, RecordReader::from_members(members, kServerFields, end));
  Server c;
  TAVOLN_TRY(const JsonValue* host, r.required(0));
  TAVOLN_TRY(c.host, read_string(*host));
  TAVOLN_TRY(const JsonValue* port, r.required(1));
  TAVOLN_TRY(c.port, read_u16(*port));
  if (r[2]) {
    TAVOLN_TRY(c.user, read_string(*r[2]));
  } else if (user_required) {
    return std::unexpected(r.missing(2));
  }
  if (r[3]) {
    if constexpr (std::is_same_v<Server, RedisConfig>) {
      TAVOLN_TRY(c.database, read_u32(*r[3]));
    } else {
      TAVOLN_TRY(c.database, read_string(*r[3]));
    }
  } else if (database_required) {
    return std::unexpected(r.missing(3));
  }
  if (r[4]) {
    TAVOLN_TRY(c.ssl, read_ssl_mode(*r[4]));
  }
  if (r[5]) {
    TAVOLN_TRY(c.ssl_files, read_ssl_files(*r[5]));
  }
  // "ssh": null counts as no tunnel, the same as leaving the member out.
  if (r[6] && !r[6]->is_null()) {
    TAVOLN_TRY(c.ssh, read_ssh_config(*r[6]));
  }
  if (r[7]) {
    TAVOLN_TRY(c.read_only, read_bool(*r[7]));
  }
  return c;
}

constexpr std::array<std::string_view, 2> kSqliteFields = {"path", "read_only"};

std::expected<SqliteTarget, std::string> read_sqlite_members(const JsonMembers& members,
                                                             JsonPos end) {
  TAVOLN_TRY(auto r, RecordReader::from_members(members, kSqliteFields, end));
  SqliteTarget t;
  TAVOLN_TRY(const JsonValue* path, r.required(0));
  TAVOLN_TRY(t.path, read_string(*path));
  if (r[1]) {
    TAVOLN_TRY(t.read_only, read_bool(*r[1]));
  }
  return t;
}

}  // namespace

// Uses the enum value as an index into kSslModeNames, and read_ssl_mode casts the index back. A
// new mode needs its name at the matching position, or stored files would read back as a different
// mode.
void write_ssl_mode_json(JsonWriter& w, SslMode mode) {
  w.member("ssl", kSslModeNames[static_cast<std::size_t>(mode)]);
}

// Writes only the files that are set. With none set it would still write an empty object, which is
// why write_server checks empty() before calling it.
void write_ssl_files_json(JsonWriter& w, const SslFiles& files) {
  w.key("ssl_files");
  w.begin_object();
  if (files.ca) {
    w.key("ca");
    w.path(*files.ca);
  }
  if (files.cert) {
    w.key("cert");
    w.path(*files.cert);
  }
  if (files.key) {
    w.key("key");
    w.path(*files.key);
  }
  w.end_object();
}

void write_port_json(JsonWriter& w, std::uint16_t port) { w.member_uint("port", port); }

void write_path_json(JsonWriter& w, std::string_view path) {
  w.key("path");
  w.path(path);
}

void write_ssh_json(JsonWriter& w, const SshConfig& ssh) {
  w.key("ssh");
  w.begin_object();
  w.member("host", ssh.host);
  write_port_json(w, ssh.port);
  w.member("user", ssh.user);
  w.key("auth");
  w.begin_object();
  // The variant index picks the name: SshKeyFile is alternative 1, so it writes "key-file" and
  // then its path. The other two methods write the tag alone, so no password goes into the file
  // here.
  w.member("method", kSshMethodNames[ssh.auth.index()]);
  if (const auto* key = std::get_if<SshKeyFile>(&ssh.auth)) write_path_json(w, key->path);
  w.end_object();
  // Unlike the tunnel itself, a missing bastion is written out as null; read_ssh_config treats
  // null and absence alike.
  w.key("bastion");
  if (ssh.bastion) {
    w.begin_object();
    w.member("host", ssh.bastion->host);
    write_port_json(w, ssh.bastion->port);
    w.member("user", ssh.bastion->user);
    w.end_object();
  } else {
    w.null();
  }
  w.member_uint("keepalive_secs", ssh.keepalive_secs);
  w.end_object();
}

void write_target_json(JsonWriter& w, const DbTarget& target) {
  // The strings given as "kind" must match kTargetKindNames, since read_tagged_target looks them
  // up there.
  std::visit(db::Overloaded{[&](const SqliteTarget& t) {
                              w.member("kind", "sqlite");
                              write_path_json(w, t.path);
                              w.member_bool("read_only", t.read_only);
                            },
                            [&](const PgConfig& c) { write_server(w, "postgres", c); },
                            [&](const MysqlConfig& c) { write_server(w, "mysql", c); },
                            [&](const RedisConfig& c) { write_server(w, "redis", c); }},
             target);
}

std::expected<SslMode, std::string> read_ssl_mode(const JsonValue& v) {
  TAVOLN_TRY(std::size_t i, read_enum(v, kSslModeNames, true, true));
  return static_cast<SslMode>(i);
}

std::expected<SslFiles, std::string> read_ssl_files(const JsonValue& v) {
  static constexpr std::array<std::string_view, 3> kFields = {"ca", "cert", "key"};
  TAVOLN_TRY(auto r, RecordReader::open(v, "struct SslFiles", kFields));
  SslFiles f;
  if (r[0]) {
    TAVOLN_TRY(f.ca, read_optional_string(*r[0]));
  }
  if (r[1]) {
    TAVOLN_TRY(f.cert, read_optional_string(*r[1]));
  }
  if (r[2]) {
    TAVOLN_TRY(f.key, read_optional_string(*r[2]));
  }
  return f;
}

std::expected<SshBastion, std::string> read_ssh_bastion(const JsonValue& v) {
  static constexpr std::array<std::string_view, 3> kFields = {"host", "port", "user"};
  // An array of 0 or 1 items cannot hold both required fields, host and port. One item gives
  // "invalid length 1, expected struct SshBastion with 3 elements"; two items pass, because user
  // is optional.
  if (v.is_array() && v.items.size() < 2) {
    return std::unexpected(
        at_position(fmt::format("invalid length {}, expected struct SshBastion with 3 elements",
                                v.items.size()),
                    v.end));
  }
  TAVOLN_TRY(auto r, RecordReader::open(v, "struct SshBastion", kFields));
  SshBastion b;
  TAVOLN_TRY(const JsonValue* host, r.required(0));
  TAVOLN_TRY(b.host, read_string(*host));
  TAVOLN_TRY(const JsonValue* port, r.required(1));
  TAVOLN_TRY(b.port, read_u16(*port));
  if (r[2]) {
    TAVOLN_TRY(b.user, read_string(*r[2]));
  }
  return b;
}

// Separates the "method" tag from the other members first, so the tag may stand anywhere in the
// object. The members in rest are pointers into v, which must outlive them.
std::expected<SshAuth, std::string> read_ssh_auth(const JsonValue& v) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, "internally tagged enum SshAuth"));
  const JsonValue* method = nullptr;
  JsonMembers rest;
  for (const JsonMember& m : v.members) {
    if (m.key == "method") {
      if (method) return std::unexpected(at_position("duplicate field `method`", m.key_end));
      method = &m.value;
    } else {
      rest.push_back(&m);
    }
  }
  if (!method) return std::unexpected(at_position("missing field `method`", v.end));
  TAVOLN_TRY(std::size_t index, read_enum(*method, kSshMethodNames, true, false));
  // The index is a position in kSshMethodNames. 0 and 2 return without looking at rest; 1,
  // "key-file", leaves the switch to read its required path.
  switch (index) {
    case 0: return SshPassword{};
    case 2: return SshAgent{};
    default: break;
  }
  static constexpr std::array<std::string_view, 1> kFields = {"path"};
  TAVOLN_TRY(auto r, RecordReader::from_members(rest, kFields, v.end));
  TAVOLN_TRY(const JsonValue* path, r.required(0));
  SshKeyFile key;
  TAVOLN_TRY(key.path, read_string(*path));
  return key;
}

std::expected<SshConfig, std::string> read_ssh_config(const JsonValue& v) {
  static constexpr std::array<std::string_view, 6> kFields = {"host", "port",    "user",
                                                              "auth", "bastion", "keepalive_secs"};
  // Four is the count of leading required fields: host, port, user and auth. An array of 3 is
  // refused with its length, while 4 or 5 items leave out only the bastion or the keepalive.
  if (v.is_array() && v.items.size() < 4) {
    return std::unexpected(at_position(
        fmt::format("invalid length {}, expected struct SshConfig with 6 elements", v.items.size()),
        v.end));
  }
  TAVOLN_TRY(auto r, RecordReader::open(v, "struct SshConfig", kFields));
  SshConfig c;
  TAVOLN_TRY(const JsonValue* host, r.required(0));
  TAVOLN_TRY(c.host, read_string(*host));
  TAVOLN_TRY(const JsonValue* port, r.required(1));
  TAVOLN_TRY(c.port, read_u16(*port));
  TAVOLN_TRY(const JsonValue* user, r.required(2));
  TAVOLN_TRY(c.user, read_string(*user));
  TAVOLN_TRY(const JsonValue* auth, r.required(3));
  TAVOLN_TRY(c.auth, read_ssh_auth(*auth));
  if (r[4] && !r[4]->is_null()) {
    TAVOLN_TRY(c.bastion, read_ssh_bastion(*r[4]));
  }
  if (r[5]) {
    TAVOLN_TRY(c.keepalive_secs, read_u32(*r[5]));
  }
  return c;
}

// Takes "kind" out of the members before the variant's reader sees them, because the field lists
// of those readers do not contain it. A second "kind" is an error even when both have the same
// value.
std::expected<DbTarget, std::string> read_tagged_target(const JsonMembers& members, JsonPos end) {
  const JsonMember* kind = nullptr;
  JsonMembers rest;
  rest.reserve(members.size());
  for (const JsonMember* m : members) {
    if (m->key == "kind") {
      if (kind) return std::unexpected(at_position("duplicate field `kind`", m->key_end));
      kind = m;
    } else {
      rest.push_back(m);
    }
  }
  if (!kind) return std::unexpected(at_position("missing field `kind`", end));
  TAVOLN_TRY(std::size_t index, read_enum(kind->value, kTargetKindNames, true, false));
  // The index is a position in kTargetKindNames: "mysql" is 2 and reads a MysqlConfig. The default
  // case is "redis", so a fifth name would also land there until it gets a case of its own.
  switch (index) {
    case 0: {
      TAVOLN_TRY(SqliteTarget t, read_sqlite_members(rest, end));
      return t;
    }
    case 1: {
      TAVOLN_TRY(PgConfig c, read_server<PgConfig>(rest, end, true, true));
      return c;
    }
    case 2: {
      TAVOLN_TRY(MysqlConfig c, read_server<MysqlConfig>(rest, end, true, false));
      return c;
    }
    default: {
      TAVOLN_TRY(RedisConfig c, read_server<RedisConfig>(rest, end, false, false));
      return c;
    }
  }
}

std::expected<DbTarget, std::string> read_target_file(const JsonMembers& members, JsonPos end) {
  // The tagged reader's own message is dropped here. Whatever failed there, the result is now
  // either the bare path form or the kUntagged error.
  if (auto tagged = read_tagged_target(members, end)) return std::move(*tagged);
  const JsonValue* path = nullptr;
  for (const JsonMember* m : members) {
    if (m->key != "path") continue;
    // Two "path" members make the old form ambiguous, so neither is chosen.
    if (path) return std::unexpected(at_position(kUntagged, end));
    path = &m->value;
  }
  // Only a string counts as a path. Other members are not looked at in this form, and read_only is
  // set to false.
  if (path && path->kind == JsonValue::Kind::String) return SqliteTarget{path->text, false};
  return std::unexpected(at_position(kUntagged, end));
}

}  // namespace tavoln
